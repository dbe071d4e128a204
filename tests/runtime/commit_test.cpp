// The commit of a run's outputs as one step, with failing system calls
// injected through the run-time layer's call table: whatever fails, the run
// ends with status 2 and a message naming the file and the cause, and the
// directory holds exactly what it held before (the older pair, or nothing).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "records.h"
#include "runtime.h"
#include "sysio.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The directory as name -> contents.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] = e.is_symlink() ? "<link>" : slurp(e.path());
  return m;
}

// One injected fault: the n-th call (from 1) of one system call fails with
// err; every other call is the real one.
struct Fault {
  std::string call;
  int nth = 0;
  int err = 0;
};
Fault fault;
std::map<std::string, int> seen;

bool hit(const char* call) {
  if (fault.call != call) return false;
  if (++seen[call] != fault.nth) return false;
  errno = fault.err;
  return true;
}

int f_open(const char* p, int fl, mode_t m) {
  const bool dir = (fl & O_DIRECTORY) && (fl & O_TMPFILE) != O_TMPFILE;
  if (hit(dir ? "open directory" : "open")) return -1;
  return ::open(p, fl, m);
}
ssize_t f_writev(int fd, const iovec* v, int n) { return hit("writev") ? -1 : ::writev(fd, v, n); }
int f_fsync(int fd) { return hit("fsync") ? -1 : ::fsync(fd); }
int f_close(int fd) {
  if (hit("close")) {
    ::close(fd);
    return -1;
  }
  return ::close(fd);
}
int f_linkat(int a, const char* b, int c, const char* d, int e) {
  return hit("linkat") ? -1 : ::linkat(a, b, c, d, e);
}
int f_link(const char* a, const char* b) { return hit("link") ? -1 : ::link(a, b); }
int f_rename(const char* a, const char* b) { return hit("rename") ? -1 : ::rename(a, b); }
int f_unlink(const char* a) { return hit("unlink") ? -1 : ::unlink(a); }

// A file system without unnamed temporary files.
int no_tmpfile(const char* p, int fl, mode_t m) {
  if ((fl & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return f_open(p, fl, m);
}

fs::path g_dir;

// A run that writes a gdsinfo file and a model input file and commits both.
void pair_run() {
  rt::RecordWriter gds((g_dir / "gdsinfo.OZV221").string());
  rt::RecordWriter model((g_dir / "24061512006.OZV221").string());
  const int32_t nz[1] = {39};
  std::vector<float> field(300000, 1.5f);  // more than the writer gathers
  model.write(nz);
  model.write(field);
  std::vector<int32_t> kgds(200, 7);
  gds.write(kgds);
  rt::Line() << "both written";
  rt::commit_all({&gds, &model});
}

class Commit : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rt_commit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = dir = tmpl;
    auto& c = rt::sys::calls();
    c = {f_open, f_writev, f_fsync, f_close, f_linkat, f_link, f_rename, f_unlink};
  }
  void TearDown() override {
    rt::sys::reset();
    fault = {};
    seen.clear();
    fs::remove_all(dir);
  }
  struct Outcome {
    int status;
    std::string out, err;
  };
  Outcome run(const Fault& f) {
    fault = f;
    seen.clear();
    std::ostringstream out;
    rt::set_out(&out);
    testing::internal::CaptureStderr();
    const int st = rt::run_main(pair_run);
    Outcome o{st, out.str(), testing::internal::GetCapturedStderr()};
    rt::set_out(nullptr);
    fault = {};
    return o;
  }
  void old_pair() {
    std::ofstream(dir / "gdsinfo.OZV221") << "older gdsinfo";
    std::ofstream(dir / "24061512006.OZV221") << "older model file";
  }
  fs::path dir;
};

