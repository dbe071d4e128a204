// Whole-program runs of oprisk on GRIB1 files made by ecCodes: the 1-degree
// global grid (rows reversed on output, latitudes negated in the gdsinfo
// record), the 2.5-degree grid (wrap-around column, soil presets) and the
// grids it must refuse. Inputs are built from the formulas below, so every
// written value is checked against what the file was made to hold.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_run.h"
#include "ecc_grib1.h"
#include "goff_gratch.h"
#include "grib1_writer.h"
#include "levels.h"
#include "record_file.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// As the level records hold them.
const std::vector<float> kLev26(oprisk_test::kLevels26.begin(), oprisk_test::kLevels26.end());
const std::vector<float> kLev17(oprisk_test::kLevels17.begin(), oprisk_test::kLevels17.end());

// ---- what the input files hold ---------------------------------------------

enum class Kind { one_degree, two_half };

struct GridCase {
  Kind kind;
  int ni, nj, nz;
  const std::vector<float>& plev;
};

const GridCase kOne{Kind::one_degree, 360, 181, 26, kLev26};
const GridCase kTwo{Kind::two_half, 144, 73, 17, kLev17};

// Three levels carry varying fields; the others hold one value per level, which
// keeps the files small and still tells every level apart.
bool varying(const GridCase& s, int k) { return k == 1 || k == s.nz || k == (s.nz == 26 ? 13 : 6); }

double z_in(const GridCase& s, int i, int j, int k) {
  return varying(s, k) ? 1000.0 * k + j + i % 50 : 1000.0 * k;
}
double t_in(const GridCase& s, int i, int j, int k) {
  return varying(s, k) ? 200 + (i + 2 * j) % 100 : 300 - 4 * k;
}
double rh_in(const GridCase& s, int i, int j, int k) {
  return varying(s, k) ? (7 * i + 3 * j) % 101 : 50 + k;
}
double u_in(const GridCase& s, int i, int j, int k) {
  return varying(s, k) ? -50 + (i + j) % 100 : k;
}
double v_in(const GridCase& s, int i, int j, int k) {
  return varying(s, k) ? -40 + (2 * i + 3 * j) % 90 : -k;
}

using PointFn = double (*)(int i, int j);
struct Sfc {
  int param, ltype, level;
  PointFn f;
};

double lsm(int i, int j) { return (i + j) % 2; }
double pmsl(int, int j) { return 100000 + j; }
double psfc(int i, int) { return 90000 + i % 200; }
double zsfc(int i, int j) { return (i * j) % 200; }
double st10_one(int i, int j) { return i % 3 == 0 ? 0 : 270 + j % 20; }
double st2600_one(int, int j) { return 280 + j % 10; }
double st2760_one(int i, int) { return i % 7 == 0 ? 0 : 260 + i % 7; }
double sw10_one(int i, int) { return (i % 4) * 0.25; }
double sw2600_one(int, int j) { return 0.25 + (j % 2) * 0.25; }
double sw2760_one(int, int j) { return (j % 4) * 0.25; }
double st10_two(int, int j) { return 280 + j % 5; }
double st2600_two(int, int) { return 285; }
double st10340_two(int i, int j) { return i % 3 == 0 ? 0 : 275 + j % 10; }
double sw10_two(int, int) { return 0.5; }
double sw10340_two(int i, int) { return (i % 4) * 0.25; }

// The 1-degree file has the 10-200 cm layer (written before the 10-40 cm one,
// so that only the order of the reads decides which one ends in planes 7 and 8)
// and no 40-100 or 100-200 cm layer. The 2.5-degree file has no 10-200 cm layer.
const std::vector<Sfc> kSfcOne = {
    {81, 1, 0, lsm},          {2, 102, 0, pmsl},          {1, 1, 0, psfc},
    {7, 1, 0, zsfc},          {11, 112, 10, st10_one},    {11, 112, 2760, st2760_one},
    {11, 112, 2600, st2600_one}, {144, 112, 10, sw10_one}, {144, 112, 2760, sw2760_one},
    {144, 112, 2600, sw2600_one}};
const std::vector<Sfc> kSfcTwo = {
    {81, 1, 0, lsm},           {2, 102, 0, pmsl},       {1, 1, 0, psfc},
    {7, 1, 0, zsfc},           {11, 112, 10, st10_two}, {11, 112, 2600, st2600_two},
    {11, 112, 10340, st10340_two}, {144, 112, 10, sw10_two}, {144, 112, 10340, sw10340_two}};

