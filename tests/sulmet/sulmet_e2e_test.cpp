// Whole-program runs of sulmet on GRIB1 files made by ecCodes in the
// institution's layout: 22 isobaric levels from 1020 hPa, the surface fields
// under their own parameter numbers on level type 1, pressures in hPa.
// Every input value comes from the formulas below, chosen so that simple
// packing holds them exactly; each written value is checked against them.
//
//   lambert  grid 212, 10 x 16 Lambert conformal, grid-relative winds, every
//            field present, 2024-03-01 12 UTC + 6 h (also the golden run)
//   polar    grid 255, 10 x 16 polar stereographic, earth-relative winds, a
//            grid length above 671088 m, 2000-02-29 00 UTC + 1234 h (time
//            range 10: P1 in two octets); no sea-level pressure (the first
//            surface read, so its dump has no point count yet), no surface
//            pressure and no 40-200 cm soil temperature record
//   stops    the lambert file without the 900 hPa height, without the 500 hPa
//            temperature, or no file at all: stops that leave older outputs of
//            the same names untouched
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_run.h"
#include "ecc_grib1.h"
#include "goff_gratch.h"
#include "record_file.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr float kMissing = -99999.0f;
constexpr int kNz = 22;
const std::vector<float> kLev = {1020, 1000, 950, 925, 900, 850, 800, 750, 700, 650, 600,
                                 550,  500,  450, 400, 350, 300, 250, 200, 150, 100, 50};
// Heights of levels 2..22 at point (0, 0); level 1 is derived per point.
const int kBaseZ[kNz] = {0,    111,  540,  762,   988,   1457,  1949,  2466,
                         3012, 3591, 4206, 4865,  5574,  6344,  7185,  8117,
                         9164, 10363, 11784, 13608, 16180, 20576};

// ---- what the input files hold (i, j from 0; k from 1) ---------------------

// Level 1 lies 166 or 172 m below level 2. With the 429 m of the layer above,
// 166 m makes the mean temperature of the upper layer exceed that of the
// lowest by more than 2.5 K (the 1020 hPa height is corrected); 172 m does not.
double z_in(int i, int j, int k) {
  if (k == 1) return z_in(i, j, 2) - ((i + j) % 2 == 0 ? 166 : 172);
  return kBaseZ[k - 1] + i + j;
}
double t_in(int i, int j, int k) { return 290.0 - (1020.0 - kLev[k - 1]) / 10.0 + (i + 2 * j) % 5; }
double rh_in(int i, int j, int k) { return 20 + (3 * i + 5 * j + 7 * k) % 70; }
double u_in(int i, int j, int k) { return -20 + (i + 2 * j + k) % 40; }
double v_in(int i, int j, int k) { return -10 + (2 * i + j + 3 * k) % 30; }

double pmsl_hpa(int i, int j) { return 1000.0 + 0.25 * ((i + 3 * j) % 40); }
double psfc_hpa(int i, int j) { return 950.0 + 0.5 * ((2 * i + j) % 30); }
double zsfc(int i, int j) { return (i * j) % 300; }
double st_upper(int i, int j) { return (i + j) % 5 == 0 ? 0.0 : 270.0 + (i + j) % 13; }  // 191
double st_lower(int, int j) { return 280.0 + j % 7; }                                     // 175
double sw_upper(int i, int j) { return 0.25 * ((i + j) % 4); }                             // 182
double sw_lower(int, int j) { return 0.5 * (j % 2); }                                      // 183

using PointFn = double (*)(int, int);
struct Sfc {
  int param;
  PointFn f;
};
const std::vector<Sfc> kSurface = {{136, pmsl_hpa}, {135, psfc_hpa}, {132, zsfc}, {191, st_upper},
                                   {175, st_lower}, {182, sw_upper}, {183, sw_lower}};

struct Case {
  ecc::Grid grid;
  ecc::Date date;
  std::set<int> omit_sfc;  // surface parameters left out of the file
  int omit_param = 0, omit_level = 0;  // one upper-air record left out (parameter, hPa)
  bool no_file = false;    // make no GRIB file at all
};

