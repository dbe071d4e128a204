// Support of the whole-program tests (see e2e_support.h).
#include "e2e_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

// A file that cannot be opened comes back as an empty string, just like an empty file, so callers
// must test the size or the content.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The three streams pass through hidden files in dir, which are removed before the return so that
// a later files_in(dir) does not list them. The call blocks until the child ends.
Child run(const std::string& exe, const std::string& dir, const std::string& input) {
  const std::string in = dir + "/.stdin", out = dir + "/.stdout", err = dir + "/.stderr";
  { std::ofstream(in, std::ios::binary) << input; }
  Child c;
  pid_t pid = fork();
  if (pid == 0) {
    // Failures in the child leave through _exit, which does not flush the stdio buffers copied
    // from the parent; 127 also reports a failed execl.
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fi = open(in.c_str(), O_RDONLY);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fi < 0 || fo < 0 || fe < 0) _exit(127);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    // Closes the originals of the three duplicated descriptors and whatever else below 1024 was
    // inherited from the test process.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  c.out = read_file(out);
  c.err = read_file(err);
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return c;
}

bool ecc_available() {
  // -1 means not probed yet; the answer is kept as 0 or 1, so Python is started at most once per
  // process.
  static int cached = -1;
  if (cached < 0)
    cached = access("/usr/bin/python3", X_OK) == 0 &&
                     std::system("/usr/bin/python3 -c 'import eccodes, numpy' >/dev/null 2>&1") == 0 &&
                     access("/usr/share/eccodes/samples/GRIB1.tmpl", R_OK) == 0
                 ? 1
                 : 0;
  return cached == 1;
}

std::string make_grib(const std::string& which, const std::string& grb, const std::string& truth,
                      const std::vector<std::string>& extra) {
  std::string cmd = "/usr/bin/python3 '" MAKE_GRIB "' " + which + " '" + grb + "'";
  if (!truth.empty()) cmd += " '" + truth + "'";
  for (const auto& e : extra) cmd += " " + e;
  // Error text joins standard output here, so the pipe read below can return it in the failure
  // message.
  cmd += " 2>&1";
  std::string output;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "cannot run " + cmd;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  int st = pclose(p);
  if (st != 0) return cmd + " failed: " + output;
  return "";
}

namespace {
// Holds a reference, so the string must outlive the cursor. A read past the end gives zero and
// still advances pos.
struct Cursor {
  const std::string& s;
  size_t pos = 0;
  template <typename T>
  T get() {
    T v{};
    if (pos + sizeof(T) <= s.size()) std::memcpy(&v, s.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
  }
};
}  // namespace

Truth read_truth(const std::string& path) {
  const std::string s = read_file(path);
  Truth t;
  if (s.size() < 16 || s.compare(0, 4, "VTRU") != 0) return t;
  Cursor c{s, 4};
  // The fixed part is 4 + 3 * 4 + 2 * 200 * 4 = 1616 bytes; the latitudes start there, then come
  // the longitudes and the messages.
  t.nx = c.get<int32_t>();
  t.ny = c.get<int32_t>();
  const int32_t nmsg = c.get<int32_t>();
  for (auto& k : t.kgds) k = c.get<int32_t>();
  for (auto& k : t.known) k = c.get<int32_t>();
  const size_t n = static_cast<size_t>(t.nx) * t.ny;
  t.lat.resize(n);
  t.lon.resize(n);
  for (auto& v : t.lat) v = c.get<double>();
  for (auto& v : t.lon) v = c.get<double>();
  for (int32_t m = 0; m < nmsg; ++m) {
    const int p = c.get<int32_t>(), lt = c.get<int32_t>(), lev = c.get<int32_t>();
    std::vector<double> v(n);
    for (auto& x : v) x = c.get<double>();
    t.fields[{p, lt, lev}] = std::move(v);
  }
  return t;
}

// A record of 4 bytes takes 12: length at 0, data at 4, length again at 8, next record at 12. On a
// framing error the records read so far stay in data.
Records read_records(const std::string& path) {
  Records r;
  const std::string s = read_file(path);
  size_t pos = 0;
  while (pos < s.size()) {
    if (pos + 4 > s.size()) {
      r.error = "truncated leading marker at byte " + std::to_string(pos);
      return r;
    }
    int32_t len;
    std::memcpy(&len, s.data() + pos, 4);
    // The sign is tested first, since a negative length cast to size_t would become huge and wrap
    // the sum.
    if (len < 0 || pos + 8 + static_cast<size_t>(len) > s.size()) {
      r.error = "record at byte " + std::to_string(pos) + " runs past the end";
      return r;
    }
    int32_t trail;
    std::memcpy(&trail, s.data() + pos + 4 + len, 4);
    if (trail != len) {
      r.error = "trailing marker differs at byte " + std::to_string(pos + 4 + len);
      return r;
    }
    r.data.emplace_back(s.begin() + static_cast<ptrdiff_t>(pos + 4),
                        s.begin() + static_cast<ptrdiff_t>(pos + 4 + len));
    pos += 8 + static_cast<size_t>(len);
  }
  return r;
}

// One to three bytes left over at the end are dropped, so callers check the record size
// themselves.
std::vector<float> as_floats(const std::vector<uint8_t>& rec) {
  std::vector<float> v(rec.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), rec.data(), v.size() * 4);
  return v;
}
std::vector<int32_t> as_ints(const std::vector<uint8_t>& rec) {
  std::vector<int32_t> v(rec.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), rec.data(), v.size() * 4);
  return v;
}

std::string fresh_dir(const std::string& name) {
  // The process id keeps test processes running at the same time apart; within one process,
  // reusing a name wipes the earlier directory.
  fs::path d = fs::temp_directory_path() / ("varnek_e2e." + std::to_string(getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d.string();
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting lets callers compare with a fixed list.
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace e2e
