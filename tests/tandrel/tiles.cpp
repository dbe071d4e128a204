// Runs make_tiles.py and reads its truth (layout in make_tiles.py); builds the
// combined grid a run must write from it.
#include "tiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "test_files.h"

namespace tiles {

namespace {

constexpr double kMissing = -99999.0;

// The position is the plane index in the surface array, and combine relies on it: entries 6 and 7
// stand in for entries 8 to 11, so reordering changes the expected values.
const std::array<Key, 12> kPlanes = {{{81, 1, 0},       {2, 102, 0},       {1, 1, 0},
                                      {7, 1, 0},        {85, 112, 10},     {144, 112, 10},
                                      {85, 112, 2600},  {144, 112, 2600},  {85, 112, 10340},
                                      {144, 112, 10340}, {85, 112, 25800}, {144, 112, 25800}}};

// Walks the file's bytes front to back in native byte order. A read past the end yields zero and
// clears ok_, so a caller can read a whole block and test once.
class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}
  template <typename T>
  T next() {
    T v{};
    if (pos_ + sizeof(T) <= s_.size()) std::memcpy(&v, s_.data() + pos_, sizeof(T));
    else ok_ = false;
    // Advances even after a failed read, so a later, smaller read cannot succeed on leftover
    // bytes.
    pos_ += sizeof(T);
    return v;
  }
  bool ok() const { return ok_; }

 private:
  // Held by reference: the string must outlive the reader.
  const std::string& s_;
  size_t pos_ = 4;  // after the magic
  bool ok_ = true;
};

// Returns an empty string on success, otherwise a message that carries the command's combined
// output.
std::string run_command(const std::string& cmd) {
  std::string output;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "cannot run " + cmd;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  // Reading to end of file first keeps the child from blocking on a full pipe. Both a nonzero exit
  // and death by signal make the status nonzero.
  return pclose(p) == 0 ? "" : cmd + " failed: " + output;
}

}  // namespace

// The pointer leads into tiles and holds only while that vector is unchanged; null when the number
// is absent.
const Tile* Truth::by_number(int number) const {
  for (const Tile& t : tiles)
    if (t.number == number) return &t;
  return nullptr;
}

bool available() {
  // The static runs the probe once per process, since starting Python for each test would be slow.
  static const bool ok =
      access("/usr/bin/python3", X_OK) == 0 &&
      std::system("/usr/bin/python3 -c 'import eccodes, numpy' >/dev/null 2>&1") == 0;
  return ok;
}

std::string Made::path(int number) const {
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "/tile%02d", number);
  return dir + leaf;
}

Made make(const std::string& dir, const std::vector<std::string>& options) {
  Made m;
  m.dir = dir;
  const std::string truth = dir + "/truth.bin";
  std::string cmd = "/usr/bin/python3 '" MAKE_TILES "' '" + dir + "' --truth '" + truth + "'";
  for (const std::string& o : options) cmd += " '" + o + "'";
  m.error = run_command(cmd);
  if (!m.error.empty()) return m;
  const std::string s = e2e::read_file(truth);
  // These are the four bytes the reader skips.
  if (s.compare(0, 4, "TTRU") != 0) {
    m.error = "no truth file";
    return m;
  }
  Reader r(s);
  Truth& t = m.truth;
  t.nx = r.next<int32_t>();
  t.ny = r.next<int32_t>();
  const int32_t count = r.next<int32_t>();
  const size_t n = static_cast<size_t>(t.nx) * t.ny;
  t.lat.resize(n);
  t.lon.resize(n);
  for (double& x : t.lat) x = r.next<double>();
  for (double& x : t.lon) x = r.next<double>();
  // Testing ok() ends the loop at a truncated file, whatever the count says.
  for (int32_t k = 0; k < count && r.ok(); ++k) {
    Tile tile;
    tile.number = r.next<int32_t>();
    tile.i0 = r.next<int32_t>();
    tile.j0 = r.next<int32_t>();
    tile.nx = r.next<int32_t>();
    tile.ny = r.next<int32_t>();
    tile.la1 = r.next<int32_t>();
    tile.lo1 = r.next<int32_t>();
    const int32_t nmsg = r.next<int32_t>();
    for (auto& x : tile.kgds) x = r.next<int32_t>();
    for (auto& x : tile.known) x = r.next<int32_t>();
    for (int32_t j = 0; j < nmsg; ++j) {
      // Declarators are evaluated left to right, which keeps the three reads in file order.
      const int p = r.next<int32_t>(), lt = r.next<int32_t>(), lev = r.next<int32_t>();
      std::vector<double> v(static_cast<size_t>(tile.nx) * tile.ny);
      for (double& x : v) x = r.next<double>();
      // A repeated key keeps the last message.
      tile.fields[{p, lt, lev}] = std::move(v);
    }
    t.tiles.push_back(std::move(tile));
  }
  if (!r.ok()) m.error = "truth file cut short";
  return m;
}