ecc::Grid lambert_grid() {
  ecc::Grid g;
  g.proj = ecc::Projection::lambert;
  g.nx = 10;
  g.ny = 16;
  g.la1 = 12190;
  g.lo1 = -133459;
  g.lov = -95000;
  g.dx = g.dy = 40635;
  g.latin1 = g.latin2 = 25000;
  g.res = 8;
  g.scan = 64;
  g.grid_number = 212;
  g.centre = 59;
  return g;
}

ecc::Grid polar_grid() {
  ecc::Grid g;
  g.proj = ecc::Projection::polar;
  g.nx = 10;
  g.ny = 16;
  g.la1 = -22500;
  g.lo1 = 300000;
  g.lov = 255000;
  g.dx = g.dy = 677777;
  g.res = 0;
  g.scan = 64;
  g.grid_number = 255;
  g.centre = 59;
  return g;
}

const Case kLambert{lambert_grid(), {20240301, 12, 6}, {}};
const Case kPolar{polar_grid(), {20000229, 0, 1234, 10}, {136, 135, 175}};

std::vector<double> plane_of(const ecc::Grid& g, auto&& f) {
  std::vector<double> v;
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) v.push_back(f(i, j));
  return v;
}

std::vector<ecc::Field> fields_of(const Case& c) {
  std::vector<ecc::Field> out;
  for (const Sfc& s : kSurface)
    if (!c.omit_sfc.count(s.param)) out.push_back({s.param, 1, 0, plane_of(c.grid, s.f), 16});
  for (int k = 1; k <= kNz; ++k) {
    const int p = static_cast<int>(kLev[k - 1]);
    auto at = [&](double (*f)(int, int, int)) {
      return plane_of(c.grid, [&](int i, int j) { return f(i, j, k); });
    };
    using UpperFn = double (*)(int, int, int);
    const std::pair<int, UpperFn> upper[] = {{7, z_in}, {11, t_in}, {52, rh_in}, {33, u_in}, {34, v_in}};
    for (auto [param, f] : upper)
      if (!(param == c.omit_param && p == c.omit_level)) out.push_back({param, 100, p, at(f), 16});
  }
  return out;
}

// ---- running and reading ---------------------------------------------------

struct Outcome {
  e2e::Child r;
  fs::path dir;  // the working directory; outputs in dir/out
  std::vector<std::string> lines;
};

// Makes the case's file as dir/in.grb and runs sulmet in dir with relative
// paths (so standard output does not depend on where the tests run).
// `before` runs after the output directory exists and before sulmet.
Outcome run_case(const Case& c, const std::string& name, void (*before)(const fs::path&) = nullptr) {
  Outcome run;
  // One directory per process: ctest may run the tests of this file at once.
  run.dir = fs::path(SULMET_WORK_DIR) / (name + "." + std::to_string(::getpid()));
  fs::remove_all(run.dir);
  fs::create_directories(run.dir / "out");
  if (!c.no_file) {
    const std::string err =
        ecc::make((run.dir / "in.grb").string(), c.grid, c.date, fields_of(c));
    EXPECT_EQ(err, "");
  }
  if (before) before(run.dir / "out");
  run.r = e2e::run(SULMET_EXE, run.dir.string(), "in.grb\nout\n");
  run.lines = e2e::lines_of(run.r.out);
  return run;
}

std::vector<uint8_t> slurp(const fs::path& p) {
  const std::string s = e2e::read_file(p.string());
  return {s.begin(), s.end()};
}

// The records of a little-endian sequential file; a bad frame fails the test.
std::vector<std::vector<uint8_t>> records_of(const fs::path& p) {
  e2e::Records r = e2e::read_records(p.string());
  EXPECT_EQ(r.error, "") << p;
  return std::move(r.data);
}

std::vector<float> reals(const std::vector<uint8_t>& rec) { return e2e::as_floats(rec); }
std::vector<int32_t> ints(const std::vector<uint8_t>& rec) { return e2e::as_ints(rec); }

std::set<std::string> names_in(const fs::path& dir) {
  const std::vector<std::string> v = e2e::files_in(dir.string());
  return {v.begin(), v.end()};
}

// Lines whose text (after the leading blank) begins with `head`.
std::vector<std::string> lines_with(const Outcome& run, const std::string& head) {
  std::vector<std::string> v;
  for (const std::string& l : run.lines)
    if (l.rfind(" " + head, 0) == 0) v.push_back(l.substr(1 + head.size()));
  return v;
}