// Every failure of the commit, with and without an older pair present.
TEST_F(Commit, AFailureAnywhereLeavesTheDirectoryAsItWas) {
  const std::string gds = (g_dir / "gdsinfo.OZV221").string();
  const std::string model = (g_dir / "24061512006.OZV221").string();
  struct Case {
    Fault f;
    std::string err;  // after "I/O failure on '"
  } cases[] = {
      {{"writev", 1, ENOSPC}, model + "': write failed: No space left on device"},
      {{"fsync", 1, EIO}, gds + "': write failed: Input/output error"},
      {{"fsync", 2, EIO}, model + "': write failed: Input/output error"},
      {{"linkat", 2, EIO}, model + "': cannot create: Input/output error"},
      {{"close", 2, EIO}, model + "': write failed: Input/output error"},
      {{"link", 2, EIO}, model + "': cannot keep the older file: Input/output error"},
      {{"rename", 1, EIO}, gds + "': cannot replace: Input/output error"},
      {{"rename", 2, ENOSPC}, model + "': cannot replace: No space left on device"},
      {{"fsync", 3, EIO}, g_dir.string() + "': cannot sync the directory: Input/output error"},
  };
  for (bool older : {true, false}) {
    for (const Case& c : cases) {
      // Without an older pair there is no backup link to make.
      if (!older && c.f.call == "link") continue;
      SCOPED_TRACE(c.f.call + " #" + std::to_string(c.f.nth) + (older ? " older pair" : " no older pair"));
      fs::remove_all(dir);
      fs::create_directory(dir);
      if (older) old_pair();
      const auto before = contents(dir);
      const Outcome o = run(c.f);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.err, "I/O failure on '" + c.err + "\n");
      EXPECT_EQ(contents(dir), before);
      EXPECT_GE(seen[c.f.call], c.f.nth) << "the fault was not reached";
    }
  }
}

TEST_F(Commit, BothFilesReplaceTheOlderPairAndNothingElseRemains) {
  for (bool older : {true, false}) {
    fs::remove_all(dir);
    fs::create_directory(dir);
    if (older) old_pair();
    const Outcome o = run({});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, " both written\n");
    const auto after = contents(dir);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at("gdsinfo.OZV221").size(), 808u);
    EXPECT_EQ(after.at("24061512006.OZV221").size(), 12u + 8u + 4u * 300000u);
  }
}

// A file system without hard links: the older file is renamed away instead
// of linked, and still comes back when a later rename fails.
TEST_F(Commit, WithoutHardLinksTheOlderFileIsMovedAwayAndBack) {
  auto& c = rt::sys::calls();
  c.link = [](const char*, const char*) {
    errno = EPERM;
    return -1;
  };
  c.linkat = [](int, const char*, int, const char*, int) {
    errno = EPERM;
    return -1;
  };
  c.open = no_tmpfile;
  old_pair();
  const auto before = contents(dir);
  // Renames: backup of gdsinfo, backup of the model file, gdsinfo, model.
  Outcome o = run({"rename", 4, EIO});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(contents(dir), before);
  o = run({});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto after = contents(dir);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.at("gdsinfo.OZV221").size(), 808u);
}

// Names planted where the temporaries and backups would go are neither
// written through nor removed, whether the temporaries are named from the
// start or only at the commit.
TEST_F(Commit, PlantedLinksAreLeftAlone) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    fs::remove_all(dir);
    fs::create_directory(dir);
    rt::sys::calls().open = unnamed ? f_open : no_tmpfile;
    const fs::path target = dir / "elsewhere";
    std::ofstream(target) << "not ours";
    const std::string pid = std::to_string(getpid());
    for (const char* kind : {".tmp.", ".old."}) {
      fs::create_symlink(target, dir / ("gdsinfo.OZV221" + std::string(kind) + pid));
      fs::create_symlink(target, dir / ("24061512006.OZV221" + std::string(kind) + pid));
    }
    old_pair();
    const Outcome o = run({});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(target), "not ours");
    const auto after = contents(dir);
    EXPECT_EQ(after.size(), 7u);
    EXPECT_EQ(after.at("gdsinfo.OZV221").size(), 808u);
    EXPECT_EQ(after.at("24061512006.OZV221").size(), 12u + 8u + 4u * 300000u);
  }
}

// Standard output is checked before anything is committed.
TEST_F(Commit, AFailedStandardOutputCommitsNothing) {
  old_pair();
  const auto before = contents(dir);
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  rt::set_out(&broken);
  testing::internal::CaptureStderr();
  const int st = rt::run_main(pair_run);
  const std::string err = testing::internal::GetCapturedStderr();
  rt::set_out(nullptr);
  EXPECT_EQ(st, 2);
  EXPECT_EQ(err.rfind("I/O failure on 'standard output': write failed", 0), 0u) << err;
  EXPECT_EQ(contents(dir), before);
}

}  // namespace
