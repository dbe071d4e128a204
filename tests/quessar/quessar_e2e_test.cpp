// Whole-program runs of quessar on input files written by the test: the
// description file in each of its layouts, the date file and the big-endian
// global field file. Every output value is checked against what the inputs
// were made to hold (global_value), the mixing ratio against an independent
// Goff-Gratch computation, the framing by a reader of our own; the runs that
// must fail leave no output and older outputs untouched.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "child_run.h"
#include "global_case.h"
#include "goff_gratch.h"
#include "record_file.h"
#include "test_files.h"

namespace fs = std::filesystem;
using e2e::GlobalCase;
using e2e::GlobalRec;

namespace {

constexpr float kMissing = -99999.0f;
constexpr float kUndefined = 9.999e20f;

// A run in its own directory: the inputs in it, the global field file as
// glb/f024 (so the model input and slice files go to glb/), the gdsinfo
// directory out/.
struct QRun {
  e2e::Child c;
  std::string dir;
  std::vector<std::string> before;  // every file and directory just before the run
  std::string model() const { return dir + "/glb/f024.OZVwrk"; }
  std::string slice() const { return dir + "/glb/f024.OZVwrk2"; }
  std::string gds() const { return dir + "/out/gdsinfo.OZVwrk"; }
  std::vector<std::string> lines() const { return e2e::lines_of(c.out); }
};

const char* kInput = "glb/f024\nout\n";

// The names under dir (relative), leaving out the child runner's streams.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (rel[0] != '.') v.push_back(rel);
  }
  std::sort(v.begin(), v.end());
  return v;
}

std::string fresh_dir(const std::string& name) {
  const std::string dir = std::string(QUESSAR_WORK_DIR) + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir + "/glb");
  fs::create_directories(dir + "/out");
  return dir;
}

// prepare runs after the case is written (to damage or remove an input).
QRun run_case(const std::string& name, const GlobalCase& g, const std::string& input = kInput,
             const std::function<void(const std::string& dir)>& prepare = {}) {
  QRun r;
  r.dir = fresh_dir(name);
  e2e::write_global_case(g, r.dir, r.dir + "/glb/f024");
  if (prepare) prepare(r.dir);
  r.before = tree(r.dir);
  r.c = e2e::run(QUESSAR_EXE, r.dir, input);
  return r;
}

// ---- what the outputs must hold ---------------------------------------------

size_t at(const GlobalCase& g, int i, int j, int k) {
  return static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * g.nx +
         static_cast<size_t>(k - 1) * g.nx * g.ny;
}

float upper_air(const GlobalCase& g, GlobalRec kind, int i, int j, int k) {
  const float v = g.value(kind, k, i, j);
  return v == kUndefined ? kMissing : v;
}

// Surface plane p as written: plane 1 missing; undefined values 0.0; soil
// planes 7 to 10 copies of the layers read, zeros replaced.
float sfc_out(const GlobalCase& g, int p, int i, int j) {
  auto in = [&](GlobalRec kind) {
    const float v = g.value(kind, 1, i, j);
    return v == kUndefined ? 0.0f : v;
  };
  auto soil = [&](GlobalRec kind, bool moisture) {
    const float v = in(kind);
    return v == 0.0f ? (moisture ? 0.14f : 273.15f) : v;
  };
  switch (p) {
    case 1: return kMissing;
    case 2: return in(GlobalRec::mslp);
    case 3: return in(GlobalRec::sfc_pressure);
    case 4: return in(GlobalRec::sfc_height);
    case 5: case 7: return soil(GlobalRec::soil_t_top, false);
    case 6: case 8: return soil(GlobalRec::soil_m_top, true);
    case 9: case 11: return soil(GlobalRec::soil_t_bottom, false);
    default: return soil(GlobalRec::soil_m_bottom, true);  // 10, 12
  }
}

// Counts the points of an nx x ny x n field where got differs (in bits) from
// want(i, j, k).
int differing(const GlobalCase& g, const std::vector<float>& got, int n,
              const std::function<float(int, int, int)>& want) {
  if (got.size() != static_cast<size_t>(g.nx) * g.ny * n) return -1;
  int bad = 0;
  for (int k = 1; k <= n; ++k)
    for (int j = 1; j <= g.ny; ++j)
      for (int i = 1; i <= g.nx; ++i)
        bad += std::bit_cast<uint32_t>(got[at(g, i, j, k)]) !=
               std::bit_cast<uint32_t>(want(i, j, k));
  return bad;
}

