// A GRIB file of one message, the 500 hPa temperature as a constant field
// on a 3700 x 3700 grid: a hundred bytes that claim 13.7 million points. The
// converters size their arrays from that grid (more than 10 GB on 39 levels)
// and then stop at the first level check, the 1000 hPa height being absent.
// Only what the run writes may cost memory: the one temperature level the
// record fills and the work arrays of the reads (a surface plane that no
// record fills is preset only once the level checks have passed, and on a
// Lambert conformal or polar stereographic grid the winds of a level that no
// wind record fills are turned only then), a few hundred MB at most.
#include <bit>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_run.h"
#include "ecc_grib1.h"
#include "record_file.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::string input_dir() {
  const std::string dir = std::string(CLAIMED_WORK_DIR) + "/input";
  fs::create_directories(dir);
  return dir;
}

ecc::Grid claimed(ecc::Projection proj) {
  ecc::Grid g;
  g.proj = proj;
  g.nx = g.ny = 3700;
  g.scan = 64;
  switch (proj) {
    case ecc::Projection::latlon:
      g.la1 = 0;
      g.lo1 = 0;
      g.la2 = 36990;
      g.lo2 = 36990;
      g.di = g.dj = 10;
      break;
    case ecc::Projection::lambert:  // grid 212's projection, winds relative to the grid
      g.la1 = 12190;
      g.lo1 = -133459;
      g.lov = -95000;
      g.dx = g.dy = 40635;
      g.latin1 = g.latin2 = 25000;
      g.res = 136;
      g.grid_number = 212;
      break;
    case ecc::Projection::polar:  // grid 104's projection, winds relative to the grid
      g.la1 = -268;
      g.lo1 = -139475;
      g.lov = -105000;
      g.dx = g.dy = 90755;
      g.res = 136;
      g.grid_number = 104;
      break;
  }
  return g;
}

// The one-record file of a projection, made once per test process.
std::string constant_500hpa_file(ecc::Projection proj) {
  static std::string made[3];
  std::string& path = made[static_cast<int>(proj)];
  if (!path.empty()) return path;
  const char* const names[] = {"constant3700.grb", "lambert3700.grb", "polar3700.grb"};
  const std::string p = input_dir() + "/" + names[static_cast<int>(proj)];
  const std::string err = ecc::make(p, claimed(proj), {},
                                    {{.param = 11, .ltype = 100, .level = 500,
                                      .values = {250.0}, .bits = 0}});
  EXPECT_EQ(err, "");
  if (err.empty()) path = p;
  return p;
}

struct Case {
  const char* name;
  const char* exe;
  ecc::Projection proj;
  const char* stop;  // the level check of the lowest level
  const char* last_rotation_line;  // the line the wind rotation ends with, before the stop
};

constexpr const char* kVarnekStop = " Height data missing at level:  1000.";
constexpr const char* kSulmetStop = " Height data missing at level:  1020.";
// The last point of the claimed polar stereographic grid, far beyond the
// equator on the other side of the pole.
constexpr const char* kPolarLine = " in stereo sub found lat,lon  -87.0583496,  29.7299805";

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ClaimedGrid : public testing::TestWithParam<Case> {};