double number_in(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

size_t index_of(const Outcome& run, const std::string& line) {
  return static_cast<size_t>(std::find(run.lines.begin(), run.lines.end(), line) -
                             run.lines.begin());
}

// Latitude and longitude (degrees) of every point of the file's first
// message, as ecCodes computes them.
std::vector<std::pair<double, double>> latlons(const fs::path& grib) {
  const std::string tmp = (grib.parent_path() / "latlon.txt").string();
  const std::string cmd = "grib_get_data -w count=1 '" + grib.string() + "' > '" + tmp + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(tmp);
  std::string header;
  std::getline(in, header);
  std::vector<std::pair<double, double>> v;
  for (double la, lo, val; in >> la >> lo >> val;) v.emplace_back(la, lo);
  return v;
}

// ---- the runs, made once --------------------------------------------------

class SulmetRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ecc::available()) return;
    lambert_ = new Outcome(run_case(kLambert, "lambert"));
    polar_ = new Outcome(run_case(kPolar, "polar"));
  }
  static void TearDownTestSuite() {
    for (const Outcome* run : {lambert_, polar_})
      if (run) fs::remove_all(run->dir);
    delete lambert_;
    delete polar_;
    lambert_ = polar_ = nullptr;
  }
  void SetUp() override {
    if (!ecc::available()) GTEST_SKIP() << "ecCodes tools or GRIB1 sample not installed";
  }
  static Outcome* lambert_;
  static Outcome* polar_;
};
Outcome* SulmetRun::lambert_ = nullptr;
Outcome* SulmetRun::polar_ = nullptr;

constexpr const char* kLambertModel = "240301120006.OZV212";
constexpr const char* kPolarModel = "000229001234.OZVwrk";

TEST_F(SulmetRun, EndsNormallyWithTheTwoNamedOutputsOnly) {
  for (const Outcome* run : {lambert_, polar_}) {
    EXPECT_EQ(run->r.status, 0) << run->r.err;
    EXPECT_EQ(run->r.err, "");
  }
  EXPECT_EQ(names_in(lambert_->dir / "out"),
            (std::set<std::string>{kLambertModel, "gdsinfo.OZV212"}));
  EXPECT_EQ(names_in(polar_->dir / "out"), (std::set<std::string>{kPolarModel, "gdsinfo.OZVwrk"}));
  EXPECT_EQ(lines_with(*lambert_, "OZV212 data ---> "),
            std::vector<std::string>{std::string("out/") + kLambertModel});
}

TEST_F(SulmetRun, ModelFileFramesSevenRecordsWith22Levels) {
  const size_t nxny = 160;
  for (const auto& path : {lambert_->dir / "out" / kLambertModel, polar_->dir / "out" / kPolarModel}) {
    const std::vector<uint8_t> bytes = slurp(path);
    ASSERT_GE(bytes.size(), 12u);
    const std::vector<uint8_t> rec1(bytes.begin(), bytes.begin() + 12);
    EXPECT_EQ(rec1, (std::vector<uint8_t>{4, 0, 0, 0, 0x16, 0, 0, 0, 4, 0, 0, 0}));
    const auto recs = records_of(path);
    ASSERT_EQ(recs.size(), 7u);
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(recs[r].size(), 4 * nxny * kNz) << "record " << r + 1;
    EXPECT_EQ(recs[5].size(), 88u);
    EXPECT_EQ(recs[6].size(), 48 * nxny);
    EXPECT_EQ(reals(recs[5]), kLev);
  }
}

TEST_F(SulmetRun, PressLinesComeBeforeTheReadsAndLevelLinesTopFirst) {
  const auto press = lines_with(*lambert_, "PRESS ");
  ASSERT_EQ(press.size(), 22u);
  for (int k = 0; k < kNz; ++k) EXPECT_EQ(number_in(press[k]), kLev[k]);
  const size_t calling = index_of(*lambert_, " calling read_degrib");
  ASSERT_LT(calling, lambert_->lines.size());
  EXPECT_LT(index_of(*lambert_, " PRESS  50."), calling);

  const auto level = lines_with(*lambert_, "LEVEL ");
  ASSERT_EQ(level.size(), 22u);
  for (int k = 0; k < kNz; ++k) EXPECT_EQ(number_in(level[k]), kLev[kNz - 1 - k]);
  EXPECT_TRUE(lines_with(*lambert_, "first GRIBGET, IRET1= ").empty());
  EXPECT_TRUE(lines_with(*lambert_, "LAND/SEA READ!!!!! ").empty());
  EXPECT_TRUE(lines_with(*lambert_, "jpds =").empty());
  EXPECT_TRUE(lines_with(*lambert_, "jgds =").empty());
}

