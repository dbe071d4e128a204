// Runs make_grib.py, reads its truth files (see make_grib.h).
#include "make_grib.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "test_files.h"

namespace e2e {

namespace fs = std::filesystem;

bool ecc_available() {
  static int cached = -1;
  // -1 means not probed yet. The first call starts Python to try the imports, and later calls
  // reuse its 0 or 1.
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
  // Python's error text goes into the same pipe, so a failure message carries it.
  cmd += " 2>&1";
  std::string output;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "cannot run " + cmd;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  int st = pclose(p);
  // This is a wait status, so death by a signal counts as failure as well as a nonzero exit.
  if (st != 0) return cmd + " failed: " + output;
  return "";
}

namespace {
struct Cursor {
  const std::string& s;
  size_t pos = 0;
  template <typename T>
  T get() {
    T v{};
    // A read past the end yields zero and still advances, so a truncated file gives zeros. memcpy
    // allows values at unaligned offsets.
    if (pos + sizeof(T) <= s.size()) std::memcpy(&v, s.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
  }
};
}  // namespace

Truth read_truth(const std::string& path) {
  const std::string s = read_file(path);
  Truth t;
  // 16 bytes hold the tag and three counts. Anything shorter or untagged returns an empty Truth
  // with nx and ny 0.
  if (s.size() < 16 || s.compare(0, 4, "VTRU") != 0) return t;
  Cursor c{s, 4};
  t.nx = c.get<int32_t>();
  t.ny = c.get<int32_t>();
  const int32_t nmsg = c.get<int32_t>();
  for (auto& k : t.kgds) k = c.get<int32_t>();
  for (auto& k : t.known) k = c.get<int32_t>();
  const size_t n = static_cast<size_t>(t.nx) * t.ny;
  t.lat.resize(n);
  t.lon.resize(n);
  // Latitudes start at byte 1616: 16 + 2 * 200 * 4.
  for (auto& v : t.lat) v = c.get<double>();
  for (auto& v : t.lon) v = c.get<double>();
  for (int32_t m = 0; m < nmsg; ++m) {
    // Declarators are evaluated left to right, which matches the file order.
    const int p = c.get<int32_t>(), lt = c.get<int32_t>(), lev = c.get<int32_t>();
    std::vector<double> v(n);
    for (auto& x : v) x = c.get<double>();
    // A repeated key replaces the earlier message's values.
    t.fields[{p, lt, lev}] = std::move(v);
  }
  return t;
}

std::string fresh_dir(const std::string& name) {
  // The process id keeps test programs running at once apart; reusing a name within one process
  // wipes its earlier directory.
  fs::path d = fs::temp_directory_path() / ("varnek_e2e." + std::to_string(getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d.string();
}

}  // namespace e2e