TEST_P(ClaimedGrid, StopsAtTheFirstLevelCheckWithMemoryForWhatItWrites) {
  if (!ecc::available()) GTEST_SKIP() << "ecCodes tools are not installed";
  const Case& x = GetParam();
  const std::string grb = constant_500hpa_file(x.proj);
  ASSERT_LT(fs::file_size(grb), 200u);
  const std::string out = std::string(CLAIMED_WORK_DIR) + "/" + x.name;
  fs::remove_all(out);
  fs::create_directories(out);
  const e2e::Child c = e2e::run(x.exe, out, grb + "\n" + out + "\n");
  EXPECT_EQ(c.status, 1) << c.err;
  EXPECT_EQ(c.err, " STOP 1\n");
  const auto lines = e2e::lines_of(c.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(c.out.find("\n calling degrib2model  2*3700,  "), std::string::npos) << c.out;
  EXPECT_EQ(lines.back(), x.stop);
  EXPECT_EQ(lines[lines.size() - 2], " BACK FROM read_degrib");
  EXPECT_EQ(lines[lines.size() - 3], x.last_rotation_line);
  EXPECT_LT(c.peak_kb, 256L * 1024) << "peak resident memory in KiB";
  std::printf("%s: peak resident memory %ld KiB\n", x.name, c.peak_kb);
  EXPECT_TRUE(e2e::files_in(out).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Converters, ClaimedGrid,
    testing::Values(
        Case{"varnek", VARNEK_EXE, ecc::Projection::latlon, kVarnekStop,
             " not doing a wind rotation..."},
        Case{"sulmet", SULMET_EXE, ecc::Projection::latlon, kSulmetStop,
             " not doing a wind rotation..."},
        Case{"varnek_lambert", VARNEK_EXE, ecc::Projection::lambert, kVarnekStop,
             " rotating a lambert projection"},
        Case{"sulmet_lambert", SULMET_EXE, ecc::Projection::lambert, kSulmetStop,
             " rotating a lambert projection"},
        Case{"varnek_polar", VARNEK_EXE, ecc::Projection::polar, kVarnekStop, kPolarLine},
        Case{"sulmet_polar", SULMET_EXE, ecc::Projection::polar, kSulmetStop, kPolarLine}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole varnek run on a small polar stereographic grid around the pole,
// whose top level (50 hPa) has no humidity record: the humidity repair fills
// it and the winds of that level are not tested, so they reach the model
// input file. Without wind records there, the level's winds are the rotated
// zeros of the untouched arrays, whose signs follow the cosines and sines
// (-0.0 on half of the grid); they must come out as the rotation of zero
// wind records of that level gives them, the first point aside, which holds
// the missing value when no record filled it.
std::vector<ecc::Field> polar_run_fields(bool zero_top_winds) {
  std::vector<ecc::Field> f;
  const int soil[] = {10, 2600, 10340, 25800};
  f.push_back({.param = 81, .ltype = 1, .level = 0, .values = {1.0}});
  f.push_back({.param = 2, .ltype = 102, .level = 0, .values = {101000.0}});
  f.push_back({.param = 1, .ltype = 1, .level = 0, .values = {98000.0}});
  f.push_back({.param = 7, .ltype = 1, .level = 0, .values = {300.0}});
  for (int lev : soil) f.push_back({.param = 85, .ltype = 112, .level = lev, .values = {285.0}});
  for (int lev : soil) f.push_back({.param = 144, .ltype = 112, .level = lev, .values = {0.25}});
  for (int k = 1; k <= 39; ++k) {
    const int p = 1025 - 25 * k;
    f.push_back({.param = 7, .ltype = 100, .level = p, .values = {100.0 + 500.0 * k}});
    f.push_back({.param = 11, .ltype = 100, .level = p, .values = {290.0 - 2.0 * k}});
    if (p == 50) {
      if (zero_top_winds) {
        f.push_back({.param = 33, .ltype = 100, .level = p, .values = {0.0}});
        f.push_back({.param = 34, .ltype = 100, .level = p, .values = {0.0}});
      }
      continue;  // no humidity there, nor (unless zero) winds
    }
    f.push_back({.param = 52, .ltype = 100, .level = p, .values = {60.0}});
    f.push_back({.param = 33, .ltype = 100, .level = p, .values = {12.0}});
    f.push_back({.param = 34, .ltype = 100, .level = p, .values = {-7.0}});
  }
  return f;
}

e2e::Child polar_run(bool zero_top_winds) {
  ecc::Grid g = claimed(ecc::Projection::polar);
  g.nx = 30;
  g.ny = 44;
  // Grid 104's first point and orientation on a fifth of its points per row:
  // the pole, near the top row of grid 104, lies in the middle row here.
  g.dx = g.dy = 453775;
  g.grid_number = 255;    // not grid 104's own size
  const std::string name = zero_top_winds ? "polar_top_zero_winds" : "polar_top_no_winds";
  const std::string grb = input_dir() + "/" + name + ".grb";
  EXPECT_EQ(ecc::make(grb, g, {}, polar_run_fields(zero_top_winds)), "");
  const std::string out = std::string(CLAIMED_WORK_DIR) + "/" + name;
  fs::remove_all(out);
  fs::create_directories(out);
  return e2e::run(VARNEK_EXE, out, grb + "\n" + out + "\n");
}

TEST(ClaimedGridWinds, LevelWithoutWindRecordsGetsTheSignsOfItsRotatedZeros) {
  if (!ecc::available()) GTEST_SKIP() << "ecCodes tools are not installed";
  const e2e::Child unread = polar_run(false), zero = polar_run(true);
  ASSERT_EQ(unread.status, 0) << unread.out << unread.err;
  ASSERT_EQ(zero.status, 0) << zero.out << zero.err;
  EXPECT_NE(unread.out.find(" RH data missing at level:  39,  50.\n Calling RH patch.\n"),
            std::string::npos);
  EXPECT_NE(unread.out.find("  AT LEVEL  50,  33\n  AT LEVEL  50,  34\n"), std::string::npos);

  const e2e::Records a = e2e::read_records(std::string(CLAIMED_WORK_DIR) +
                                           "/polar_top_no_winds/24061500000.OZVwrk");
  const e2e::Records b = e2e::read_records(std::string(CLAIMED_WORK_DIR) +
                                           "/polar_top_zero_winds/24061500000.OZVwrk");
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(b.error, "");
  ASSERT_EQ(a.data.size(), 7u);
  ASSERT_EQ(b.data.size(), 7u);
  const size_t nxny = 30 * 44, top = 38 * nxny;
  for (size_t rec : {1u, 2u}) {  // U, V
    const std::vector<float> u = e2e::as_floats(a.data[rec]), w = e2e::as_floats(b.data[rec]);
    ASSERT_EQ(u.size(), 39 * nxny);
    ASSERT_EQ(w.size(), u.size());
    EXPECT_EQ(u[top], -99999.0f) << rec;
    size_t negative_zeros = 0, differing = 0;
    for (size_t n = 0; n < u.size(); ++n) {
      if (n == top) continue;
      if (std::bit_cast<uint32_t>(u[n]) != std::bit_cast<uint32_t>(w[n])) ++differing;
      if (n > top && std::bit_cast<uint32_t>(u[n]) == 0x80000000u) ++negative_zeros;
    }
    EXPECT_EQ(differing, 0u) << "record " << rec;
    EXPECT_GT(negative_zeros, 0u) << "record " << rec << ": the grid turns some zeros to -0.0";
  }
  for (size_t rec : {0u, 3u, 4u, 5u, 6u}) EXPECT_EQ(a.data[rec], b.data[rec]) << rec;
}

}  // namespace
