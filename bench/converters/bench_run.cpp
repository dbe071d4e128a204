// One converter run against its I/O floor, measured in the same process.
//
//   bench_run NAME EXE STDIN OUTDIR ARRAY_BYTES REPEATS INPUT...
//
// The run: EXE as a child process in OUTDIR, standard input from the file
// STDIN, standard output and error to /dev/null; its wall time and peak
// resident memory (getrusage of the child). It must end with status 0 and
// leave its outputs in OUTDIR: every regular file there but the inputs.
//
// The floor: what any run that keeps its promises must do at least: read
// every INPUT once, then for each output of the run write a temporary file
// of the same size beside it, fsync it and rename it over the last floor
// file of that name (the run replaces its older outputs the same way).
//
// Runs and floors alternate REPEATS times; the shortest of each counts (the
// machine is shared, so the minimum is the least disturbed measurement).
// Prints one line: the times, their ratio, the time of the plain read alone,
// the peak memory and its ratio to ARRAY_BYTES (the arrays the converter
// must hold at once), also less what the program holds on an empty run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_run: %s\n", what.c_str());
  std::exit(2);
}

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct Run {
  double seconds = 0.0;
  long peak_kb = 0;
};

Run run_child(const std::string& exe, const std::string& stdin_path, const std::string& dir,
              bool must_succeed = true) {
  const auto t0 = clock_type::now();
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    const int in = ::open(stdin_path.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) != pid) fail("wait4 failed");
  Run r;
  r.seconds = seconds_since(t0);
  r.peak_kb = ru.ru_maxrss;
  if (must_succeed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
    fail(exe + " did not end with status 0");
  return r;
}

struct Output {
  fs::path path;
  uintmax_t size;
};

std::vector<uint8_t>& chunk() {
  static std::vector<uint8_t> c(size_t{1} << 20, 0);
  return c;
}

void read_once(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) fail("cannot open " + path);
  std::vector<uint8_t>& c = chunk();
  while (true) {
    const ssize_t n = ::read(fd, c.data(), c.size());
    if (n < 0) fail("read failed: " + path);
    if (n == 0) break;
  }
  ::close(fd);
}

void write_synced(const fs::path& final_name, uintmax_t size) {
  const fs::path tmp = final_name.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot create " + tmp.string());
  std::vector<uint8_t>& c = chunk();
  uintmax_t left = size;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uintmax_t>(left, c.size()));
    if (::write(fd, c.data(), n) != static_cast<ssize_t>(n)) fail("write failed: " + tmp.string());
    left -= n;
  }
  if (::fsync(fd) != 0) fail("fsync failed: " + tmp.string());
  ::close(fd);
  if (::rename(tmp.c_str(), final_name.c_str()) != 0) fail("rename failed: " + tmp.string());
}

double floor_once(const std::vector<std::string>& inputs, const std::vector<Output>& outputs) {
  const auto t0 = clock_type::now();
  for (const std::string& in : inputs) read_once(in);
  for (const Output& o : outputs)
    write_synced(o.path.parent_path() / (".floor." + o.path.filename().string()), o.size);
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: bench_run NAME EXE STDIN OUTDIR ARRAY_BYTES REPEATS INPUT...\n");
    return 2;
  }
  const std::string name = argv[1], exe = argv[2], stdin_path = argv[3];
  const fs::path outdir = argv[4];
  const double arrays = std::strtod(argv[5], nullptr);
  const int repeats = std::max(1, std::atoi(argv[6]));
  const std::vector<std::string> inputs(argv + 7, argv + argc);

  // A first run warms the page cache and shows what the run writes.
  run_child(exe, stdin_path, outdir);
  std::vector<Output> outputs;
  for (const auto& e : fs::directory_iterator(outdir)) {
    const bool input = std::any_of(inputs.begin(), inputs.end(), [&](const std::string& in) {
      return fs::equivalent(in, e.path());
    });
    if (e.is_regular_file() && !input && e.path().filename().string().rfind(".floor.", 0) != 0)
      outputs.push_back({e.path(), e.file_size()});
  }
  if (outputs.empty()) fail(name + " wrote nothing into " + outdir.string());
  floor_once(inputs, outputs);

  double best_run = 1e30, best_floor = 1e30, best_read = 1e30;
  long peak_kb = 0;
  for (int r = 0; r < repeats; ++r) {
    best_read = std::min(best_read, floor_once(inputs, {}));
    best_floor = std::min(best_floor, floor_once(inputs, outputs));
    const Run run = run_child(exe, stdin_path, outdir);
    best_run = std::min(best_run, run.seconds);
    peak_kb = std::max(peak_kb, run.peak_kb);
  }
  for (const Output& o : outputs)
    fs::remove(o.path.parent_path() / (".floor." + o.path.filename().string()));

  uintmax_t in_bytes = 0, out_bytes = 0;
  for (const std::string& in : inputs) in_bytes += fs::file_size(in);
  for (const Output& o : outputs) out_bytes += o.size;
  const double peak = static_cast<double>(peak_kb) * 1024.0;
  // What the process holds before any array: the same program on an empty
  // standard input (it ends at once with an input failure).
  const double base = static_cast<double>(run_child(exe, "/dev/null", outdir, false).peak_kb) * 1024.0;
  std::printf("%-7s in %6.1f MB out %5.1f MB | run %.3f s floor %.3f s ratio %.2f (read %.3f s) | "
              "peak %6.1f MB arrays %6.1f MB ratio %.2f (%.2f less the %.1f MB of an empty run)\n",
              name.c_str(), static_cast<double>(in_bytes) / 1e6, static_cast<double>(out_bytes) / 1e6,
              best_run, best_floor, best_run / best_floor, best_read, peak / 1e6, arrays / 1e6,
              arrays > 0 ? peak / arrays : 0.0, arrays > 0 ? (peak - base) / arrays : 0.0, base / 1e6);
  return 0;
}