// Surface plane p (1..12) at (i, j) as oprisk must write it, before the rows
// are reversed: planes 1 to 4 as read, soil planes preset, filled and with
// their zeros replaced.
float sfc_out(Kind kind, int p, int i, int j) {
  auto soil = [](double v, bool moisture) {
    return v == 0 ? (moisture ? 0.14f : 273.15f) : static_cast<float>(v);
  };
  switch (p) {
    case 1: return static_cast<float>(lsm(i, j));
    case 2: return static_cast<float>(pmsl(i, j));
    case 3: return static_cast<float>(psfc(i, j));
    case 4: return static_cast<float>(zsfc(i, j));
  }
  if (kind == Kind::one_degree) {
    switch (p) {
      case 5: return soil(st10_one(i, j), false);
      case 6: return soil(sw10_one(i, j), true);
      case 7: case 9: case 11: return soil(st2760_one(i, j), false);
      default: return soil(sw2760_one(i, j), true);  // 8, 10, 12
    }
  }
  switch (p) {
    case 5: case 7: case 11: return 275.0f;
    case 6: case 8: case 12: return 0.14f;
    case 9: return soil(st10340_two(i, j), false);
    default: return soil(sw10340_two(i, j), true);  // 10
  }
}

ecc::Grid grid_of(int ni, int nj, int step_i, int step_j) {
  ecc::Grid g;
  g.nx = ni;
  g.ny = nj;
  g.la1 = 90000;
  g.la2 = 90000 - (nj - 1) * step_j;
  g.lo1 = 0;
  g.lo2 = (ni - 1) * step_i;
  g.di = step_i;
  g.dj = step_j;
  return g;
}

std::vector<double> plane(int ni, int nj, auto f) {
  std::vector<double> v(static_cast<size_t>(ni) * nj);
  for (int j = 1; j <= nj; ++j)
    for (int i = 1; i <= ni; ++i) v[static_cast<size_t>(i - 1 + (j - 1) * ni)] = f(i, j);
  return v;
}

std::vector<ecc::Field> fields_of(const GridCase& s) {
  std::vector<ecc::Field> out;
  for (const Sfc& f : s.kind == Kind::one_degree ? kSfcOne : kSfcTwo)
    out.push_back({f.param, f.ltype, f.level, plane(s.ni, s.nj, f.f), 12});
  for (int k = 1; k <= s.nz; ++k) {
    const int lev = static_cast<int>(s.plev[static_cast<size_t>(k - 1)]);
    auto add = [&](int param, double (*fn)(const GridCase&, int, int, int)) {
      if (varying(s, k))
        out.push_back({param, 100, lev, plane(s.ni, s.nj, [&](int i, int j) { return fn(s, i, j, k); }), 8});
      else
        out.push_back({param, 100, lev, {fn(s, 1, 1, k)}, 0});
    };
    add(7, z_in);
    add(11, t_in);
    // The 2.5-degree file lacks the humidity of its top level.
    if (!(s.kind == Kind::two_half && k == s.nz)) add(52, rh_in);
    add(33, u_in);
    add(34, v_in);
  }
  return out;
}

// ---- files made once per build and shared by the test processes ------------

std::string gen_dir() {
  const std::string d = OPRISK_GEN_DIR;
  fs::create_directories(d);
  return d;
}