TEST_F(SulmetRun, UpperAirFieldsAndTheCorrected1020HeightLevel) {
  const auto recs = records_of(lambert_->dir / "out" / kLambertModel);
  ASSERT_EQ(recs.size(), 7u);
  const std::vector<float> z = reals(recs[3]);
  const float r = std::bit_cast<float>(0x41EA0C00u);
  const float c12 = (kLev[0] - kLev[1]) / kLev[0] * r;
  const float c23 = (kLev[1] - kLev[2]) / kLev[1] * r;
  int corrected = 0, kept = 0;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 10; ++i) {
      const size_t n = static_cast<size_t>(i + 10 * j);
      for (int k = 2; k <= kNz; ++k)
        ASSERT_EQ(z[n + 160 * static_cast<size_t>(k - 1)], static_cast<float>(z_in(i, j, k)));
      const float z1 = static_cast<float>(z_in(i, j, 1)), z2 = static_cast<float>(z_in(i, j, 2)),
                  z3 = static_cast<float>(z_in(i, j, 3));
      const float t12 = (z2 - z1) / c12, t23 = (z3 - z2) / c23;
      float expect = z1;
      if (t23 - t12 > 2.5f) {
        float tmax = static_cast<float>(t_in(i, j, 1));
        for (int k = 2; k <= 4; ++k) tmax = std::max(tmax, static_cast<float>(t_in(i, j, k)));
        expect = z2 - tmax * c12;
        ++corrected;
      } else {
        ++kept;
      }
      EXPECT_EQ(z[n], expect) << "1020 hPa height at " << i << "," << j;
    }
  EXPECT_EQ(corrected, 80);
  EXPECT_EQ(kept, 80);
  const auto modified = lines_with(*lambert_, "modified Z1000 at ");
  ASSERT_EQ(modified.size(), 1u);
  EXPECT_EQ(number_in(modified[0]), 80.0);

  // Mixing ratio from the decoded temperature and humidity, in 64 bits.
  const std::vector<float> q = reals(recs[4]);
  for (int k = 1; k <= kNz; ++k)
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 10; ++i) {
        const double t = t_in(i, j, k);
        const double es = e2e::goff_gratch(std::trunc(100.0 * t + 1e-9) / 100.0);
        const double w = rh_in(i, j, k) * 0.00622 * es / (kLev[k - 1] - es);
        const float got = q[static_cast<size_t>(i + 10 * j + 160 * (k - 1))];
        EXPECT_NEAR(got, w, 1e-4 * w) << "mixing ratio at " << i << "," << j << "," << k;
      }
}

// The rotated winds keep their speed, and the angle between grid and earth
// axes is the cone constant times the longitude difference from the
// orientation meridian, from the point longitudes ecCodes reports.
TEST_F(SulmetRun, LambertWindsAreTurnedEarthRelative) {
  const auto recs = records_of(lambert_->dir / "out" / kLambertModel);
  ASSERT_EQ(recs.size(), 7u);
  const std::vector<float> u = reals(recs[1]), v = reals(recs[2]);
  const auto ll = latlons(lambert_->dir / "in.grb");
  ASSERT_EQ(ll.size(), 160u);
  const double pi = std::acos(-1.0), cone = std::sin(25.0 * pi / 180.0);
  int turned = 0;
  for (int k = 1; k <= kNz; ++k)
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 10; ++i) {
        const size_t n = static_cast<size_t>(i + 10 * j);
        double dlon = ll[n].second - (-95.0);
        dlon = std::remainder(dlon, 360.0);
        const double a = cone * dlon * pi / 180.0;
        const double ui = u_in(i, j, k), vi = v_in(i, j, k);
        const double ue = ui * std::cos(a) + vi * std::sin(a);
        const double ve = vi * std::cos(a) - ui * std::sin(a);
        const size_t at = n + 160 * static_cast<size_t>(k - 1);
        EXPECT_NEAR(u[at], ue, 2e-3) << i << "," << j << "," << k;
        EXPECT_NEAR(v[at], ve, 2e-3) << i << "," << j << "," << k;
        if (u[at] != static_cast<float>(ui)) ++turned;
      }
  EXPECT_GT(turned, 0);
}

