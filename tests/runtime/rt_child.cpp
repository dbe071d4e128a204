// A tiny program for the child-process tests of the run-time layer: each mode
// ends the run in one of the ways a converter can (argv[1] = mode, argv[2] =
// an output path where the mode writes one).
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "records.h"
#include "runtime.h"

namespace {

std::string mode, path;
rt::RecordWriter* kept = nullptr;  // reachable, so no leak report muddles the status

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
  } else if (mode == "fsize") {
    // Files may not grow beyond 1000 bytes: the writes fail like a full disk.
    struct rlimit lim = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, SIG_IGN);
    rt::RecordWriter w(path);
    std::vector<float> big(10000, 1.0f);
    w.write(big);
    w.commit();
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
