// varnek's whole-program inputs: GRIB1 files made by make_grib.py with
// ecCodes' Python interface, each with a truth file of what ecCodes decodes
// (grid description, latitudes, longitudes, every field), and scratch
// directories for the runs.
//
// Truth file layout (little-endian): "VTRU", nx, ny, message count (int32),
// kgds[200] as expected, known[200] (1: that word is checked) (int32), nx*ny latitudes, nx*ny longitudes (float64),
// then per message parameter, level type, level (int32) and nx*ny values
// (float64).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace e2e {

// True when /usr/bin/python3 can import eccodes and numpy.
bool ecc_available();
// Runs make_grib.py; returns "" on success, else what went wrong.
std::string make_grib(const std::string& which, const std::string& grb, const std::string& truth,
                      const std::vector<std::string>& extra = {});

using Key = std::tuple<int, int, int>;  // parameter, level type, level value
struct Truth {
  int nx = 0, ny = 0;
  std::array<int32_t, 200> kgds{}, known{};
  std::vector<double> lat, lon;
  std::map<Key, std::vector<double>> fields;
};
Truth read_truth(const std::string& path);

// A fresh empty directory for one test.
std::string fresh_dir(const std::string& name);

}  // namespace e2e