// The relative humidity the mixing ratio of level k is made from: the top
// five levels are repaired from level nz-5.
float rh_used(const GlobalCase& g, int i, int j, int k) {
  return g.value(GlobalRec::rh, std::min(k, g.nz - 5), i, j);
}

// Worst error of the mixing ratio against double-precision Goff-Gratch at
// the table's temperature (hundredths of a kelvin, truncated), relative to
// what the 32-bit table allows (its error grows by p / |p - es|).
double mixing_ratio_error(const GlobalCase& g, const std::vector<float>& q) {
  const std::vector<float> plev = e2e::levels_of(g);
  double worst = 0;
  for (int k = 1; k <= g.nz; ++k) {
    const double p = plev[static_cast<size_t>(k - 1)];
    for (int j = 1; j <= g.ny; ++j)
      for (int i = 1; i <= g.nx; ++i) {
        const float t = g.value(GlobalRec::t, k, i, j);
        const double tt = std::trunc(static_cast<double>(100.0f * t)) / 100.0;
        const double es = e2e::goff_gratch(tt);
        const double want = rh_used(g, i, j, k) * 0.00622 * es / (p - es);
        const double got = q[at(g, i, j, k)];
        if (want == 0) {
          if (got != 0) return 1e9;
          continue;
        }
        const double allowed = 1e-5 * p / std::fabs(p - es) + 1e-6;
        worst = std::max(worst, std::fabs(got - want) / std::fabs(want) / allowed);
      }
  }
  return worst;
}

struct Outputs {
  e2e::Records model, slice, gds;
};

Outputs outputs_of(const QRun& r) {
  return {e2e::read_records(r.model()), e2e::read_records(r.slice()), e2e::read_records(r.gds())};
}

std::vector<int32_t> kgds_of(const GlobalCase& g) {
  std::vector<int32_t> k(200, 0);
  k[0] = g.grid[0];
  k[1] = g.nx;
  k[2] = g.ny;
  k[3] = -g.grid[1];
  k[4] = g.grid[2];
  k[5] = 128;
  k[6] = -g.grid[3];
  k[7] = g.grid[4];
  k[8] = g.grid[5];
  k[9] = g.grid[6];
  k[10] = 64;
  k[19] = 255;
  return k;
}

// Every output of a normal run, value by value.
void check_outputs(const GlobalCase& g, const QRun& r) {
  ASSERT_EQ(r.c.status, 0) << r.c.err;
  EXPECT_EQ(r.c.err, "");
  const Outputs o = outputs_of(r);
  ASSERT_EQ(o.model.error, "");
  ASSERT_EQ(o.slice.error, "");
  ASSERT_EQ(o.gds.error, "");

  // Model input file: 7 records of the sizes the format fixes.
  ASSERT_EQ(o.model.data.size(), 7u);
  const size_t field = static_cast<size_t>(g.nx) * g.ny * g.nz;
  const size_t plane = static_cast<size_t>(g.nx) * g.ny;
  EXPECT_EQ(e2e::as_ints(o.model.data[0]), std::vector<int32_t>{g.nz});
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(o.model.data[n].size(), 4 * field) << "record " << n + 1;
  EXPECT_EQ(e2e::as_floats(o.model.data[5]), e2e::levels_of(g));
  EXPECT_EQ(o.model.data[6].size(), 48 * plane);

  auto up = [&](GlobalRec kind) {
    return [&g, kind](int i, int j, int k) { return upper_air(g, kind, i, j, k); };
  };
  EXPECT_EQ(differing(g, e2e::as_floats(o.model.data[1]), g.nz, up(GlobalRec::u)), 0) << "U";
  EXPECT_EQ(differing(g, e2e::as_floats(o.model.data[2]), g.nz, up(GlobalRec::v)), 0) << "V";
  EXPECT_EQ(differing(g, e2e::as_floats(o.model.data[3]), g.nz, up(GlobalRec::z)), 0) << "Z";
  EXPECT_LT(mixing_ratio_error(g, e2e::as_floats(o.model.data[4])), 1.0);
  EXPECT_EQ(differing(g, e2e::as_floats(o.model.data[6]), 12,
                      [&](int i, int j, int p) { return sfc_out(g, p, i, j); }),
            0)
      << "sfc";

  // Slice file: one record per level of U, V, Z, mixing ratio, then the 12
  // planes, each the same bytes as in the model input file.
  ASSERT_EQ(o.slice.data.size(), static_cast<size_t>(4 * g.nz + 12));
  for (size_t n = 0; n < o.slice.data.size(); ++n) {
    const size_t rec = n < static_cast<size_t>(4 * g.nz) ? 1 + n / g.nz : 6;
    const size_t first = n < static_cast<size_t>(4 * g.nz) ? (n % g.nz) * plane * 4
                                                           : (n - 4 * g.nz) * plane * 4;
    const auto& m = o.model.data[rec];
    ASSERT_EQ(o.slice.data[n].size(), 4 * plane) << "slice record " << n + 1;
    EXPECT_TRUE(std::equal(o.slice.data[n].begin(), o.slice.data[n].end(), m.begin() + first))
        << "slice record " << n + 1;
  }

  // gdsinfo file: one record of 200 integers.
  ASSERT_EQ(o.gds.data.size(), 1u);
  EXPECT_EQ(e2e::as_ints(o.gds.data[0]), kgds_of(g));
}