TEST_F(SulmetRun, SurfacePlanesInTheInstitutionsLayout) {
  const auto recs = records_of(lambert_->dir / "out" / kLambertModel);
  ASSERT_EQ(recs.size(), 7u);
  const std::vector<float> s = reals(recs[6]);
  auto plane = [&](int p, int i, int j) { return s[static_cast<size_t>(i + 10 * j + 160 * (p - 1))]; };
  int zero_temp = 0, zero_wet = 0;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(plane(1, i, j), kMissing);
      EXPECT_EQ(plane(2, i, j), static_cast<float>(pmsl_hpa(i, j)) * 100.0f);
      EXPECT_EQ(plane(3, i, j), static_cast<float>(psfc_hpa(i, j)) * 100.0f);
      EXPECT_EQ(plane(4, i, j), static_cast<float>(zsfc(i, j)));
      for (int p : {5, 7}) EXPECT_EQ(plane(p, i, j), static_cast<float>(st_upper(i, j)));
      for (int p : {9, 11}) EXPECT_EQ(plane(p, i, j), static_cast<float>(st_lower(i, j)));
      for (int p : {6, 8}) EXPECT_EQ(plane(p, i, j), static_cast<float>(sw_upper(i, j)));
      for (int p : {10, 12}) EXPECT_EQ(plane(p, i, j), static_cast<float>(sw_lower(i, j)));
      zero_temp += plane(5, i, j) == 0.0f;
      zero_wet += plane(6, i, j) == 0.0f && plane(10, i, j) == 0.0f;
    }
  EXPECT_GT(zero_temp, 0);  // zeros are kept, not replaced by 273.15 / 0.14
  EXPECT_GT(zero_wet, 0);
  EXPECT_EQ(lines_with(*lambert_, "SURFACE DATA MISSING... "), std::vector<std::string>{" 1"});
  EXPECT_TRUE(lines_with(*lambert_, "filling soil").empty());
  // The pressure dumps show Pa.
  const auto pmsl = lines_with(*lambert_, "PMSL READ!!!!! ");
  ASSERT_EQ(pmsl.size(), 1u);
  const size_t at = index_of(*lambert_, " PMSL READ!!!!! ");
  ASSERT_LT(at + 1, lambert_->lines.size());
  EXPECT_GT(number_in(lambert_->lines[at + 1]), 90000.0);
  EXPECT_EQ(lines_with(*lambert_, "found soil temp over ").size(), 4u);
  EXPECT_EQ(lines_with(*lambert_, "found soil wet over ").size(), 4u);
}

