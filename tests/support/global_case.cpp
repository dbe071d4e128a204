/*
 * Turns one GlobalCase into the three input files of a run. global_records fixes the order of the
 * binary records, and global_file_bytes walks that list, asking the case's value function for each
 * point, so a test can replace the data without touching the layout. The pressure levels appear
 * only in the description text, through levels_of. A case with its own plev therefore needs nz
 * entries for the text and the records to agree.
 */
#include "global_case.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

namespace e2e {

// For nz = 8 this gives 56 records, which is 6 x 8 + 8.
std::vector<GlobalRecord> global_records(int nz) {
  std::vector<GlobalRecord> r;
  auto add = [&](GlobalRec k, int n) {
    for (int l = 1; l <= n; ++l) r.push_back({k, l});
  };
  add(GlobalRec::sfc_height, 1);
  add(GlobalRec::land, 1);
  add(GlobalRec::sfc_pressure, 1);
  add(GlobalRec::u, nz);
  add(GlobalRec::v, nz);
  add(GlobalRec::z, nz);
  add(GlobalRec::mslp, 1);
  add(GlobalRec::t, nz);
  // Humidity stops five levels short of the top: nz = 8 gives three records, nz = 5 or less none.
  add(GlobalRec::rh, nz > 5 ? nz - 5 : 0);
  add(GlobalRec::unused5, 5);
  add(GlobalRec::unused_nz, nz);
  add(GlobalRec::soil_t_top, 1);
  add(GlobalRec::soil_t_bottom, 1);
  add(GlobalRec::soil_m_top, 1);
  add(GlobalRec::soil_m_bottom, 1);
  return r;
}

// The wind and height factors are quarters, halves and eighths, which a 32-bit real holds exactly
// at these sizes, so tests can compare them without a tolerance.
float global_value(GlobalRec kind, int k, int i, int j) {
  switch (kind) {
    case GlobalRec::sfc_height: return static_cast<float>(10 * i + j);
    case GlobalRec::land: return static_cast<float>((i + j) % 2);
    case GlobalRec::sfc_pressure: return static_cast<float>(98000 + 10 * i - j);
    case GlobalRec::u: return 0.25f * static_cast<float>(i - 2 * j + k);
    case GlobalRec::v: return 0.5f * static_cast<float>(2 * i + j - k);
    case GlobalRec::z: return static_cast<float>(500 * k + i) + 0.125f * static_cast<float>(j);
    case GlobalRec::mslp: return static_cast<float>(101000 + i + 100 * j);
    case GlobalRec::t:  // colder upwards, so that es stays well below p
      // The base falls 10 K a level and is held at 200 from level 12 on; the pattern adds 0 to 14.
      // Level 1 at (1, 1) gives 305 + 10 + 0.37.
      return static_cast<float>(std::max(315 - 10 * k, 200) + (7 * i + 3 * j) % 15) + 0.37f;
    case GlobalRec::rh: return static_cast<float>((3 * i + 5 * j + 7 * k) % 101);
    case GlobalRec::unused5: case GlobalRec::unused_nz: return 12345.0f + static_cast<float>(k);
    // The zeros of the two temperature layers follow columns and rows respectively, so a point can
    // have either, both or neither at zero: (3, 2) has both.
    case GlobalRec::soil_t_top: return i % 3 == 0 ? 0.0f : 270.0f + static_cast<float>(j);
    case GlobalRec::soil_t_bottom: return j % 2 == 0 ? 0.0f : 280.0f + static_cast<float>(i);
    case GlobalRec::soil_m_top: return i % 4 == 0 ? 0.0f : 0.01f * static_cast<float>(i + j);
    case GlobalRec::soil_m_bottom: return (i + j) % 5 == 0 ? 0.0f : 0.3f;
  }
  return 0.0f;
}

std::vector<float> standard_levels(int nz) {
  if (nz == 26)
    return {1000, 975, 950, 925, 900, 850, 800, 750, 700, 650, 600, 550, 500,
            450,  400, 350, 300, 250, 200, 150, 100, 70,  50,  30,  20,  10};
  std::vector<float> p;
  // A single level is handled apart because the step would divide by nz - 1 = 0. For nz = 3 the
  // levels are 1000, 505 and 10.
  for (int k = 0; k < nz; ++k)
    p.push_back(nz == 1 ? 1000.0f : std::round(1000.0f - 990.0f * static_cast<float>(k) /
                                                              static_cast<float>(nz - 1)));
  return p;
}

std::vector<float> levels_of(const GlobalCase& c) {
  return c.plev.empty() ? standard_levels(c.nz) : c.plev;
}

std::string description_text(const GlobalCase& c) {
  std::ostringstream s;
  const char* tail = c.trailing_values ? " 777 extra" : "";
  s << c.name_line << "\n";
  // With three lines, only the nz line carries the tail.
  if (c.dims_on_three_lines)
    s << c.nx << "\n" << c.ny << "\n" << c.nz << tail << "\n";
  else
    s << c.nx << " " << c.ny << " " << c.nz << tail << "\n";
  for (int32_t g : c.grid) s << g << tail << "\n";
  // Nine significant digits are enough for any 32-bit real to be read back unchanged.
  s.precision(9);
  for (float p : levels_of(c)) s << p << tail << "\n";
  return s.str();
}

namespace {
// Shifting makes the order independent of the host: 120 is written as 00 00 00 78.
void put_be32(std::string& out, uint32_t v) {
  for (int b = 3; b >= 0; --b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
}
}  // namespace

std::string global_file_bytes(const GlobalCase& c) {
  std::string out;
  // The extra values count in both length marks, so the record stays well formed: 6 x 5 points
  // give 120 octets, two extra values 128.
  const uint32_t n = static_cast<uint32_t>(c.nx * c.ny + c.extra_values);
  for (const GlobalRecord& r : global_records(c.nz)) {
    put_be32(out, 4 * n);
    for (int j = 1; j <= c.ny; ++j)
      for (int i = 1; i <= c.nx; ++i)
        put_be32(out, std::bit_cast<uint32_t>(c.value(r.kind, r.level, i, j)));
    // Far outside anything global_value returns, so a reader that takes these for grid points
    // shows it.
    for (int e = 0; e < c.extra_values; ++e) put_be32(out, std::bit_cast<uint32_t>(-1.0e10f));
    put_be32(out, 4 * n);
  }
  return out;
}

void write_global_case(const GlobalCase& c, const std::string& dir, const std::string& path) {
  std::ofstream(dir + "/InputModelInf.txt", std::ios::binary) << description_text(c);
  std::ofstream(dir + "/adate.txt", std::ios::binary) << "26122800\n";
  std::ofstream(path, std::ios::binary) << global_file_bytes(c);
}

}  // namespace e2e