// ---- normal runs --------------------------------------------------------------

TEST(QuessarRun, SmallGridEveryOutputValue) {
  const GlobalCase g;
  const QRun r = run_case("small", g);
  check_outputs(g, r);
  EXPECT_EQ(e2e::read_file(r.model()).size(),
            7 * 8 + 4 + 4 * (4 * 6 * 5 * 8) + 4 * 8 + 48 * 6 * 5);
  EXPECT_EQ(e2e::read_file(r.gds()).size(), 808u);
  EXPECT_EQ(e2e::files_in(r.dir + "/glb"),
            (std::vector<std::string>{"f024", "f024.OZVwrk", "f024.OZVwrk2"}));
  EXPECT_EQ(e2e::files_in(r.dir + "/out"), std::vector<std::string>{"gdsinfo.OZVwrk"});
}

// The 1-degree global case: 360 x 181 points, 26 levels; humidity records for
// levels 1 to 21, the repair fills 22 to 26 from 21.
class QuessarOneDegree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_ = new GlobalCase;
    g_->nx = 360;
    g_->ny = 181;
    g_->nz = 26;
    // ctest runs every test of the suite in a process of its own, in parallel.
    r_ = new QRun(run_case("one_degree_" + std::to_string(::getpid()), *g_));
  }
  static void TearDownTestSuite() {
    fs::remove_all(r_->dir);
    delete g_;
    delete r_;
  }
  static GlobalCase* g_;
  static QRun* r_;
};
GlobalCase* QuessarOneDegree::g_ = nullptr;
QRun* QuessarOneDegree::r_ = nullptr;

TEST_F(QuessarOneDegree, EveryOutputValue) {
  check_outputs(*g_, *r_);
  const Outputs o = outputs_of(*r_);
  EXPECT_EQ(o.slice.data.size(), 116u);
  EXPECT_EQ(o.model.data.size(), 7u);
}

TEST_F(QuessarOneDegree, KgdsOfTheExampleGrid) {
  const Outputs o = outputs_of(*r_);
  ASSERT_EQ(o.gds.data.size(), 1u);
  const std::vector<int32_t> k = e2e::as_ints(o.gds.data[0]);
  ASSERT_EQ(k.size(), 200u);
  EXPECT_EQ(std::vector<int32_t>(k.begin(), k.begin() + 11),
            (std::vector<int32_t>{0, 360, 181, -90000, 0, 128, 90000, 359000, 1000, 1000, 64}));
  EXPECT_EQ(k[19], 255);
  const auto lines = r_->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      " writing kgds  0,  360,  181,  -90000,  0,  128,  90000,  359000,  "
                      "2*1000,  64,  3*0"),
            lines.end());
}

TEST_F(QuessarOneDegree, HumidityRepairAndCentreLines) {
  const auto lines = r_->lines();
  auto from = std::find(lines.begin(), lines.end(), " RH data missing at level:  70.");
  ASSERT_NE(from, lines.end()) << r_->c.out;
  // One report, one repair: levels 22 to 26 from level 21 (100 hPa).
  const std::vector<std::string> repair = {
      " RH data missing at level:  70.", " Calling RH patch.",
      " checking RH at lev=  20.",       " checking RH at lev=  30.",
      " checking RH at lev=  50.",       " checking RH at lev=  70.",
      " checking RH at lev=  100.",      " Copying 100  mb to 70  mb.",
      " Copying 70  mb to 50  mb.",      " Copying 50  mb to 30  mb.",
      " Copying 30  mb to 20  mb.",      " Copying 20  mb to 10  mb.",
      " going to use nsfcfld=  12"};
  ASSERT_LE(repair.size(), static_cast<size_t>(lines.end() - from));
  EXPECT_EQ(std::vector<std::string>(from, from + static_cast<ptrdiff_t>(repair.size())), repair);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("RH data missing") != l.npos; }),
            1);

  // Centre values at (180, 90) and (270, 135); plane 1 is missing in both.
  auto head = std::find(lines.begin(), lines.end(),
                        " writing these sfc values to the OZVwrk  file...");
  ASSERT_EQ(lines.end() - head, 25);
  for (int n = 0; n < 24; ++n) {
    const int p = n % 12 + 1;
    const int i = n < 12 ? 180 : 270, j = n < 12 ? 90 : 135;
    const std::string& l = head[1 + n];
    const std::string prefix = " field, value  " + std::to_string(p) + ",  ";
    ASSERT_EQ(l.compare(0, prefix.size(), prefix), 0) << l;
    if (p == 1)
      EXPECT_EQ(l.substr(prefix.size()), "-99999.");
    else
      EXPECT_EQ(std::stof(l.substr(prefix.size())), sfc_out(*g_, p, i, j)) << l;
  }
}

