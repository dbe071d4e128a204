// The input files of a quessar run, written by the tests (and by the
// benchmarks) independently of the run-time layer: the description file
// "InputModelInf.txt", the date file "adate.txt" and the global field file,
// a big-endian sequential record file (per record a 4-octet length n, n
// octets of big-endian 32-bit reals, the length again).
//
// Every value the file holds comes from one function of (record kind, level,
// i, j), so a test can say what any output value must be without reading
// the inputs back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The kinds of the global field file's records, in the file's order.
enum class GlobalRec {
  sfc_height, land, sfc_pressure, u, v, z, mslp, t, rh, unused5, unused_nz,
  soil_t_top, soil_t_bottom, soil_m_top, soil_m_bottom
};

// One record of the file: its kind and its level (1-based; 1 for the single
// records and the count within the unused groups).
struct GlobalRecord {
  GlobalRec kind;
  int level;
};
// The 6 nz + 8 records in file order (5 nz + 13 when nz < 5: no humidity).
std::vector<GlobalRecord> global_records(int nz);

// The value at point (i, j) (1-based) of a record: plausible magnitudes
// (heights in m, temperatures 200 to 320 K falling with the level, relative humidity 0 to 100 %,
// soil values with exact zeros at some points), different at every point.
float global_value(GlobalRec kind, int level, int i, int j);

using ValueFn = std::function<float(GlobalRec kind, int level, int i, int j)>;

struct GlobalCase {
  int nx = 6, ny = 5, nz = 8;
  std::vector<float> plev;  // empty: standard_levels(nz)
  std::array<int32_t, 7> grid{0, 90000, 0, -90000, 359000, 1000, 1000};
  std::string name_line = "GLOBAL MODEL X";
  bool dims_on_three_lines = false;  // nx, ny, nz each on a line of its own
  bool trailing_values = false;      // a second value after each grid integer and level
  ValueFn value = global_value;
  int extra_values = 0;              // values after the nx*ny of every record
};

// 1000 hPa upwards: the 26 levels of the 1-degree global output for nz = 26,
// else nz levels from 1000 hPa in equal steps down to 10 hPa.
std::vector<float> standard_levels(int nz);
std::vector<float> levels_of(const GlobalCase& c);

// The description file's text.
std::string description_text(const GlobalCase& c);
// The global field file's bytes (whole records; use a prefix for a truncated
// file).
std::string global_file_bytes(const GlobalCase& c);
// Writes InputModelInf.txt and adate.txt into dir and the global field file
// to path.
void write_global_case(const GlobalCase& c, const std::string& dir, const std::string& path);

}  // namespace e2e
