// tandrel's whole-program inputs: tile files made by make_tiles.py with
// ecCodes' Python interface, with the truth of what ecCodes decodes from each
// tile (see make_tiles.py for the layout), and the combined grid a run must
// write, assembled from that truth in the run's tile order.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace tiles {

using Key = std::tuple<int, int, int>;  // parameter, level type, level value

struct Tile {
  int number = 0, i0 = 0, j0 = 0, nx = 0, ny = 0, la1 = 0, lo1 = 0;
  std::array<int32_t, 200> kgds{}, known{};
  std::map<Key, std::vector<double>> fields;  // nx*ny each, as decoded
};

struct Truth {
  int nx = 0, ny = 0;                // the forecast the tiles were cut from
  std::vector<double> lat, lon;      // its points (degrees)
  std::vector<Tile> tiles;           // in numbering order
  const Tile* by_number(int number) const;
};

// True when /usr/bin/python3 can import eccodes and numpy.
bool available();
// Runs make_tiles.py into dir with the given options and reads the truth;
// error is empty on success.
struct Made {
  std::string dir, error;
  Truth truth;
  std::string path(int number) const;  // dir/tileNN
};
Made make(const std::string& dir, const std::vector<std::string>& options);

// The combined grid a run writes before conversion: every tile's decoded
// values placed at its first column and row, tiles applied in `order` (later
// ones win), the missing value where no tile lies. Soil planes 9 to 12 that a
// tile lacks carry that tile's plane 7 or 8.
struct Combined {
  int nx = 0, ny = 0;
  std::vector<double> z, t, rh, u, v, sfc;  // nx*ny*39 (sfc nx*ny*12)
  std::vector<double> lat, lon;            // per point (of the forecast)
  std::vector<int> owner;                  // tile number per point, 0: none
};
Combined combine(const Truth& t, const std::vector<int>& order, int nx, int ny);

}  // namespace tiles