// Makes `name` in the generation directory unless it is there already; a lock
// keeps parallel test processes from making it twice.
std::string generated(const std::string& name, const ecc::Grid& g, const ecc::Date& d,
                      const std::vector<ecc::Field>& (*fields)()) {
  const std::string path = gen_dir() + "/" + name;
  const int lock = ::open((gen_dir() + "/.lock").c_str(), O_RDWR | O_CREAT, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  // A file older than this test program may come from other formulas.
  std::string err;
  std::error_code ec;
  const auto exe_time = fs::last_write_time("/proc/self/exe", ec);
  if (!fs::exists(path) || ec || fs::last_write_time(path) < exe_time)
    err = ecc::make(path, g, d, fields());
  if (lock >= 0) ::close(lock);
  EXPECT_EQ(err, "");
  return path;
}

const std::vector<ecc::Field>& one_fields() {
  static const std::vector<ecc::Field> f = fields_of(kOne);
  return f;
}
const std::vector<ecc::Field>& two_fields() {
  static const std::vector<ecc::Field> f = fields_of(kTwo);
  return f;
}

// 15 June 2000 is year of century 100 in GRIB1: datestr must begin with 00.
const ecc::Date kDateOne{20000615, 12, 6};
const ecc::Date kDateTwo{20240615, 0, 12};

std::string one_degree_file() {
  return generated("one_degree.grb", grid_of(360, 181, 1000, 1000), kDateOne, one_fields);
}
std::string two_half_file() {
  return generated("two_half.grb", grid_of(144, 73, 2500, 2500), kDateTwo, two_fields);
}

// ---- running oprisk ----------------------------------------------------------

struct ProgramRun {
  std::string dir;
  e2e::Child r;
  std::vector<std::string> lines;
};

// Run directories of this process, removed when it ends (kept when
// OPRISK_KEEP_WORK is set, to look at a failure).
struct WorkDirs {
  std::vector<std::string> dirs;
  ~WorkDirs() {
    if (std::getenv("OPRISK_KEEP_WORK")) return;
    std::error_code ec;
    for (const std::string& d : dirs) fs::remove_all(d, ec);
  }
};
WorkDirs work_dirs;

std::string fresh_dir(const std::string& tag) {
  const std::string d = std::string(OPRISK_WORK_DIR) + "/" + tag + "_" + std::to_string(::getpid());
  fs::remove_all(d);
  fs::create_directories(d + "/out");
  work_dirs.dirs.push_back(d);
  return d;
}

// The GRIB file is linked into the run directory as in.grb and the outputs go
// to out/, so that standard output does not depend on where the build lives.
ProgramRun run_on(const std::string& tag, const std::string& grib) {
  ProgramRun run;
  run.dir = fresh_dir(tag);
  if (!grib.empty()) fs::create_symlink(grib, run.dir + "/in.grb");
  run.r = e2e::run(OPRISK_EXE, run.dir, "in.grb\nout\n");
  run.lines = e2e::lines_of(run.r.out);
  return run;
}

int count_lines(const ProgramRun& run, const std::string& text) {
  return static_cast<int>(std::count(run.lines.begin(), run.lines.end(), text));
}
int count_prefix(const ProgramRun& run, const std::string& prefix) {
  return static_cast<int>(std::count_if(run.lines.begin(), run.lines.end(), [&](const std::string& l) {
    return l.rfind(prefix, 0) == 0;
  }));
}

// ---- reading the outputs with a reader of our own ------------------------------

// The records of a file; a broken frame or bytes after the last whole record
// fail the test.
std::vector<std::vector<uint8_t>> records(const std::string& path) {
  e2e::Records r = e2e::read_records(path);
  EXPECT_EQ(r.error, "") << path;
  return std::move(r.data);
}

std::vector<float> reals(const std::vector<uint8_t>& rec) { return e2e::as_floats(rec); }
std::vector<int32_t> ints(const std::vector<uint8_t>& rec) { return e2e::as_ints(rec); }

struct Output {
  std::vector<int32_t> gds;
  int nz = 0;
  std::vector<float> u, v, z, q, plev, sfc;
};

Output read_outputs(const std::string& model, const std::string& gdsinfo) {
  Output o;
  const auto g = records(gdsinfo);
  EXPECT_EQ(g.size(), 1u);
  EXPECT_EQ(fs::file_size(gdsinfo), 808u);
  if (!g.empty()) o.gds = ints(g[0]);
  const auto m = records(model);
  EXPECT_EQ(m.size(), 7u);
  if (m.size() != 7) return o;
  EXPECT_EQ(m[0].size(), 4u);
  o.nz = ints(m[0]).at(0);
  o.u = reals(m[1]);
  o.v = reals(m[2]);
  o.z = reals(m[3]);
  o.q = reals(m[4]);
  o.plev = reals(m[5]);
  o.sfc = reals(m[6]);
  return o;
}

// Value at (i, j, k) of a record of nx columns and ny rows.
float at(const std::vector<float>& a, int nx, int ny, int i, int j, int k) {
  return a.at(static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * nx +
              static_cast<size_t>(k - 1) * nx * ny);
}

// ---- the runs the tests look at (each test process runs them once) -------------

const ProgramRun& one_run() {
  static const ProgramRun r = run_on("one", one_degree_file());
  return r;
}
const ProgramRun& two_run() {
  static const ProgramRun r = run_on("two", two_half_file());
  return r;
}
const Output& one_out() {
  static const Output o =
      read_outputs(one_run().dir + "/out/000615120006.OZV_avn", one_run().dir + "/out/gdsinfo.OZV_avn");
  return o;
}
const Output& two_out() {
  static const Output o =
      read_outputs(two_run().dir + "/out/240615000012.OZV_rnl", two_run().dir + "/out/gdsinfo.OZV_rnl");
  return o;
}

#define NEED_ECCODES()                                                        \
  do {                                                                        \
    if (!ecc::available()) GTEST_SKIP() << "ecCodes tools are not installed"; \
  } while (0)

// ---- 1-degree grid -------------------------------------------------------------

TEST(OpriskOneDegree, EndsNormallyWithItsTwoNamedFiles) {
  NEED_ECCODES();
  const ProgramRun& r = one_run();
  EXPECT_EQ(r.r.status, 0) << r.r.err;
  EXPECT_EQ(r.r.err, "");
  EXPECT_EQ(e2e::files_in(r.dir + "/out"),
            (std::vector<std::string>{"000615120006.OZV_avn", "gdsinfo.OZV_avn"}));
  const Output& o = one_out();
  EXPECT_EQ(o.nz, 26);
  EXPECT_EQ(o.plev, kLev26);
  const size_t n3 = 360u * 181u * 26u;
  EXPECT_EQ(o.u.size(), n3);
  EXPECT_EQ(o.v.size(), n3);
  EXPECT_EQ(o.z.size(), n3);
  EXPECT_EQ(o.q.size(), n3);
  EXPECT_EQ(o.sfc.size(), 360u * 181u * 12u);
  EXPECT_EQ(count_prefix(r, " BFIO_OPENRW"), 2);
  EXPECT_EQ(count_lines(r, " OK!!!"), 2);
}

TEST(OpriskOneDegree, GdsinfoCarriesTheNegatedLatitudes) {
  NEED_ECCODES();
  const Output& o = one_out();
  ASSERT_EQ(o.gds.size(), 200u);
  // Entries 1 to 11 of the grid description: type 0, 360 x 181, first point
  // 90N 0E and last point 90S 359E as made, latitudes negated to match the
  // reversed rows; the scanning mode stays as read.
  const std::vector<int32_t> head = {0, 360, 181, -90000, 0, 128, 90000, 359000, 1000, 1000, 0};
  EXPECT_EQ(std::vector<int32_t>(o.gds.begin(), o.gds.begin() + 11), head);
}

TEST(OpriskOneDegree, EveryFieldIsWrittenWithItsRowsReversed) {
  NEED_ECCODES();
  const Output& o = one_out();
  ASSERT_EQ(o.z.size(), 360u * 181u * 26u);
  int bad = 0;
  for (int k = 1; k <= 26; ++k)
    for (int j = 1; j <= 181; ++j)
      for (int i = 1; i <= 360; ++i) {
        const int jin = 182 - j;
        bad += at(o.z, 360, 181, i, j, k) != static_cast<float>(z_in(kOne, i, jin, k));
        bad += at(o.u, 360, 181, i, j, k) != static_cast<float>(u_in(kOne, i, jin, k));
        bad += at(o.v, 360, 181, i, j, k) != static_cast<float>(v_in(kOne, i, jin, k));
      }
  EXPECT_EQ(bad, 0);
  // The first written row is the last GRIB row (90S), the last written row the first.
  EXPECT_EQ(at(o.z, 360, 181, 7, 1, 1), static_cast<float>(z_in(kOne, 7, 181, 1)));
  EXPECT_EQ(at(o.z, 360, 181, 7, 181, 1), static_cast<float>(z_in(kOne, 7, 1, 1)));
  for (int p = 1; p <= 12; ++p) {
    int badp = 0;
    for (int j = 1; j <= 181; ++j)
      for (int i = 1; i <= 360; ++i)
        badp += at(o.sfc, 360, 181, i, j, p) != sfc_out(Kind::one_degree, p, i, 182 - j);
    EXPECT_EQ(badp, 0) << "surface plane " << p;
  }
}

TEST(OpriskOneDegree, SoilPlanesAreFilledAndZerosReplacedButPlanesOneToFourKeepZeros) {
  NEED_ECCODES();
  const ProgramRun& r = one_run();
  const Output& o = one_out();
  ASSERT_EQ(o.sfc.size(), 360u * 181u * 12u);
  // Inputs hold zeros in planes 1, 4, 5, 6, 7 and 8 (checked against the formulas above).
  EXPECT_EQ(at(o.sfc, 360, 181, 1, 181, 1), 0.0f);    // land/sea at GRIB (1, 1)
  EXPECT_EQ(at(o.sfc, 360, 181, 200, 181, 4), 0.0f);  // surface height (i*j) % 200 = 0
  EXPECT_EQ(at(o.sfc, 360, 181, 3, 181, 5), 273.15f);
  EXPECT_EQ(at(o.sfc, 360, 181, 4, 181, 6), 0.14f);
  EXPECT_EQ(at(o.sfc, 360, 181, 7, 181, 7), 273.15f);
  EXPECT_EQ(at(o.sfc, 360, 181, 5, 181 + 1 - 4, 8), 0.14f);
  // 40-100 and 100-200 cm come from the 10-200 cm layer held in planes 7 and 8.
  for (int p : {9, 10, 11, 12}) EXPECT_EQ(count_lines(r, " SURFACE DATA MISSING...  " + std::to_string(p)), 1);
  EXPECT_EQ(count_lines(r, " filling soil temp data..."), 2);
  EXPECT_EQ(count_lines(r, " filling soil moisture data..."), 2);
  EXPECT_EQ(count_lines(r, " found soil temp at  2760"), 1);
  EXPECT_EQ(count_lines(r, " found soil wet at  2760"), 1);
  EXPECT_EQ(count_lines(r, " found soil temp at  10340"), 0);
}

// The same 1-degree file without the land/sea mask and with only the 0-10 and
// 10-200 cm soil layers.
const std::vector<ecc::Field>& one_fields_sparse() {
  static const std::vector<ecc::Field> f = [] {
    std::vector<ecc::Field> v = one_fields();
    std::erase_if(v, [](const ecc::Field& x) {
      return x.param == 81 || (x.ltype == 112 && x.level == 2600);
    });
    return v;
  }();
  return f;
}

TEST(OpriskOneDegree, WithoutLandSeaAndWithOnlyTwoSoilLayers) {
  NEED_ECCODES();
  const ProgramRun r = run_on("sparse", generated("one_degree_sparse.grb", grid_of(360, 181, 1000, 1000),
                                                  kDateOne, one_fields_sparse));
  ASSERT_EQ(r.r.status, 0) << r.r.err;
  EXPECT_EQ(count_lines(r, " first GRIBGET, IRET1=  99"), 1);
  EXPECT_EQ(count_lines(r, " LAND/SEA READ!!!!! "), 0);
  std::vector<std::string> soil;
  for (const std::string& l : r.lines)
    if (l.rfind(" found soil", 0) == 0) soil.push_back(l);
  EXPECT_EQ(soil, (std::vector<std::string>{" found soil temp at  10", " found soil temp at  2760",
                                            " found soil wet at  10", " found soil wet at  2760"}));
  const Output o = read_outputs(r.dir + "/out/000615120006.OZV_avn", r.dir + "/out/gdsinfo.OZV_avn");
  ASSERT_EQ(o.sfc.size(), 360u * 181u * 12u);
  // Plane 1 is written as it was preset; the soil planes as in the full file.
  int bad = 0;
  for (int j = 1; j <= 181; ++j)
    for (int i = 1; i <= 360; ++i) {
      bad += at(o.sfc, 360, 181, i, j, 1) != -99999.0f;
      for (int p = 5; p <= 12; ++p)
        bad += at(o.sfc, 360, 181, i, j, p) != sfc_out(Kind::one_degree, p, i, 182 - j);
    }
  EXPECT_EQ(bad, 0);
}

void check_mixing_ratio(const GridCase& s, const Output& o, int nx_out, bool flipped) {
  ASSERT_EQ(o.q.size(), static_cast<size_t>(nx_out) * s.nj * s.nz);
  // Relative error allowed: the 32-bit saturation table's own error (a few
  // 1e-6) grows by p / |p - es| through the difference in the denominator,
  // which matters at 10 to 30 hPa where es comes close to p.
  double worst = 0;  // error / allowance, must stay below 1
  int zero_bad = 0;
  for (int k = 1; k <= s.nz; ++k) {
    const double p = s.plev[static_cast<size_t>(k - 1)];
    // The top humidity level of the 2.5-degree file is missing and repaired from
    // the one below it.
    const int krh = (s.kind == Kind::two_half && k == s.nz) ? k - 1 : k;
    for (int j = 1; j <= s.nj; ++j)
      for (int i = 1; i <= s.ni; ++i) {
        const int jin = flipped ? s.nj + 1 - j : j;
        const double t = t_in(s, i, jin, k), rh = rh_in(s, i, jin, krh);
        const double es = e2e::goff_gratch(t);
        const double want = rh * 0.00622 * es / (p - es);
        const double got = at(o.q, nx_out, s.nj, i, j, k);
        if (want == 0) {
          zero_bad += got != 0.0f;
        } else {
          const double allowed = 1e-5 * p / std::fabs(p - es) + 1e-6;
          worst = std::max(worst, std::fabs(got - want) / std::fabs(want) / allowed);
        }
      }
  }
  EXPECT_EQ(zero_bad, 0);
  EXPECT_LT(worst, 1.0);
}

TEST(OpriskOneDegree, MixingRatioMatchesAnIndependentComputation) {
  NEED_ECCODES();
  check_mixing_ratio(kOne, one_out(), 360, true);
}

// ---- 2.5-degree grid -------------------------------------------------------------

TEST(OpriskTwoHalf, EndsNormallyWithItsTwoNamedFiles) {
  NEED_ECCODES();
  const ProgramRun& r = two_run();
  EXPECT_EQ(r.r.status, 0) << r.r.err;
  EXPECT_EQ(r.r.err, "");
  EXPECT_EQ(e2e::files_in(r.dir + "/out"),
            (std::vector<std::string>{"240615000012.OZV_rnl", "gdsinfo.OZV_rnl"}));
  const Output& o = two_out();
  EXPECT_EQ(o.nz, 17);
  EXPECT_EQ(o.plev, kLev17);
  EXPECT_EQ(count_prefix(r, " BFIO_OPENRW"), 2);
  EXPECT_EQ(count_lines(r, " flipping isobaric data - "), 0);
}

TEST(OpriskTwoHalf, RecordsHave145ColumnsWithTheLastEqualToTheFirst) {
  NEED_ECCODES();
  const Output& o = two_out();
  const size_t n3 = 145u * 73u * 17u;
  ASSERT_EQ(o.u.size(), n3);
  ASSERT_EQ(o.v.size(), n3);
  ASSERT_EQ(o.z.size(), n3);
  ASSERT_EQ(o.q.size(), n3);
  ASSERT_EQ(o.sfc.size(), 145u * 73u * 12u);
  int bad = 0;
  for (int k = 1; k <= 17; ++k)
    for (int j = 1; j <= 73; ++j) {
      for (int i = 1; i <= 145; ++i) {
        const int iin = i == 145 ? 1 : i;  // rows keep their GRIB order
        bad += at(o.z, 145, 73, i, j, k) != static_cast<float>(z_in(kTwo, iin, j, k));
        bad += at(o.u, 145, 73, i, j, k) != static_cast<float>(u_in(kTwo, iin, j, k));
        bad += at(o.v, 145, 73, i, j, k) != static_cast<float>(v_in(kTwo, iin, j, k));
      }
      bad += at(o.q, 145, 73, 145, j, k) != at(o.q, 145, 73, 1, j, k);
    }
  EXPECT_EQ(bad, 0);
  for (int p = 1; p <= 12; ++p) {
    int badp = 0;
    for (int j = 1; j <= 73; ++j)
      for (int i = 1; i <= 145; ++i)
        badp += at(o.sfc, 145, 73, i, j, p) != sfc_out(Kind::two_half, p, i == 145 ? 1 : i, j);
    EXPECT_EQ(badp, 0) << "surface plane " << p;
  }
}

TEST(OpriskTwoHalf, GdsinfoHolds145ColumnsAndLastLongitudeZero) {
  NEED_ECCODES();
  const Output& o = two_out();
  ASSERT_EQ(o.gds.size(), 200u);
  const std::vector<int32_t> head = {0, 145, 73, 90000, 0, 128, -90000, 0, 2500, 2500, 0};
  EXPECT_EQ(std::vector<int32_t>(o.gds.begin(), o.gds.begin() + 11), head);
}

TEST(OpriskTwoHalf, SoilPresetsOverrideTheFileAndFillTheDeeperLayers) {
  NEED_ECCODES();
  const ProgramRun& r = two_run();
  const Output& o = two_out();
  ASSERT_EQ(o.sfc.size(), 145u * 73u * 12u);
  // Planes 5 to 8 hold the presets at every point, although the file has soil
  // data for 5, 6 and 7 (the whole-plane comparison is in the test above).
  EXPECT_EQ(at(o.sfc, 145, 73, 10, 10, 5), 275.0f);
  EXPECT_EQ(at(o.sfc, 145, 73, 10, 10, 6), 0.14f);
  EXPECT_EQ(at(o.sfc, 145, 73, 10, 10, 7), 275.0f);
  EXPECT_EQ(at(o.sfc, 145, 73, 10, 10, 8), 0.14f);
  EXPECT_EQ(at(o.sfc, 145, 73, 3, 1, 9), 273.15f);   // a zero of the 40-100 cm temperature
  EXPECT_EQ(at(o.sfc, 145, 73, 4, 1, 10), 0.14f);    // a zero of the 40-100 cm moisture
  EXPECT_EQ(count_lines(r, " SURFACE DATA MISSING...  9"), 0);
  EXPECT_EQ(count_lines(r, " SURFACE DATA MISSING...  11"), 1);
  EXPECT_EQ(count_lines(r, " SURFACE DATA MISSING...  12"), 1);
  EXPECT_EQ(count_lines(r, " filling soil temp data..."), 1);
  EXPECT_EQ(count_lines(r, " filling soil moisture data..."), 1);
}

TEST(OpriskTwoHalf, MissingTopHumidityIsReportedWithItsPressureAndRepaired) {
  NEED_ECCODES();
  const ProgramRun& r = two_run();
  EXPECT_EQ(count_lines(r, " RH data missing at level:  10."), 1);
  EXPECT_EQ(count_lines(r, " Calling RH patch."), 1);
  EXPECT_EQ(count_lines(r, " Copying 20  mb to 10  mb."), 1);
  // The failed humidity read is reported like any other level read.
  EXPECT_EQ(count_lines(r, "  AT LEVEL  10,  52"), 1);
  EXPECT_EQ(count_prefix(r, " checking RH at lev="), 0);
}

TEST(OpriskTwoHalf, MixingRatioMatchesAnIndependentComputation) {
  NEED_ECCODES();
  check_mixing_ratio(kTwo, two_out(), 145, false);
}

// ---- grids oprisk does not know ----------------------------------------------------

struct Unknown {
  const char* name;
  int ni, nj, di, dj;
};

class OpriskUnknownGrid : public ::testing::TestWithParam<Unknown> {};

TEST_P(OpriskUnknownGrid, StopsWith999AndWritesNothing) {
  NEED_ECCODES();
  const Unknown& u = GetParam();
  const ecc::Grid g = grid_of(u.ni, u.nj, u.di, u.dj);
  const std::string path = gen_dir() + "/unknown_" + u.name + "_" + std::to_string(::getpid()) + ".grb";
  ecc::Field z{7, 100, 500, {5500.0}, 0};
  ASSERT_EQ(ecc::make(path, g, kDateTwo, {z}), "");
  const ProgramRun r = run_on(std::string("unknown_") + u.name, path);
  fs::remove(path);
  EXPECT_EQ(r.r.status, 231);
  EXPECT_EQ(r.r.err, " STOP 999\n");
  EXPECT_TRUE(e2e::files_in(r.dir + "/out").empty());
  EXPECT_EQ(count_prefix(r, " BFIO_OPENRW"), 1);
  EXPECT_EQ(count_lines(r, " OK!!!"), 1);
  ASSERT_GE(r.lines.size(), 5u);
  const std::vector<std::string> tail(r.lines.end() - 5, r.lines.end());
  const std::vector<std::string> want = {
      " what grid is this???  " + std::to_string(u.ni) + ",  " + std::to_string(u.nj), "  ",
      " I do not know the vertical levels for this ", " grid...please add some code to varnek2model",
      "  "};
  EXPECT_EQ(tail, want);
  // The grid summary line comes just before them.
  ASSERT_GE(r.lines.size(), 6u);
  EXPECT_EQ(r.lines[r.lines.size() - 6].rfind(" " + std::to_string(u.ni) + ",  " + std::to_string(u.nj) + ",  90000,  0,  ", 0), 0u)
      << r.lines[r.lines.size() - 6];
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpriskUnknownGrid,
                         ::testing::Values(Unknown{"360x180", 360, 180, 1000, 1000},
                                           Unknown{"181x360", 181, 360, 1000, 500},
                                           Unknown{"144x72", 144, 72, 2500, 2500}),
                         [](const auto& info) { return std::string("g") + info.param.name; });

// A record whose grid description claims far more points than oprisk knows
// (65535 x 4095, in a message of a few dozen bytes) is summarised and refused
// without unpacking it: the run fits in a small address space.
TEST(OpriskUnknownGridHostile, HugeClaimedGridIsRefusedWithoutUnpackingIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
  using namespace g1w;
  Pds p;
  p.param = 7;
  p.level = 500;
  LatLon g{.ni = 65535, .nj = 4095, .la1 = 90000, .lo1 = 0, .la2 = -90000, .lo2 = 359000,
           .di = 1, .dj = 1};
  Bds d;
  d.ref = 5500.0;  // 0 bits per value: every point is the reference value
  Msg msg;
  msg.pds = pds(p);
  msg.gds = gds_latlon(g);
  msg.bds = bds_simple(d);
  const bytes m = message(msg);
  ProgramRun r;
  r.dir = fresh_dir("huge");
  write_file(r.dir + "/in.grb", m);
  r.r = e2e::run(OPRISK_EXE, r.dir, "in.grb\nout\n", 512ull << 20);
  r.lines = e2e::lines_of(r.r.out);
  EXPECT_EQ(r.r.status, 231) << r.r.err;
  EXPECT_EQ(r.r.err, " STOP 999\n");
  EXPECT_EQ(count_lines(r, " what grid is this???  65535,  4095"), 1);
  EXPECT_TRUE(e2e::files_in(r.dir + "/out").empty());
}

// ---- stops before any grid is known ----------------------------------------------------

TEST(OpriskStops, NoHeightAt500HpaStopsAfterTheGridSummary) {
  NEED_ECCODES();
  const std::string path = gen_dir() + "/no_z500_" + std::to_string(::getpid()) + ".grb";
  ecc::Field t{11, 100, 500, {250.0}, 0};
  ASSERT_EQ(ecc::make(path, grid_of(360, 181, 1000, 1000), kDateTwo, {t}), "");
  const ProgramRun r = run_on("no_z500", path);
  fs::remove(path);
  EXPECT_EQ(r.r.status, 1);
  EXPECT_EQ(r.r.err, " STOP 1\n");
  EXPECT_TRUE(e2e::files_in(r.dir + "/out").empty());
  ASSERT_GE(r.lines.size(), 2u);
  // The summary of a cleared description, then the one line that says why.
  EXPECT_EQ(r.lines[r.lines.size() - 2], " 9*0");
  EXPECT_NE(r.lines.back().find("no 500 hPa"), std::string::npos) << r.lines.back();
  EXPECT_EQ(count_prefix(r, " what grid is this???"), 0);
}

// ecCodes' edition 2 form of a 1-degree file: the grid summary finds no
// record, and the stop line says that the file holds edition 2 only.
TEST(OpriskStops, EditionTwoFileStopsWithALineThatSaysSo) {
  NEED_ECCODES();
  const std::string ed1 = gen_dir() + "/ed1_" + std::to_string(::getpid()) + ".grb";
  const std::string ed2 = gen_dir() + "/ed2_" + std::to_string(::getpid()) + ".grb";
  ecc::Field z{7, 100, 500, {5500.0}, 0}, t{11, 100, 500, {250.0}, 0};
  ASSERT_EQ(ecc::make(ed1, grid_of(360, 181, 1000, 1000), kDateTwo, {z, t}), "");
  ASSERT_EQ(ecc::to_edition2(ed1, ed2), "");
  const ProgramRun r = run_on("edition2", ed2);
  fs::remove(ed1);
  fs::remove(ed2);
  EXPECT_EQ(r.r.status, 1);
  EXPECT_EQ(r.r.err, " STOP 1\n");
  EXPECT_TRUE(e2e::files_in(r.dir + "/out").empty());
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(),
            " the GRIB file holds 2 GRIB edition 2 messages and no edition 1 message; only GRIB "
            "edition 1 is read");
  EXPECT_EQ(count_prefix(r, " what grid is this???"), 0);
}