// The layouts the description file may have: every one gives the same
// outputs; only the name lines differ.
struct Layout {
  const char* label;
  bool three_lines, trailing;
  const char* name_line;
  std::vector<std::string> name_lines;  // the length line, the name line, the MODELO line
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.label; }

class QuessarLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(QuessarLayout, SameOutputsAndItsNameLines) {
  const Layout& l = GetParam();
  GlobalCase g;
  g.dims_on_three_lines = l.three_lines;
  g.trailing_values = l.trailing;
  g.name_line = l.name_line;
  const QRun r = run_case(std::string("layout_") + l.label, g);
  check_outputs(g, r);
  const auto lines = r.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], " using hardwired stuff!  6,  5,  8");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 5), l.name_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, QuessarLayout,
    ::testing::Values(
        Layout{"one_line", false, false, "GLOBAL MODEL X", {" 6", " GLOBAL", " MODELO UTILIZADO=GLOBAL"}},
        Layout{"three_lines", true, false, "GLOBAL MODEL X", {" 6", " GLOBAL", " MODELO UTILIZADO=GLOBAL"}},
        Layout{"trailing_values", false, true, "GLOBAL MODEL X",
               {" 6", " GLOBAL", " MODELO UTILIZADO=GLOBAL"}},
        Layout{"three_lines_trailing", true, true, "GFS", {" 3", " GFS", " MODELO UTILIZADO=GFS"}},
        Layout{"fifteen_characters", false, false, "ABCDEFGHIJKLMNOPQ",
               {" -1", " ", " MODELO UTILIZADO="}},
        Layout{"empty_name", false, false, "", {" 0", " ", " MODELO UTILIZADO="}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(QuessarRun, ValuesPastTheGridInARecordAreIgnored) {
  GlobalCase g;
  g.extra_values = 3;
  check_outputs(g, run_case("extra_values", g));
}

// The undefined value 9.999e20: missing in upper-air fields, 0.0 in surface
// planes (so 273.15 and 0.14 in soil planes), and a land field of any
// content gives a missing plane 1.
TEST(QuessarRun, UndefinedValuesAreMappedByKindOfField) {
  GlobalCase g;
  g.value = [](GlobalRec kind, int k, int i, int j) {
    const bool hole = (i + j + k) % 4 == 0 && !(i == 1 && j == 1);  // first points stay defined
    switch (kind) {
      case GlobalRec::u: case GlobalRec::v: case GlobalRec::z: case GlobalRec::rh:
        if (hole) return kUndefined;
        break;
      case GlobalRec::land: return kUndefined;
      case GlobalRec::mslp: case GlobalRec::sfc_height: case GlobalRec::soil_t_top:
      case GlobalRec::soil_m_bottom:
        if ((i + 2 * j) % 3 == 0) return kUndefined;
        break;
      default: break;
    }
    return e2e::global_value(kind, k, i, j);
  };
  const QRun r = run_case("undefined", g);
  ASSERT_EQ(r.c.status, 0) << r.c.err;
  const Outputs o = outputs_of(r);
  ASSERT_EQ(o.model.data.size(), 7u);
  auto up = [&](GlobalRec kind) {
    return [&g, kind](int i, int j, int k) { return upper_air(g, kind, i, j, k); };
  };
  EXPECT_EQ(differing(g, e2e::as_floats(o.model.data[1]), g.nz, up(GlobalRec::u)), 0);
  EXPECT_EQ(differing(g, e2e::as_floats(o.model.data[3]), g.nz, up(GlobalRec::z)), 0);
  EXPECT_EQ(differing(g, e2e::as_floats(o.model.data[6]), 12,
                      [&](int i, int j, int p) { return sfc_out(g, p, i, j); }),
            0);
  // Spot checks at points the value function made undefined: (1, 2) of level
  // 1 in the upper-air fields, (1, 1) in the surface planes.
  EXPECT_EQ(e2e::as_floats(o.model.data[1])[at(g, 1, 2, 1)], kMissing);
  EXPECT_EQ(e2e::as_floats(o.model.data[3])[at(g, 1, 2, 1)], kMissing);
  const std::vector<float> sfc = e2e::as_floats(o.model.data[6]);
  EXPECT_EQ(sfc[at(g, 1, 1, 2)], 0.0f);
  EXPECT_EQ(sfc[at(g, 1, 1, 4)], 0.0f);
  EXPECT_EQ(sfc[at(g, 1, 1, 5)], 273.15f);
  EXPECT_EQ(sfc[at(g, 1, 1, 12)], 0.14f);
  for (int i = 1; i <= g.nx; ++i) EXPECT_EQ(sfc[at(g, i, g.ny, 1)], kMissing);
}

// ---- runs that stop or fail --------------------------------------------------

// After a run that planted older outputs (plant_older): they are
// byte-identical and nothing was added or removed.
void expect_nothing_written(const QRun& r) {
  EXPECT_EQ(e2e::read_file(r.model()), "older model input file");
  EXPECT_EQ(e2e::read_file(r.slice()), "older slice file");
  EXPECT_EQ(e2e::read_file(r.gds()), "older gdsinfo file");
  EXPECT_EQ(tree(r.dir), r.before);
}

void plant_older(const std::string& dir) {
  std::ofstream(dir + "/glb/f024.OZVwrk") << "older model input file";
  std::ofstream(dir + "/glb/f024.OZVwrk2") << "older slice file";
  std::ofstream(dir + "/out/gdsinfo.OZVwrk") << "older gdsinfo file";
}

struct StopCase {
  const char* label;
  std::function<void(GlobalCase&)> make;
  std::string last_line;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

class QuessarStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(QuessarStop, PrintsItsLineStopsAndWritesNothing) {
  const StopCase& s = GetParam();
  GlobalCase g;
  s.make(g);
  const QRun r = run_case(std::string("stop_") + s.label, g, kInput, plant_older);
  EXPECT_EQ(r.c.status, 1);
  EXPECT_EQ(r.c.err, " STOP 1\n");
  const auto lines = r.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), s.last_line);
  expect_nothing_written(r);
}

e2e::ValueFn undefined_first_point(GlobalRec which, int level) {
  return [which, level](GlobalRec kind, int k, int i, int j) {
    if (kind == which && k == level && i == 1 && j == 1) return kUndefined;
    return e2e::global_value(kind, k, i, j);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Fields, QuessarStop,
    ::testing::Values(
        StopCase{"five_levels", [](GlobalCase& g) { g.nz = 5; }, " RH patch did not work."},
        StopCase{"one_level", [](GlobalCase& g) { g.nz = 1; }, " RH patch did not work."},
        StopCase{"temperature",
                 [](GlobalCase& g) { g.value = undefined_first_point(GlobalRec::t, 3); },
                 " Temperature data missing at level:  717."},
        StopCase{"height", [](GlobalCase& g) { g.value = undefined_first_point(GlobalRec::z, 1); },
                 " Height data missing at level:  1000."},
        StopCase{"u_wind", [](GlobalCase& g) { g.value = undefined_first_point(GlobalRec::u, 8); },
                 " U-wind data missing at level:  10."},
        StopCase{"v_wind", [](GlobalCase& g) { g.value = undefined_first_point(GlobalRec::v, 2); },
                 " V-wind data missing at level:  859."},
        StopCase{"humidity_gap",
                 [](GlobalCase& g) { g.value = undefined_first_point(GlobalRec::rh, 2); },
                 " RH patch did not work."}),
    [](const auto& info) { return std::string(info.param.label); });

// Input failures: exit 2, one message naming the file and the cause, nothing
// written.
struct FailCase {
  const char* label;
  std::function<void(GlobalCase&)> make;  // the case
  std::function<void(const std::string& dir)> damage;  // after it is written
  std::string input;
  std::string message;  // the one line on standard error
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

class QuessarInputFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(QuessarInputFailure, ExitsTwoWithOneMessageAndWritesNothing) {
  const FailCase& f = GetParam();
  GlobalCase g;
  if (f.make) f.make(g);
  const QRun r = run_case(std::string("fail_") + f.label, g, f.input.empty() ? kInput : f.input,
                         [&](const std::string& dir) {
                           if (f.damage) f.damage(dir);
                           plant_older(dir);
                         });
  EXPECT_EQ(r.c.status, 2) << r.c.out;
  EXPECT_EQ(r.c.err, f.message + "\n");
  expect_nothing_written(r);
}

void rewrite(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string description_with(const GlobalCase& g, const std::string& from, const std::string& to) {
  std::string d = e2e::description_text(g);
  const size_t at = d.find(from);
  return at == std::string::npos ? d : d.replace(at, from.size(), to);
}

std::function<void(const std::string&)> description(const std::string& from,
                                                     const std::string& to) {
  return [from, to](const std::string& dir) {
    rewrite(dir + "/InputModelInf.txt", description_with(GlobalCase{}, from, to));
  };
}

std::function<void(const std::string&)> cut_global_file(size_t keep) {
  return [keep](const std::string& dir) {
    const std::string path = dir + "/glb/f024";
    fs::resize_file(path, keep);
  };
}

constexpr size_t kRecord = 4 * 6 * 5 + 8;  // one record of the default case
const std::string kDesc = "I/O failure on './InputModelInf.txt': ";
const std::string kGlb = "I/O failure on 'glb/f024': ";
const std::string kStdin = "I/O failure on 'standard input': ";
const std::string kEmptyDir =
    "bad parameter line (gdsinfo directory): empty directory name (the line is empty or begins "
    "with a blank; write / for the root directory)";

std::vector<FailCase> fail_cases() {
  const std::string long_path(247, 'p');
  const std::string long_dir(240, 'd');
  return {
      {"no_description", {}, [](const std::string& d) { fs::remove(d + "/InputModelInf.txt"); }, "",
       kDesc + "cannot open: No such file or directory"},
      {"description_is_a_directory", {},
       [](const std::string& d) {
         fs::remove(d + "/InputModelInf.txt");
         fs::create_directory(d + "/InputModelInf.txt");
       },
       "", kDesc + "read failed: Is a directory"},
      {"bad_integer", {}, description("6 5 8", "6 5.5 8"), "", kDesc + "bad integer '5.5' in line 2"},
      {"bad_grid_integer", {}, description("359000", "359000x"), "",
       kDesc + "bad integer '359000x' in line 7"},
      {"bad_level", {}, description("717\n", "hPa\n"), "", kDesc + "bad real 'hPa' in line 12"},
      {"too_few_levels", {},
       [](const std::string& d) {
         std::string t = e2e::description_text(GlobalCase{});
         rewrite(d + "/InputModelInf.txt", t.substr(0, t.rfind("10\n")));
       },
       "", kDesc + "end of file"},
      {"name_only", {}, [](const std::string& d) { rewrite(d + "/InputModelInf.txt", "GLOBAL\n"); },
       "", kDesc + "end of file"},
      {"empty_description", {}, [](const std::string& d) { rewrite(d + "/InputModelInf.txt", ""); },
       "", kDesc + "end of file"},
      {"nx_one", {}, description("6 5 8", "1 5 8"), "",
       kDesc + "nx, ny, nz = 1, 5, 8: nx and ny must be at least 2"},
      {"ny_zero", {}, description("6 5 8", "6 0 8"), "",
       kDesc + "nx, ny, nz = 6, 0, 8: nx and ny must be at least 2"},
      {"nx_negative", {}, description("6 5 8", "-6 5 8"), "",
       kDesc + "nx, ny, nz = -6, 5, 8: nx and ny must be at least 2"},
      {"nz_zero", {}, description("6 5 8", "6 5 0"), "",
       kDesc + "nx, ny, nz = 6, 5, 0: nz must be at least 1"},
      {"grid_too_large", {}, description("6 5 8", "100000 100000 26"), "",
       kDesc + "nx, ny, nz = 100000, 100000, 26: a field of this grid does not fit one record"},
      {"field_of_two_gigabytes", {}, description("6 5 8", "46341 46341 1"), "",
       kDesc + "nx, ny, nz = 46341, 46341, 1: a field of this grid does not fit one record"},
      {"no_date_file", {}, [](const std::string& d) { fs::remove(d + "/adate.txt"); }, "",
       "I/O failure on './adate.txt': cannot open: No such file or directory"},
      {"empty_date_file", {}, [](const std::string& d) { rewrite(d + "/adate.txt", "\n\n"); }, "",
       "I/O failure on './adate.txt': end of file"},
      {"date_file_without_token", {}, [](const std::string& d) { rewrite(d + "/adate.txt", ",\n"); },
       "", "I/O failure on './adate.txt': holds no date token"},
      {"no_global_file", {}, [](const std::string& d) { fs::remove(d + "/glb/f024"); }, "",
       kGlb + "cannot open: No such file or directory"},
      {"global_file_is_a_directory", {},
       [](const std::string& d) {
         fs::remove(d + "/glb/f024");
         fs::create_directory(d + "/glb/f024");
       },
       "", kGlb + "cannot open: Is a directory"},
      {"global_file_one_record_short", {}, cut_global_file(55 * kRecord), "",
       kGlb + "ends early: 7040 bytes, the 56 records of a 6 x 5 x 8 grid need at least 7168"},
      {"global_file_cut_in_a_record", {}, cut_global_file(10 * kRecord + 17), "",
       kGlb + "ends early: 1297 bytes, the 56 records of a 6 x 5 x 8 grid need at least 7168"},
      {"global_file_empty", {}, cut_global_file(0), "",
       kGlb + "ends early: 0 bytes, the 56 records of a 6 x 5 x 8 grid need at least 7168"},
      {"record_shorter_than_the_grid",
       [](GlobalCase& g) { g.nx = 5; },  // the file's records hold 5 x 5 values
       [](const std::string& d) {
         rewrite(d + "/InputModelInf.txt", description_with(GlobalCase{}, "6 5 8", "6 5 8"));
         std::ofstream(d + "/glb/f024", std::ios::binary | std::ios::app) << std::string(2000, '\0');
       },
       "", kGlb + "record holds 25 values, 30 needed"},
      {"damaged_frame_later_in_the_file", {},
       [](const std::string& d) {
         std::fstream f(d + "/glb/f024", std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(static_cast<std::streamoff>(20 * kRecord - 1));
         f.put('\x7f');
       },
       "", kGlb + "record 20: record length markers disagree"},
      {"gdsinfo_directory_missing", {}, {}, "glb/f024\nnowhere\n",
       "I/O failure on 'nowhere/gdsinfo.OZVwrk': cannot create: No such file or directory"},
      {"no_input", {}, {}, "\n", kStdin + "end of file where the gdsinfo directory line was expected"},
      {"one_input_line", {}, {}, "glb/f024\n",
       kStdin + "end of file where the gdsinfo directory line was expected"},
      {"empty_gdsdir", {}, {}, "glb/f024\n\n", kEmptyDir},
      {"gdsdir_after_a_blank", {}, {}, "glb/f024\n out\n", kEmptyDir},
      {"path_without_blank_in_255", {}, {}, std::string(300, 'x') + "\nout\n",
       "bad parameter line (global field file): the name does not end within the line's 255 "
       "characters"},
      {"gdsdir_without_blank_in_255", {}, {}, "glb/f024\n" + std::string(255, 'o') + "\n",
       "bad parameter line (gdsinfo directory): the name does not end within the line's 255 "
       "characters"},
      {"path_of_247", {}, {}, long_path + "\nout\n",
       "bad parameter line (global field file): the file name " + long_path +
           ".OZVwrk2 does not fit with its ending blank in 255 characters"},
      {"gdsdir_of_240", {}, {}, "glb/f024\n" + long_dir + "\n",
       "bad parameter line (gdsinfo directory): the file name " + long_dir +
           "/gdsinfo.OZVwrk does not fit with its ending blank in 255 characters"},
      {"gdsdir_of_241", {}, {}, "glb/f024\n" + long_dir + "d\n",
       "bad parameter line (gdsinfo directory): the file name " + long_dir +
           "d/gdsinfo.OZVwrk is longer than 255 characters"},
  };
}

INSTANTIATE_TEST_SUITE_P(Inputs, QuessarInputFailure, ::testing::ValuesIn(fail_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Failing system calls while the outputs are written, injected with strace:
// the run ends as an output failure (exit 2, one message) and leaves no
// output, no temporary file and the older outputs as they were.
struct Fault {
  std::string label;
  std::string inject;   // strace's -e inject= argument
  std::string syscall;  // the traced call
  std::string message;  // the end of the message on standard error
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.label; }

class QuessarOutputFault : public ::testing::TestWithParam<Fault> {};

// Runs the default case under strace with one injection, older outputs
// planted.
QRun run_injected(const std::string& name, const std::string& syscall, const std::string& inject) {
  const std::string dir = fresh_dir(name);
  // The runner starts a program without arguments: a script gives strace its own.
  const std::string wrapper = dir + "/run.sh";
  std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/strace -f -qq -o /dev/null -e trace="
                         << syscall << " -e inject=" << inject << " " << QUESSAR_EXE << "\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  e2e::write_global_case(GlobalCase{}, dir, dir + "/glb/f024");
  plant_older(dir);
  QRun r;
  r.dir = dir;
  r.before = tree(dir);
  r.c = e2e::run(wrapper, dir, kInput);
  return r;
}

TEST_P(QuessarOutputFault, LeavesTheOlderOutputsAsTheyWere) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  const Fault& f = GetParam();
  const QRun r = run_injected("fault_" + f.label, f.syscall, f.inject);
  EXPECT_EQ(r.c.status, 2) << r.c.out;
  EXPECT_EQ(r.c.err.rfind("I/O failure on '", 0), 0u) << r.c.err;
  EXPECT_NE(r.c.err.find(f.message), std::string::npos) << r.c.err;
  EXPECT_EQ(std::count(r.c.err.begin(), r.c.err.end(), '\n'), 1) << r.c.err;
  expect_nothing_written(r);
}

// SIGTERM while the outputs are being written or synced: status 128 + 15,
// no temporary file left, the older outputs as they were.
TEST(QuessarSignal, TerminatedWhileCommittingLeavesTheOlderOutputs) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  for (const auto& [call, when] : {std::pair{"writev", 2}, {"fsync", 2}, {"fsync", 3}}) {
    const QRun r = run_injected(std::string("signal_") + call + std::to_string(when), call,
                                std::string(call) + ":signal=SIGTERM:when=" + std::to_string(when));
    EXPECT_EQ(r.c.status, 143) << call << " " << when << ": " << r.c.err;
    expect_nothing_written(r);
  }
}

// The three files are synced, linked and renamed one after the other, then
// their two directories synced: a failure at any of these steps, including
// those after the first file was renamed, must leave the older three.
std::vector<Fault> faults() {
  std::vector<Fault> v;
  auto add = [&](const std::string& call, int when, int count, const char* err, const char* text) {
    for (int n = when; n <= count; ++n)
      v.push_back({call + "_" + std::to_string(n), call + ":error=" + err + ":when=" + std::to_string(n),
                   call, text});
  };
  add("writev", 1, 3, "ENOSPC", "No space left on device");  // the data of each file
  add("fsync", 1, 5, "EIO", "Input/output error");           // three files, two directories
  add("linkat", 1, 3, "EIO", "Input/output error");
  add("rename", 1, 3, "EIO", "Input/output error");
  return v;
}

INSTANTIATE_TEST_SUITE_P(Syscalls, QuessarOutputFault, ::testing::ValuesIn(faults()),
                         [](const auto& info) { return info.param.label; });

// The longest names that fit: P of 246 and D of 239 characters.
TEST(QuessarRun, LongestNamesThatFit) {
  const std::string dir = fresh_dir("longest_names");
  const std::string glb = dir + "/glb/";
  const std::string p = glb + std::string(246 - glb.size(), 'p');
  std::string d = dir + "/out/";
  d += std::string(239 - d.size(), 'd');
  ASSERT_EQ(p.size(), 246u);
  ASSERT_EQ(d.size(), 239u);
  fs::create_directories(d);
  const GlobalCase g;
  e2e::write_global_case(g, dir, p);
  const e2e::Child c = e2e::run(QUESSAR_EXE, dir, p + "\n" + d + " trailing words\n");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(e2e::read_records(p + ".OZVwrk").data.size(), 7u);
  EXPECT_EQ(e2e::read_records(p + ".OZVwrk2").data.size(), 44u);
  EXPECT_EQ(e2e::read_records(d + "/gdsinfo.OZVwrk").data.size(), 1u);
}

// ---- golden standard output ----------------------------------------------------

TEST(QuessarGolden, SmallRun) {
  const QRun r = run_case("golden", GlobalCase{});
  ASSERT_EQ(r.c.status, 0) << r.c.err;
  const std::string path = std::string(QUESSAR_GOLDEN_DIR) + "/small.stdout";
  if (std::getenv("QUESSAR_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << r.c.out;
    GTEST_SKIP() << "rewrote " << path;
  }
  const std::string want = e2e::read_file(path);
  ASSERT_FALSE(want.empty()) << "missing fixture " << path;
  const auto got = r.lines(), exp = e2e::lines_of(want);
  for (size_t i = 0; i < std::min(got.size(), exp.size()); ++i)
    ASSERT_EQ(got[i], exp[i]) << "line " << i + 1;
  EXPECT_EQ(got.size(), exp.size());
}

}  // namespace
