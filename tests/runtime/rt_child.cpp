// A tiny program for the child-process tests of the run-time layer: each mode
// ends the run in one of the ways a converter can (argv[1] = mode, argv[2] =
// an output path where the mode writes one).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "records.h"
#include "runtime.h"
#include "sysio.h"

namespace {

std::string mode, path;
rt::RecordWriter* kept = nullptr;  // reachable, so no leak report muddles the status

// A file system without unnamed temporary files.
int no_tmpfile(const char* p, int flags, mode_t m) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(p, flags, m);
}

void write_39(rt::RecordWriter& w) {
  const int32_t v[1] = {39};
  w.write(v);
}

void body() {
  if (mode == "stop") {
    rt::Line() << "Height data missing at level: " << 900.0f;
    rt::stop();
  } else if (mode == "stop999") {
    rt::Line() << "unrecognised grid";
    rt::stop(999);
  } else if (mode == "iofail") {
    rt::io_failure("some/file", "cannot open: No such file or directory");
  } else if (mode == "halfway") {
    rt::RecordWriter w(path);
    write_39(w);
    rt::Line() << "first record written";
    rt::stop();
  } else if (mode == "halfway_heap") {
    kept = new rt::RecordWriter(path);  // never deleted: the stop must still discard it
    write_39(*kept);
    rt::stop();
  } else if (mode == "forgotten") {
    kept = new rt::RecordWriter(path);
    write_39(*kept);  // returns without commit: the output is not complete
  } else if (mode == "commit") {
    rt::RecordWriter w(path);
    write_39(w);
    w.commit();
    rt::Line() << "done";
  } else if (mode == "line_commit") {
    // As a converter ends: its last line, then the commit.
    rt::RecordWriter w(path);
    write_39(w);
    rt::Line() << "done";
    rt::commit_all({&w});
  } else if (mode == "fsize") {
    // Files may not grow beyond 1000 bytes: the writes fail like a full disk.
    // SIGXFSZ is left to the run-time layer, which ignores it.
    struct rlimit lim = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    rt::RecordWriter w(path);
    std::vector<float> big(10000, 1.0f);
    w.write(big);
    w.commit();
  } else if (mode == "pair" || mode == "pair_named") {
    // Both outputs of a run written but not committed; then waits for the
    // signal the test sends.
    if (mode == "pair_named") rt::sys::calls().open = no_tmpfile;
    rt::RecordWriter gds(path + "/gdsinfo.OZV221");
    rt::RecordWriter model(path + "/24061512006.OZV221");
    write_39(model);
    std::vector<float> field(100000, 2.5f);
    model.write(field);
    write_39(gds);
    rt::Line() << "both written";
    rt::out().flush();
    for (;;) ::pause();
  } else if (mode == "create") {
    rt::RecordWriter w(path);
  } else if (mode == "params") {
    std::string a = rt::read_param_line();
    rt::Line() << "[" << std::string(rt::name_of(a)) << "]";
    std::string b = rt::read_param_line();
    rt::Line() << "[" << std::string(rt::name_of(b)) << "]";
  } else {
    rt::Line() << "unknown mode";
  }
}

}  // namespace

int main(int argc, char** argv) {
  mode = argc > 1 ? argv[1] : "";
  path = argc > 2 ? argv[2] : "";
  if (mode == "outside") {
    // A stop outside run_main: the process still ends the same way.
    static rt::RecordWriter* w = new rt::RecordWriter(path);
    write_39(*w);
    rt::Line() << "stopping outside the main unit";
    rt::stop();
  }
  return rt::run_main(body);
}