TEST(OpriskStops, AGribFileThatDoesNotExistEndsInTheFirstOpen) {
  const ProgramRun r = run_on("nofile", "");
  EXPECT_EQ(r.r.status, 2);
  EXPECT_EQ(r.r.err, "I/O failure on 'in.grb': cannot open: No such file or directory\n");
  EXPECT_FALSE(fs::exists(r.dir + "/in.grb"));
  EXPECT_TRUE(e2e::files_in(r.dir + "/out").empty());
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back().rfind(" Error opening unit=11, file name = in.grb iostat = ", 0), 0u)
      << r.lines.back();
}

const std::vector<ecc::Field>& two_fields_without_t500() {
  static const std::vector<ecc::Field> f = [] {
    std::vector<ecc::Field> v = two_fields();
    std::erase_if(v, [](const ecc::Field& x) { return x.param == 11 && x.ltype == 100 && x.level == 500; });
    return v;
  }();
  return f;
}

TEST(OpriskStops, MissingTemperatureLevelStopsAndLeavesOlderOutputsUntouched) {
  NEED_ECCODES();
  const std::string grib = generated("two_half_no_t500.grb", grid_of(144, 73, 2500, 2500),
                                     kDateTwo, two_fields_without_t500);
  ProgramRun r;
  r.dir = fresh_dir("no_t500");
  fs::create_symlink(grib, r.dir + "/in.grb");
  const std::string model = r.dir + "/out/240615000012.OZV_rnl", gds = r.dir + "/out/gdsinfo.OZV_rnl";
  std::ofstream(model) << "older model input file";
  std::ofstream(gds) << "older gdsinfo file";
  r.r = e2e::run(OPRISK_EXE, r.dir, "in.grb\nout\n");
  r.lines = e2e::lines_of(r.r.out);
  EXPECT_EQ(r.r.status, 1);
  EXPECT_EQ(r.r.err, " STOP 1\n");
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), " Temperature data missing at level:  500.");
  EXPECT_EQ(count_lines(r, "  AT LEVEL  500,  11"), 1);
  EXPECT_EQ(e2e::files_in(r.dir + "/out"),
            (std::vector<std::string>{"240615000012.OZV_rnl", "gdsinfo.OZV_rnl"}));
  std::ifstream m(model), g(gds);
  std::string ms, gs;
  std::getline(m, ms);
  std::getline(g, gs);
  EXPECT_EQ(ms, "older model input file");
  EXPECT_EQ(gs, "older gdsinfo file");
}