Combined combine(const Truth& t, const std::vector<int>& order, int nx, int ny) {
  Combined c;
  c.nx = nx;
  c.ny = ny;
  const size_t nxny = static_cast<size_t>(nx) * ny;
  for (auto* a : {&c.z, &c.t, &c.rh, &c.u, &c.v}) a->assign(nxny * 39, kMissing);
  c.sfc.assign(nxny * 12, kMissing);
  c.lat.assign(nxny, 0.0);
  c.lon.assign(nxny, 0.0);
  c.owner.assign(nxny, 0);
  for (int number : order) {
    const Tile* tile = t.by_number(number);
    if (!tile) continue;
    // Copies one field into one plane, trying `instead` when `key` is absent.
    auto put = [&](std::vector<double>& to, size_t plane, const Key& key, const Key& instead) {
      auto it = tile->fields.find(key);
      if (it == tile->fields.end()) it = tile->fields.find(instead);
      for (int j = 0; j < tile->ny; ++j)
        for (int i = 0; i < tile->nx; ++i) {
          const size_t n = static_cast<size_t>(tile->i0 + i) + static_cast<size_t>(tile->j0 + j) * nx;
          // Points beyond the requested grid are dropped.
          if (tile->i0 + i >= nx || tile->j0 + j >= ny) continue;
          // A field the tile lacks still overwrites what an earlier tile put there, with the
          // missing value.
          to[plane * nxny + n] = it == tile->fields.end()
                                     ? kMissing
                                     : it->second[static_cast<size_t>(i + j * tile->nx)];
        }
    };
    for (int k = 1; k <= 39; ++k) {
      // k = 1 gives 1000 and k = 39 gives 50.
      const int lev = 1025 - 25 * k;
      const size_t plane = static_cast<size_t>(k - 1);
      put(c.z, plane, {7, 100, lev}, {7, 100, lev});
      put(c.t, plane, {11, 100, lev}, {11, 100, lev});
      put(c.rh, plane, {52, 100, lev}, {52, 100, lev});
      put(c.u, plane, {33, 100, lev}, {33, 100, lev});
      put(c.v, plane, {34, 100, lev}, {34, 100, lev});
    }
    // Even p from 8 falls back to index 6, odd to 7: p = 8 uses {85, 112, 2600}, p = 11 uses {144,
    // 112, 2600}.
    for (size_t p = 0; p < 12; ++p)
      put(c.sfc, p, kPlanes[p], p >= 8 ? kPlanes[p % 2 == 0 ? 6 : 7] : kPlanes[p]);
    for (int j = 0; j < tile->ny; ++j)
      for (int i = 0; i < tile->nx; ++i) {
        if (tile->i0 + i >= nx || tile->j0 + j >= ny) continue;
        const size_t n = static_cast<size_t>(tile->i0 + i) + static_cast<size_t>(tile->j0 + j) * nx;
        // Same point, different row widths: with nx = 5 and t.nx = 8, column 2 of row 1 is n = 7
        // but f = 10. Both grids share their origin.
        const size_t f = static_cast<size_t>(tile->i0 + i) + static_cast<size_t>(tile->j0 + j) * t.nx;
        c.owner[n] = number;
        c.lat[n] = t.lat[f];
        c.lon[n] = t.lon[f];
      }
  }
  return c;
}

}  // namespace tiles
