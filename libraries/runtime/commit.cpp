// The commit of all of a run's outputs as one step (see records.h): data on
// disk first, then the renames back to back under held signals, each older
// file kept under a backup link until every rename and the directory sync
// have succeeded, so that a failure can put the older files back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cleanup.h"
#include "records.h"
#include "runtime.h"
#include "sysio.h"
#include "writers.h"

namespace rt {

namespace {

// A failed write to standard output is a failure of the run: the progress
// lines are part of what it delivers.
void check_standard_output() {
  errno = 0;
  std::ostream& o = out();
  o.flush();
  std::cout.flush();
  std::fflush(stdout);
  if (!o || !std::cout || std::ferror(stdout)) {
    const int err = errno != 0 ? errno : detail::output_error();
    io_failure_errno("standard output", "write failed", err);
  }
}

struct Replacement {
  RecordWriter* writer;
  std::string target, temporary, backup;  // backup empty: no older file kept
  bool moved_away = false;                // the older file was renamed to backup
  bool done = false;                      // temporary renamed onto target
};

bool no_hard_links(int err) { return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP; }

// Keeps the older file of the target, if there is one, under a fresh name.
// Where the file system has no hard links the older file is renamed away
// instead (the name is then briefly absent). Returns 0 or an errno.
int keep_older(Replacement& r) {
  auto& sys = sys::calls();
  struct stat st;
  if (::lstat(r.target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  for (int n = 0; n < 100; ++n) {
    std::string name = detail::sibling_name(r.target, "old", n);
    if (sys.link(r.target.c_str(), name.c_str()) == 0) {
      r.backup = std::move(name);
      return 0;
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return 0;
    if (!no_hard_links(errno)) return errno;
    if (::lstat(name.c_str(), &st) == 0) continue;
    if (sys.rename(r.target.c_str(), name.c_str()) != 0) return errno;
    r.backup = std::move(name);
    r.moved_away = true;
    return 0;
  }
  return EEXIST;
}

// Puts every target back as it was before the commit and removes what the
// commit made.
void undo(std::vector<Replacement>& rs) {
  auto& sys = sys::calls();
  for (auto it = rs.rbegin(); it != rs.rend(); ++it) {
    Replacement& r = *it;
    if (r.done) {
      if (r.backup.empty())
        sys.unlink(r.target.c_str());
      else
        sys.rename(r.backup.c_str(), r.target.c_str());
    } else {
      if (r.moved_away) sys.rename(r.backup.c_str(), r.target.c_str());
      else if (!r.backup.empty()) sys.unlink(r.backup.c_str());
      sys.unlink(r.temporary.c_str());
    }
  }
}

// Syncs a directory so that the renames in it survive a crash. A directory
// that cannot be opened for reading (search and write permission only) or a
// file system that does not sync directories is left as it is.
int sync_directory(const std::string& dir) {
  auto& sys = sys::calls();
  const int fd = sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  int err = 0;
  if (sys.fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  sys.close(fd);
  return err;
}

}  // namespace

void commit_all(std::initializer_list<RecordWriter*> writers) {
  check_standard_output();
  for (RecordWriter* w : writers) w->sync();
  for (RecordWriter* w : writers) w->name_and_close();

  std::vector<Replacement> rs;
  std::vector<std::string> dirs;
  rs.reserve(writers.size());
  for (RecordWriter* w : writers) {
    rs.push_back({w, w->path_, w->tmp_, {}});
    std::string d = detail::directory_of(w->path_);
    if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(std::move(d));
  }

  detail::HeldSignals held;
  if (held.arrived()) {
    detail::discard_all_writers();
    held.release();  // the signal's handler ends the run here
    io_failure("outputs", "not committed: the run was ended by a signal");
  }
  auto fail = [&](const std::string& file, std::string_view what, int err) {
    undo(rs);
    for (Replacement& r : rs) r.writer->forget_temporary();
    held.release();
    io_failure_errno(file, what, err);
  };
  auto& sys = sys::calls();
  for (Replacement& r : rs)
    if (const int err = keep_older(r); err != 0) fail(r.target, "cannot keep the older file", err);
  for (Replacement& r : rs) {
    if (sys.rename(r.temporary.c_str(), r.target.c_str()) != 0) fail(r.target, "cannot replace", errno);
    r.done = true;
  }
  for (const std::string& d : dirs)
    if (const int err = sync_directory(d); err != 0) fail(d, "cannot sync the directory", err);
  for (Replacement& r : rs) {
    if (!r.backup.empty()) sys.unlink(r.backup.c_str());
    r.writer->forget_temporary();
    detail::unregister_writer(r.writer);
  }
  detail::committed();
}

}  // namespace rt