// Standard output is part of the run: a pipe whose reader has gone fails the
// write (SIGPIPE is ignored) before anything is committed.
TEST(OpriskStops, AStandardOutputPipeWithoutReaderCommitsNothing) {
  NEED_ECCODES();
  ProgramRun r;
  r.dir = fresh_dir("broken_pipe");
  fs::create_symlink(two_half_file(), r.dir + "/in.grb");
  const std::string model = r.dir + "/out/240615000012.OZV_rnl", gds = r.dir + "/out/gdsinfo.OZV_rnl";
  std::ofstream(model) << "older model input file";
  std::ofstream(gds) << "older gdsinfo file";
  r.r = e2e::run(OPRISK_EXE, r.dir, "in.grb\nout\n", 0, e2e::Stdout::broken_pipe);
  EXPECT_EQ(r.r.status, 2);
  EXPECT_EQ(r.r.err, "I/O failure on 'standard output': write failed: Broken pipe\n");
  EXPECT_EQ(e2e::files_in(r.dir + "/out"),
            (std::vector<std::string>{"240615000012.OZV_rnl", "gdsinfo.OZV_rnl"}));
  EXPECT_EQ(e2e::read_file(model), "older model input file");
  EXPECT_EQ(e2e::read_file(gds), "older gdsinfo file");
}

// ---- golden standard output ----------------------------------------------------------------

void check_golden(const ProgramRun& r, const std::string& name) {
  const std::string path = std::string(OPRISK_GOLDEN_DIR) + "/" + name;
  if (std::getenv("OPRISK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << r.r.out;
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f) << "missing fixture " << path;
  const std::vector<std::string> want = e2e::lines_of(
      std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()));
  const size_t n = std::min(want.size(), r.lines.size());
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(r.lines[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(r.lines.size(), want.size());
}

TEST(OpriskGolden, OneDegreeRun) {
  NEED_ECCODES();
  check_golden(one_run(), "one_degree.stdout");
}

TEST(OpriskGolden, TwoHalfDegreeRun) {
  NEED_ECCODES();
  check_golden(two_run(), "two_half_degree.stdout");
}

}  // namespace