TEST_F(SulmetRun, MissingSurfaceRecordsLeavePlanesMissingOrFilled) {
  const auto recs = records_of(polar_->dir / "out" / kPolarModel);
  ASSERT_EQ(recs.size(), 7u);
  const std::vector<float> s = reals(recs[6]);
  auto plane = [&](int p, int i, int j) { return s[static_cast<size_t>(i + 10 * j + 160 * (p - 1))]; };
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(plane(1, i, j), kMissing);
      EXPECT_EQ(plane(2, i, j), kMissing);  // no record: the missing value, not scaled
      EXPECT_EQ(plane(3, i, j), kMissing);
      EXPECT_EQ(plane(4, i, j), static_cast<float>(zsfc(i, j)));
      for (int p : {5, 7, 9, 11}) EXPECT_EQ(plane(p, i, j), static_cast<float>(st_upper(i, j)));
    }
  EXPECT_EQ(lines_with(*polar_, "SURFACE DATA MISSING... "),
            (std::vector<std::string>{" 1", " 2", " 3", " 9", " 11"}));
  // Before any read has delivered a field there is no point count: the two
  // pressure dumps show no value; the height dump shows the height plane.
  const size_t pmsl = index_of(*polar_, " PMSL READ!!!!! ");
  ASSERT_LT(pmsl + 5, polar_->lines.size());
  EXPECT_EQ(polar_->lines[pmsl + 1], " ");
  EXPECT_EQ(polar_->lines[pmsl + 2], " PSFC READ!!!!! ");
  EXPECT_EQ(polar_->lines[pmsl + 3], " ");
  EXPECT_EQ(polar_->lines[pmsl + 4], " ZSFC READ!!!!! ");
  EXPECT_EQ(number_in(polar_->lines[pmsl + 5]), zsfc(9, 7));
  EXPECT_EQ(lines_with(*polar_, "filling soil temp data...").size(), 2u);
  EXPECT_EQ(lines_with(*polar_, "found soil temp over ").size(), 2u);

  // Earth-relative winds pass unchanged.
  const std::vector<float> u = reals(recs[1]), v = reals(recs[2]);
  for (int k = 1; k <= kNz; ++k)
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 10; ++i) {
        const size_t at = static_cast<size_t>(i + 10 * j + 160 * (k - 1));
        ASSERT_EQ(u[at], static_cast<float>(u_in(i, j, k)));
        ASSERT_EQ(v[at], static_cast<float>(v_in(i, j, k)));
      }
}

// kgds as the 500 hPa temperature record delivers it, entries 4, 5, 7 and 8
// times 100 through a 32-bit real; Dx = 677777 m shows the rounding (the
// product 67777700 is not a 32-bit real; the nearest even one is 67777696).
TEST_F(SulmetRun, GdsinfoRecordCarriesTheRescaledEntries) {
  struct Expect {
    const Outcome* run;
    const char* file;
    std::map<int, int32_t> entries;
  };
  const std::vector<Expect> cases = {
      {lambert_, "gdsinfo.OZV212",
       {{1, 3}, {2, 10}, {3, 16}, {4, 1219000}, {5, -13345900}, {6, 8}, {7, -9500000},
        {8, 4063500}, {9, 40635}, {10, 0}, {11, 64}, {12, 25000}, {13, 25000}, {19, 0}, {20, 255}}},
      {polar_, "gdsinfo.OZVwrk",
       {{1, 5}, {2, 10}, {3, 16}, {4, -2250000}, {5, 30000000}, {6, 0}, {7, 25500000},
        {8, 67777696}, {9, 677777}, {10, 0}, {11, 64}, {19, 0}, {20, 255}}},
  };
  for (const Expect& c : cases) {
    const fs::path path = c.run->dir / "out" / c.file;
    const std::vector<uint8_t> bytes = slurp(path);
    ASSERT_EQ(bytes.size(), 808u);
    EXPECT_EQ(e2e::le32(&bytes[0]), 800);
    EXPECT_EQ(e2e::le32(&bytes[804]), 800);
    const auto recs = records_of(path);
    ASSERT_EQ(recs.size(), 1u);
    const std::vector<int32_t> kgds = ints(recs[0]);
    for (const auto& [n, want] : c.entries) EXPECT_EQ(kgds[n - 1], want) << c.file << " entry " << n;
  }
  EXPECT_NE(67777696, 677777 * 100);

  // The "writing kgds " line shows the scaled entries.
  const auto w = lines_with(*polar_, "writing kgds ");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_NE(w[0].find("67777696"), std::string::npos) << w[0];
  EXPECT_NE(w[0].find("-2250000"), std::string::npos) << w[0];
}

// ---- the stops ---------------------------------------------------------------

void old_outputs(const fs::path& out) {
  std::ofstream(out / kLambertModel, std::ios::binary) << "older model file";
  std::ofstream(out / "gdsinfo.OZV212", std::ios::binary) << "older gdsinfo";
}

struct StopCase {
  const char* name;
  Case c;
  const char* last_line;  // the message line before the stop
  int status = 1;
  std::string err = " STOP 1\n";
};

Case without(int param, int level) {
  Case c = kLambert;
  c.omit_param = param;
  c.omit_level = level;
  return c;
}

Case no_file() {
  Case c = kLambert;
  c.no_file = true;
  return c;
}

// A stop on bad data ends with " STOP 1" and status 1, a GRIB file that
// cannot be opened as an input failure (status 2, the cause on standard
// error); either writes nothing and leaves older outputs of the same names as
// they were.
TEST(SulmetStop, StopsLeaveOlderOutputsUntouched) {
  if (!ecc::available()) GTEST_SKIP() << "ecCodes tools or GRIB1 sample not installed";
  const StopCase cases[] = {
      {"height", without(7, 900), " Height data missing at level:  900."},
      {"t500", without(11, 500), " the GRIB file holds no 500 hPa temperature record"},
      {"nofile", no_file(), " Error opening unit=11, file name = in.grb iostat = ", 2,
       "I/O failure on 'in.grb': cannot open: No such file or directory\n"},
  };
  for (const StopCase& sc : cases) {
    SCOPED_TRACE(sc.name);
    const Outcome run = run_case(sc.c, std::string("stop-") + sc.name, old_outputs);
    EXPECT_EQ(run.r.status, sc.status);
    EXPECT_EQ(run.r.err, sc.err);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back().rfind(sc.last_line, 0), 0u) << run.lines.back();
    EXPECT_EQ(names_in(run.dir / "out"), (std::set<std::string>{kLambertModel, "gdsinfo.OZV212"}));
    const auto model = slurp(run.dir / "out" / kLambertModel);
    EXPECT_EQ(std::string(model.begin(), model.end()), "older model file");
    const auto gds = slurp(run.dir / "out" / "gdsinfo.OZV212");
    EXPECT_EQ(std::string(gds.begin(), gds.end()), "older gdsinfo");
    EXPECT_EQ(fs::exists(run.dir / "in.grb"), !sc.c.no_file);  // the open creates no file
    fs::remove_all(run.dir);
  }
}

// ecCodes' edition 2 form of a file of temperatures (on a latitude/longitude
// grid: ecCodes cannot give the Lambert grid's negative LoV in edition 2): a
// stop whose line says that the file holds edition 2 messages only.
TEST(SulmetStop, EditionTwoFileStopsWithALineThatSaysSo) {
  if (!ecc::available()) GTEST_SKIP() << "ecCodes tools or GRIB1 sample not installed";
  const fs::path dir = fs::path(SULMET_WORK_DIR) / ("edition2." + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  ecc::Grid g{.nx = 10, .ny = 16, .la1 = 50000, .lo1 = 0, .la2 = 35000, .lo2 = 9000, .di = 1000,
              .dj = 1000, .centre = 59};
  std::vector<ecc::Field> temperatures;
  for (float p : kLev) temperatures.push_back({11, 100, static_cast<int>(p), {250.0}, 0});
  ASSERT_EQ(ecc::make((dir / "in1.grb").string(), g, kLambert.date, temperatures), "");
  ASSERT_EQ(ecc::to_edition2((dir / "in1.grb").string(), (dir / "in.grb").string()), "");
  const e2e::Child r = e2e::run(SULMET_EXE, dir.string(), "in.grb\nout\n");
  const std::vector<std::string> lines = e2e::lines_of(r.out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " STOP 1\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " the GRIB file holds 22 GRIB edition 2 messages and no edition 1 "
                          "message; only GRIB edition 1 is read");
  EXPECT_TRUE(names_in(dir / "out").empty());
  fs::remove_all(dir);
}

// ---- golden standard output -----------------------------------------------

// Every line of the lambert run, kept as a fixture. SULMET_UPDATE_GOLDEN=1
// rewrites the fixture from the current program (review the diff).
TEST_F(SulmetRun, StandardOutputMatchesTheGoldenRun) {
  const fs::path golden = fs::path(SULMET_GOLDEN_DIR) / "lambert212.stdout";
  if (const char* u = std::getenv("SULMET_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::ofstream(golden, std::ios::binary) << lambert_->r.out;
  }
  const std::vector<uint8_t> want = slurp(golden);
  ASSERT_FALSE(want.empty()) << "missing fixture " << golden;
  const std::vector<std::string> expect = e2e::lines_of(std::string(want.begin(), want.end()));
  ASSERT_EQ(lambert_->lines.size(), expect.size());
  for (size_t n = 0; n < expect.size(); ++n) EXPECT_EQ(lambert_->lines[n], expect[n]) << "line " << n + 1;
}

}  // namespace
