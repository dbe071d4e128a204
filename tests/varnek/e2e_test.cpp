// Whole runs of the built varnek on GRIB1 files made by ecCodes at test time:
// output names, record framing, levels, the gdsinfo record, every field
// against ecCodes' decoding and independent computations (mixing ratio,
// height correction, earth-relative winds from the grid's own latitudes and
// longitudes), the stops and their leftovers, and a golden standard output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bfio.h"
#include "child_run.h"
#include "ecc_grib1.h"
#include "goff_gratch.h"
#include "grib1_writer.h"
#include "grib200.h"
#include "make_grib.h"
#include "record_file.h"
#include "search.h"
#include "test_files.h"

namespace fs = std::filesystem;
using e2e::goff_gratch;
using e2e::Key;

namespace {

constexpr double kMissing = -99999.0;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro: inside a helper
// function it would leave only the helper and the test would go on. It goes first in a test,
// before made() needs ecCodes.
#define NEED_ECCODES() \
  if (!e2e::ecc_available()) GTEST_SKIP() << "ecCodes (python3-eccodes and its samples) not installed"

// An empty error means the GRIB file and its truth were made. On failure truth keeps its defaults
// (nx and ny 0, no fields), so the tests assert on error before they use anything else here.
struct Made {
  std::string dir, grb, truth_path;
  e2e::Truth truth;
  std::string error;
};

// Each input is made once per test process.
const Made& made(const std::string& which, const std::vector<std::string>& extra = {}) {
  // Callers hold references into this map; std::map leaves them valid when later inputs are added.
  // A failed making is kept as well and is not tried again.
  static std::map<std::string, Made> cache;
  std::string key = which;
  for (const auto& e : extra) key += "_" + e;
  // The key also names the input directory, so option punctuation becomes underscores: "small"
  // with "--omit" and "7:100:900" gives "small___omit_7_100_900". Option lists that differ only in
  // these characters would share one entry.
  for (char& c : key)
    if (c == ':' || c == '-' || c == ' ') c = '_';
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Made m;
  m.dir = e2e::fresh_dir("in_" + key);
  m.grb = m.dir + "/" + which + ".grb";
  m.truth_path = m.dir + "/" + which + ".truth";
  m.error = e2e::make_grib(which, m.grb, m.truth_path, extra);
  if (m.error.empty()) m.truth = e2e::read_truth(m.truth_path);
  return cache.emplace(key, std::move(m)).first->second;
}

// The two lines the program reads from standard input: the GRIB file's path, then the output
// directory. Tests add text to either the directory or the end to check what is ignored.
std::string input_lines(const std::string& grb, const std::string& outdir) {
  return grb + "\n" + outdir + "\n";
}


// Brings a longitude difference into the range above -180 up to and including 180. A point at -175
// and a meridian at 170 give -345, which becomes 15.
double wrap180(double d) {
  while (d > 180.0) d -= 360.0;
  while (d <= -180.0) d += 360.0;
  return d;
}

const double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }

// Angle between grid and earth axes at every point, from the grid's own
// latitudes and longitudes as ecCodes reports them.
std::vector<double> rotation_angles(const e2e::Truth& t) {
  // Zero angles are the answer for earth-relative winds and for grid types other than 3 and 5: the
  // rotation in check_full_run then leaves the decoded winds as they are.
  std::vector<double> a(t.lon.size(), 0.0);
  const int type = t.kgds[0];
  // The sixth kgds entry holds the resolution and component flags; the bit of value 8 says that u
  // and v follow the grid's axes. Indices here count from 0, while at() counts from 1.
  const bool grid_relative = (t.kgds[5] & 8) != 0;
  if (!grid_relative || (type != 3 && type != 5)) return a;
  const double lov = t.kgds[6] / 1000.0;
  double cone = 1.0;
  if (type == 3) {
    const double l1 = t.kgds[11] / 1000.0, l2 = t.kgds[12] / 1000.0;
    // With equal standard latitudes the general formula is 0/0, so the sine of that latitude is
    // used; 25 degrees gives 0.4226. A polar stereographic grid keeps the cone of 1.
    cone = l1 == l2 ? std::sin(rad(l1))
                    : std::log(std::cos(rad(l1)) / std::cos(rad(l2))) /
                          std::log(std::tan(rad(45.0 + l2 / 2)) / std::tan(rad(45.0 + l1 / 2)));
  }
  // The difference must be wrapped before it is multiplied: with a cone below 1, 360 degrees of
  // longitude is not a full turn of the angle. With a cone of 0.4226, a point 10 degrees east of
  // the orientation meridian gets 4.2 degrees.
  for (size_t n = 0; n < a.size(); ++n) a[n] = rad(cone * wrap180(t.lon[n] - lov));
  return a;
}

// The tag ends both output names and datestr starts the model file's name. The rotated flag counts
// only on a Lambert grid; on other types the Lambert message must be absent whatever it says.
struct Expect {
  std::string tag, datestr = "24061512006";
  bool rotated = false;
};

// The 500 hPa temperature record's kgds as this system's own library decodes it.
std::array<int32_t, 200> library_kgds(const std::string& grb, size_t npts) {
  // A unit of its own each time: the library keeps the index of the unit
  // searched last, whatever file that unit was reopened on.
  static int32_t unit = 90;
  ++unit;
  int32_t iret = 0;
  bfopen(unit, grb, iret);
  grib200 jpds, jgds, kpds{}, kgds{};
  jpds.fill(-1);
  jgds.fill(-1);
  // Parameter 11 at level type 100, level 500 is the temperature at 500 hPa; the keys left at -1
  // match anything.
  at(jpds, 5) = 11;
  at(jpds, 6) = 100;
  at(jpds, 7) = 500;
  std::vector<uint8_t> lb(npts);
  std::vector<float> f(npts);
  int32_t kf = 0, k = 0;
  gribget(unit, 0, static_cast<int32_t>(npts), 0, jpds, jgds, kf, k, kpds, kgds, lb, f, iret);
  bfclose(unit, iret);
  return kgds;
}

// Needs an input made without error and a run that has ended. A failing ASSERT here returns from
// this function only, and the record counts are asserted before any record is indexed. The input
// must hold some heights to correct and some zero soil values, or the checks that both cases
// occurred fail.
void check_full_run(const Made& m, const e2e::Child& c, const std::string& outdir, const Expect& x) {
  const e2e::Truth& t = m.truth;
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_EQ(c.err, "");
  const std::string model = x.datestr + "." + x.tag, gds = "gdsinfo." + x.tag;
  // The whole listing is compared, so a leftover temporary file fails the test too. The model
  // file's name begins with a digit and so stands before gdsinfo.
  EXPECT_EQ(e2e::files_in(outdir), (std::vector<std::string>{x.datestr + "." + x.tag, gds}));
  EXPECT_NE(c.out.find(" " + x.tag + " data ---> " + outdir + "/" + model + "\n"), std::string::npos);
  EXPECT_NE(c.out.find(" GDS written to " + outdir + "/" + gds + "\n"), std::string::npos);
  EXPECT_EQ(c.out.find("rotating a lambert projection") != std::string::npos,
            x.rotated && t.kgds[0] == 3);

  const size_t nxny = static_cast<size_t>(t.nx) * t.ny;
  // gdsinfo file: one record of 200 integers = the 500 hPa temperature kgds.
  auto g = e2e::read_records(outdir + "/" + gds);
  ASSERT_EQ(g.error, "");
  ASSERT_EQ(g.data.size(), 1u);
  ASSERT_EQ(g.data[0].size(), 800u);
  // 200 integers of 4 bytes make 800, and the length markers before and after the record add 4
  // each.
  EXPECT_EQ(fs::file_size(outdir + "/" + gds), 808u);
  auto kg = e2e::as_ints(g.data[0]);
  // The truth vouches only for the entries marked known. The comparison with the library's own
  // decoding below covers all 200.
  for (int i = 0; i < 200; ++i)
    if (t.known[i]) {
      EXPECT_EQ(kg[i], t.kgds[i]) << "kgds entry " << i + 1;
    }
  auto lib = library_kgds(m.grb, nxny);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(kg[i], lib[i]) << "kgds entry " << i + 1;

  // Model input file: seven records framed byte by byte.
  auto r = e2e::read_records(outdir + "/" + model);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.data.size(), 7u);
  const size_t field = 4 * nxny * 39;
  // In order: the level count, u, v, height, mixing ratio, the 39 pressures, and 12 surface planes
  // of 4-byte values. On a grid of 135 points a field record has 21060 bytes, the surface record
  // 6480, and the file 90936 with its markers.
  const size_t sizes[7] = {4, field, field, field, field, 4 * 39, 48 * nxny};
  size_t total = 0;
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(r.data[i].size(), sizes[i]) << "record " << i + 1;
    total += sizes[i] + 8;
  }
  EXPECT_EQ(fs::file_size(outdir + "/" + model), total);
  EXPECT_EQ(e2e::as_ints(r.data[0]), std::vector<int32_t>{39});
  auto plev = e2e::as_floats(r.data[5]);
  // Level 1 is 1000 hPa and level 39 is 50 hPa. These whole numbers are exact as floats, so
  // equality is the right test.
  for (int k = 1; k <= 39; ++k) EXPECT_EQ(plev[k - 1], 1025.0f - 25.0f * k);

  auto u = e2e::as_floats(r.data[1]), v = e2e::as_floats(r.data[2]);
  auto z = e2e::as_floats(r.data[3]), q = e2e::as_floats(r.data[4]);
  auto sfc = e2e::as_floats(r.data[6]);
  const auto angle = rotation_angles(t);
  const double dx_scaled = t.kgds[7] * (6367470.0 / 6371200.0);
  // The relative error of rounding the scaled grid length to whole metres: 40635 m scales to
  // 40611.21, is rounded to 40611 and is off by about 5e-6. In a type 0 grid this entry is not a
  // length, so the term is zero.
  const double dx_error = t.kgds[0] == 0 ? 0.0 : std::fabs(std::round(dx_scaled) - dx_scaled) / dx_scaled;
  const double r_gas = 29.25586;
  int corrected = 0, bad_u = 0, bad_speed = 0, bad_z = 0, bad_q = 0;
  for (int k = 1; k <= 39; ++k) {
    const int lev = 1025 - 25 * k;
    const auto& tu = t.fields.at({33, 100, lev});
    const auto& tv = t.fields.at({34, 100, lev});
    const auto& tz = t.fields.at({7, 100, lev});
    const auto& tt = t.fields.at({11, 100, lev});
    const auto& trh = t.fields.at({52, 100, lev});
    for (size_t n = 0; n < nxny; ++n) {
      const size_t i = (k - 1) * nxny + n;
      const double ca = std::cos(angle[n]), sa = std::sin(angle[n]);
      // Turns the grid components onto the earth's axes. A wind of u 10, v 0 at an angle of 30
      // degrees becomes u 8.66, v -5.
      const double ue = tu[n] * ca + tv[n] * sa, ve = tv[n] * ca - tu[n] * sa;
      const double s0 = std::hypot(tu[n], tv[n]), s1 = std::hypot(u[i], v[i]);
      // Within a thousandth of a degree, plus what a displaced pole turns
      // into near the pole itself: varnek's 32-bit grid coordinates of the
      // pole (good to some 50 m) and ecCodes' grid length, an integer number
      // of metres on its own earth (see make_grib.py), off by dx_error.
      const double from_pole = 6371200.0 * rad(90.0 - std::fabs(t.lat[n]));
      // The tolerance is an angle in radians, multiplied by the wind speed when used. At 89
      // degrees the pole is some 111 km away, so 50 m adds about 4.5e-4 to the fixed 1.7e-5.
      const double tol = rad(1e-3) + (50.0 + dx_error * 2.0e7) / from_pole;
      // Within a degree of the pole the direction is not compared, as a small displacement there
      // turns it too far. The speed, which a rotation cannot change, is still checked at those
      // points.
      if (std::fabs(t.lat[n]) < 89.0 && std::hypot(u[i] - ue, v[i] - ve) > s0 * tol + 1e-4) ++bad_u;
      if (std::fabs(s1 - s0) > 1e-5 * s0 + 1e-4) ++bad_speed;
      double want_z = tz[n];
      if (k == 1) {
        // A layer's thickness divided by these factors gives its mean temperature in kelvins.
        // Heights of 100, 310 and 530 m at 1000, 975 and 950 hPa give 287.1 for the lower layer
        // and 293.3 for the upper, so d is about 6.2.
        const double c12 = 25.0 / 1000.0 * r_gas, c23 = 25.0 / 975.0 * r_gas;
        const auto& z2 = t.fields.at({7, 100, 975});
        const auto& z3 = t.fields.at({7, 100, 950});
        const double d = (z3[n] - z2[n]) / c23 - (z2[n] - tz[n]) / c12;
        // So near the threshold, single and double precision may decide differently. The point is
        // left out of the count, and the continue also passes over its mixing ratio at this level.
        if (std::fabs(d - 2.5) < 0.01) continue;  // too close to call
        if (d > 2.5) {
          // The corrected height is rebuilt downwards from 975 hPa with the warmest of the four
          // lowest temperatures. With 975 hPa at 310 m and a maximum of 290 K it is 310 - 290 *
          // 0.7314, about 97.9 m.
          double tmax = tt[n];
          for (int l : {975, 950, 925}) tmax = std::max(tmax, t.fields.at({11, 100, l})[n]);
          want_z = z2[n] - tmax * c12;
          ++corrected;
        }
      }
      if (std::fabs(z[i] - want_z) > 1e-5 * std::fabs(want_z) + 2e-3) ++bad_z;
      // The table is indexed by hundredths of a kelvin: the two decodings of
      // a temperature may fall on either side of a step, so the neighbouring
      // entries are accepted too; the humidity's packing precision is added.
      bool ok = false;
      double want_q = 0.0;
      for (double step : {0.0, -1.0, 1.0}) {
        // A temperature of 273.157 K is cut to entry 27315, so 273.15, 273.14 and 273.16 are
        // tried. The clamp keeps the index between 150 and 450 K.
        const double tk = std::clamp(std::trunc(100.0 * tt[n]) + step, 15000.0, 45000.0) / 100.0;
        const double es = goff_gratch(tk);
        // Humidity is in percent, hence 0.00622 for 0.622 / 100, and es must be in hPa like lev. A
        // humidity of 50 with es 10 at 1000 hPa gives 0.00314.
        const double w = trh[n] * 0.00622 * es / (lev - es);
        if (step == 0.0) want_q = w;
        ok = ok || std::fabs(q[i] - w) <= 1e-4 * w + 1e-6 * 0.622 * es / (lev - es);
      }
      // Zero humidity must give exactly zero; a tolerance would let a small residue pass.
      if (trh[n] == 0.0 ? q[i] != 0.0f : !ok) {
        // Only the first four misfits are printed, so that a wrong field does not flood the log;
        // the rest are just counted.
        if (++bad_q < 5)
          ADD_FAILURE() << "q at level " << k << " point " << n << ": " << q[i] << " want " << want_q;
      }
    }
  }
  EXPECT_EQ(bad_u, 0) << "winds differing from the geometric rotation";
  EXPECT_EQ(bad_speed, 0) << "winds whose speed changed";
  EXPECT_EQ(bad_z, 0) << "heights differing from the decoded or corrected values";
  EXPECT_EQ(bad_q, 0) << "mixing ratios differing from the independent computation";
  EXPECT_GT(corrected, 0) << "the input is made to need some height corrections";
  // The program's own count of corrected points must equal the one found here, which catches a
  // correction made at too many points as well as at too few.
  EXPECT_NE(c.out.find(" modified Z1000 at  " + std::to_string(corrected) + ".  points\n"),
            std::string::npos);

  // The record's plane order. Planes 5 to 12 alternate soil temperature (85) and soil moisture
  // (144) over four layers, whose level value is top * 256 + bottom in centimetres: 2600 is 10 to
  // 40 and 25800 is 100 to 200.
  const Key planes[12] = {{81, 1, 0},       {2, 102, 0},      {1, 1, 0},      {7, 1, 0},
                          {85, 112, 10},    {144, 112, 10},   {85, 112, 2600}, {144, 112, 2600},
                          {85, 112, 10340}, {144, 112, 10340}, {85, 112, 25800}, {144, 112, 25800}};
  int bad_sfc = 0, zeros = 0;
  for (int k = 1; k <= 12; ++k) {
    const auto& d = t.fields.at(planes[k - 1]);
    for (size_t n = 0; n < nxny; ++n) {
      double want = d[n];
      // A zero in a soil plane stands for no value and must have been replaced: by 0.14 in the
      // even planes (moisture), by 273.15 in the odd ones (temperature). Planes 1 to 4 keep their
      // zeros.
      if (k >= 5 && want == 0.0) want = k % 2 == 0 ? 0.14f : 273.15f, ++zeros;
      const float got = sfc[(k - 1) * nxny + n];
      if (std::fabs(got - want) > 1e-6 * std::fabs(want) + 1e-6) ++bad_sfc;
    }
  }
  EXPECT_EQ(bad_sfc, 0);
  EXPECT_GT(zeros, 0) << "the input holds zeros in the soil planes";
}

TEST(VarnekRun, Lambert212GridRelativeWinds) {
  NEED_ECCODES();
  const Made& m = made("lambert212");
  ASSERT_EQ(m.error, "");
  ASSERT_EQ(m.truth.nx, 185);
  const std::string out = e2e::fresh_dir("l212");
  auto c = e2e::run(VARNEK_EXE, out, input_lines(m.grb, out));
  check_full_run(m, c, out, {.tag = "OZV212", .rotated = true});
}

TEST(VarnekRun, PolarStereographic104) {
  NEED_ECCODES();
  const Made& m = made("polar104");
  ASSERT_EQ(m.error, "");
  const std::string out = e2e::fresh_dir("p104");
  auto c = e2e::run(VARNEK_EXE, out, input_lines(m.grb, out));
  check_full_run(m, c, out, {.tag = "OZV104", .rotated = true});
  EXPECT_NE(c.out.find(" in stereo sub found lat,lon "), std::string::npos);
}

TEST(VarnekRun, GridOfMoreThan100000Points) {
  NEED_ECCODES();
  const Made& m = made("bigpolar");
  ASSERT_EQ(m.error, "");
  ASSERT_GT(m.truth.nx * m.truth.ny, 100000);
  const std::string out = e2e::fresh_dir("bigpolar");
  auto c = e2e::run(VARNEK_EXE, out, input_lines(m.grb, out));
  EXPECT_NE(c.out.find(" back from gribget in get_gds:  0\n 330,  310,"), std::string::npos);
  check_full_run(m, c, out, {.tag = "OZVwrk", .rotated = true});
}

TEST(VarnekRun, LatLon255WindsAsRead) {
  NEED_ECCODES();
  const Made& m = made("latlon255");
  ASSERT_EQ(m.error, "");
  const std::string out = e2e::fresh_dir("ll255");
  // Winds are expected exactly as decoded, since rotation_angles gives zeros for this grid. The
  // third input line must change nothing.
  auto c = e2e::run(VARNEK_EXE, out, input_lines(m.grb, out) + "ignored third line\n");
  check_full_run(m, c, out, {.tag = "OZVwrk"});
  EXPECT_NE(c.out.find(" not doing a wind rotation...\n BACK FROM read_degrib\n"), std::string::npos);
}

TEST(VarnekRun, LambertAcrossTheDateLine) {
  NEED_ECCODES();
  const Made& m = made("dateline");
  ASSERT_EQ(m.error, "");
  // The first point is stored west-negative, east of the date line; the
  // orientation meridian lies west of it, so every longitude difference
  // crosses 180 degrees.
  EXPECT_EQ(m.truth.kgds[4], -175000);
  EXPECT_EQ(m.truth.kgds[6], 170000);
  for (double x : m.truth.lon) {
    // Puts longitudes into 0 to 360 whichever sign they are stored with: -175 becomes 185.
    const double east = std::fmod(x + 720.0, 360.0);
    EXPECT_GT(east, 180.0);
    EXPECT_LT(east, 230.0);
  }
  const std::string out = e2e::fresh_dir("dateline");
  // The extra words stand on the directory's line; the check below looks in out, so only the first
  // word may be taken as the directory.
  auto c = e2e::run(VARNEK_EXE, out, input_lines(m.grb, out + " trailing words"));
  // Grid 211 of another centre has no tag of its own: "OZV" and its number.
  check_full_run(m, c, out, {.tag = "OZV211", .rotated = true});
}

TEST(VarnekRun, GoldenStandardOutput) {
  NEED_ECCODES();
  const Made& m = made("small");
  ASSERT_EQ(m.error, "");
  const std::string out = e2e::fresh_dir("golden");
  auto c = e2e::run(VARNEK_EXE, out, input_lines(m.grb, out));
  ASSERT_EQ(c.status, 0) << c.err;
  std::string got = c.out;
  for (const std::string& from : {m.dir, out}) {
    // Replaces the directories, which depend on where the tests run, by fixed marks. The loop ends
    // because neither mark contains the path it replaces.
    for (size_t p; (p = got.find(from)) != std::string::npos;)
      got.replace(p, from.size(), from == out ? "@OUT@" : "@IN@");
  }
  const std::string golden = std::string(GOLDEN_DIR) + "/small.stdout";
  // With the variable set, the golden file is rewritten first and the comparison then reads back
  // what was just written, so such a run proves nothing about the output. The temporary stream is
  // closed at the end of this statement, before the file is read.
  if (std::getenv("VARNEK_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(got, e2e::read_file(golden));
  check_full_run(m, c, out, {.tag = "OZVwrk"});
}

// The extra options go to make_grib and into the cache key, so each case gets an input of its own.
// The last line is given without its newline.
struct StopCase {
  const char* name;
  const char* which;
  std::vector<std::string> extra;
  std::string last_line;  // the last standard-output line before the stop
};

TEST(VarnekStops, LeaveNoOutputAndKeepOlderFiles) {
  NEED_ECCODES();
  // The humidity gap at 500 hPa has good levels on both sides and cannot be patched; missing
  // humidity at the top is filled instead, as VarnekRepairs checks.
  const StopCase cases[] = {
      {"height 900", "small", {"--omit", "7:100:900"}, " Height data missing at level:  900."},
      {"temperature 50", "small", {"--omit", "11:100:50"}, " Temperature data missing at level:  50."},
      {"u 1000", "small", {"--omit", "33:100:1000"}, " U-wind data missing at level:  1000."},
      {"v 525 rotated", "dateline", {"--omit", "34:100:525"}, " V-wind data missing at level:  525."},
      {"rh gap", "small", {"--omit", "52:100:500"}, " RH patch did not work."},
      {"no 500 hPa temperature", "small", {"--omit", "11:100:500"},
       " the GRIB file holds no 500 hPa temperature record, status 99 (no record with these keys)"},
  };
  for (const auto& sc : cases) {
    const Made& m = made(sc.which, sc.extra);
    ASSERT_EQ(m.error, "") << sc.name;
    // The case's index in the array keeps the directories apart where several cases share one
    // input name.
    const std::string out = e2e::fresh_dir(std::string("stop_") + sc.which + std::to_string(&sc - cases));
    const std::string tag = std::string(sc.which) == "dateline" ? "OZV211" : "OZVwrk";
    { std::ofstream(out + "/24061512006." + tag) << "older model file"; }
    { std::ofstream(out + "/gdsinfo." + tag) << "older gdsinfo file"; }
    // The older files bear the very names this run would write, and their streams are closed by
    // now. A program that opened its outputs before checking its input would empty them.
    auto c = e2e::run(VARNEK_EXE, out, input_lines(m.grb, out));
    EXPECT_EQ(c.status, 1) << sc.name;
    EXPECT_EQ(c.err, " STOP 1\n") << sc.name;
    // Must be fatal: with a shorter output the subtraction below would wrap round and substr would
    // throw.
    ASSERT_GE(c.out.size(), sc.last_line.size() + 1) << sc.name;
    EXPECT_EQ(c.out.substr(c.out.size() - sc.last_line.size() - 1), sc.last_line + "\n") << sc.name;
    EXPECT_EQ(e2e::files_in(out), (std::vector<std::string>{"24061512006." + tag, "gdsinfo." + tag}))
        << sc.name;
    EXPECT_EQ(e2e::read_file(out + "/24061512006." + tag), "older model file") << sc.name;
    EXPECT_EQ(e2e::read_file(out + "/gdsinfo." + tag), "older gdsinfo file") << sc.name;
  }
}

TEST(VarnekStops, MissingGribFileIsNotCreated) {
  const std::string out = e2e::fresh_dir("nofile");
  auto c = e2e::run(VARNEK_EXE, out, out + "/absent.grb\n" + out + "\n");
  // Status 2 marks a failure to read or write, status 1 a stop on the data.
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.err, "I/O failure on '" + out + "/absent.grb': cannot open: No such file or directory\n");
  EXPECT_NE(c.out.find(" Error opening unit=11, file name = " + out + "/absent.grb iostat = "),
            std::string::npos)
      << c.out;
  EXPECT_TRUE(e2e::files_in(out).empty());
}

TEST(VarnekStops, TemperatureRecordClaimingPointsItDoesNotHoldStopsInTheGridSummary) {
  // A 500 hPa temperature message of a few dozen bytes whose grid
  // description claims 65535 x 200 points: the run stops after the grid
  // summary, in a small address space, instead of sizing every array for 13
  // million points before the same record fails again.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
  using namespace g1w;
  Pds p;
  LatLon g{.ni = 65535, .nj = 200, .la1 = 10000, .lo1 = 0, .la2 = 9000, .lo2 = 2000, .di = 1000,
           .dj = 1000};
  // Six packed values stand against 65535 * 200 = 13107000 claimed points.
  Bds d{.packed = {0, 1, 2, 3, 4, 5}, .nbits = 8, .ref = 250.0, .E = 0};
  const std::string out = e2e::fresh_dir("short500");
  write_file(out + "/in.grb", message({.pds = pds(p), .gds = gds_latlon(g), .bds = bds_simple(d)}));
  // The last argument limits the child's address space to 512 MiB. One 39-level field of floats
  // for the claimed grid would take about 2 GB, so sizing the arrays first would fail differently.
  // The input name is relative because the child runs in out.
  auto c = e2e::run(VARNEK_EXE, out, "in.grb\n" + out + "\n", 512ull << 20);
  EXPECT_EQ(c.status, 1) << c.err;
  EXPECT_EQ(c.err, " STOP 1\n");
  EXPECT_NE(c.out.find("\n back from gribget in get_gds:  "), std::string::npos) << c.out;
  // Only the text before the status number is compared, so the test does not depend on which
  // status the library gives.
  const std::string last = " the 500 hPa temperature record of the GRIB file cannot be read, status ";
  EXPECT_NE(c.out.rfind("\n" + last), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("calling degrib2model"), std::string::npos);
  EXPECT_EQ(e2e::files_in(out), (std::vector<std::string>{"in.grb"}));
}

// A file of GRIB edition 2 messages (ecCodes' conversion of an edition 1
// file) is a stop on bad data whose line names the edition; a file that
// also holds edition 1 messages stops on the missing record as before.
TEST(VarnekStops, EditionTwoFileStopsWithALineThatSaysSo) {
  if (!ecc::available()) GTEST_SKIP() << "ecCodes tools or GRIB1 sample not installed";
  const std::string dir = e2e::fresh_dir("edition2_in");
  const ecc::Grid g{.nx = 5, .ny = 4, .la1 = 40000, .lo1 = 0, .la2 = 37000, .lo2 = 4000,
                    .di = 1000, .dj = 1000};
  const ecc::Field t500{11, 100, 500, {250.0}, 0}, z500{7, 100, 500, {5500.0}, 0};
  ASSERT_EQ(ecc::make(dir + "/both.grb", g, {}, {t500, z500}), "");
  ASSERT_EQ(ecc::make(dir + "/t500.grb", g, {}, {t500}), "");
  ASSERT_EQ(ecc::make(dir + "/z500.grb", g, {}, {z500}), "");
  ASSERT_EQ(ecc::to_edition2(dir + "/both.grb", dir + "/both2.grb"), "");
  ASSERT_EQ(ecc::to_edition2(dir + "/t500.grb", dir + "/t500_2.grb"), "");
  // Octet 8 of a GRIB message holds the edition number in both editions; this makes sure that the
  // conversion really took place.
  ASSERT_EQ(e2e::read_file(dir + "/both2.grb").substr(7, 1), "\2");  // the edition octet
  { std::ofstream(dir + "/mixed.grb", std::ios::binary)
        << e2e::read_file(dir + "/t500_2.grb") << e2e::read_file(dir + "/z500.grb"); }
  const struct {
    const char* file;
    std::string last_line;
  } cases[] = {
      {"both2.grb",
       " the GRIB file holds 2 GRIB edition 2 messages and no edition 1 message; only GRIB "
       "edition 1 is read"},
      {"mixed.grb",
       " the GRIB file holds no 500 hPa temperature record, status 99 (no record with these keys)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = e2e::fresh_dir(std::string("edition2_") + c.file);
    { std::ofstream(out + "/gdsinfo.OZVwrk") << "older gdsinfo file"; }
    auto r = e2e::run(VARNEK_EXE, out, input_lines(dir + "/" + c.file, out));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, " STOP 1\n");
    const auto lines = e2e::lines_of(r.out);
    ASSERT_GE(lines.size(), 2u);
    // Both files give the same search status, 99; only the line after it tells a file without any
    // edition 1 message from one that merely lacks the record.
    EXPECT_EQ(lines[lines.size() - 2], " back from gribget in get_gds:  99");
    EXPECT_EQ(lines.back(), c.last_line);
    EXPECT_EQ(e2e::files_in(out), (std::vector<std::string>{"gdsinfo.OZVwrk"}));
    EXPECT_EQ(e2e::read_file(out + "/gdsinfo.OZVwrk"), "older gdsinfo file");
  }
}

TEST(VarnekStops, MissingOutputDirectoryIsAnIoFailure) {
  NEED_ECCODES();
  const Made& m = made("small");
  ASSERT_EQ(m.error, "");
  const std::string out = e2e::fresh_dir("nodir");
  auto c = e2e::run(VARNEK_EXE, out, input_lines(m.grb, out + "/absent"));
  EXPECT_EQ(c.status, 2);
  EXPECT_NE(c.err.find(out + "/absent"), std::string::npos) << c.err;
  // The absent directory must not be created either, so out stays empty.
  EXPECT_TRUE(e2e::files_in(out).empty());
}

TEST(VarnekStops, EmptyStandardInputIsAnIoFailure) {
  const std::string out = e2e::fresh_dir("nostdin");
  auto c = e2e::run(VARNEK_EXE, out, "");
  EXPECT_EQ(c.status, 2);
  EXPECT_NE(c.err.find("standard input"), std::string::npos);
}

TEST(VarnekRepairs, MissingLandSeaAndTopHumidity) {
  NEED_ECCODES();
  // Leaves out the land/sea mask, the humidity of the two top levels and the deepest soil
  // temperature: gaps the program is to fill and not stop on.
  const Made& m = made("small", {"--omit", "81:1:0", "--omit", "52:100:50", "--omit", "52:100:75",
                                 "--omit", "85:112:25800"});
  ASSERT_EQ(m.error, "");
  const std::string out = e2e::fresh_dir("repairs");
  auto c = e2e::run(VARNEK_EXE, out, input_lines(m.grb, out));
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  // The land/sea read finds nothing and no point count exists for its dump.
  EXPECT_NE(c.out.find(" first GRIBGET, IRET1=  99\n LAND/SEA READ!!!!! \n \n PMSL READ!!!!! \n"),
            std::string::npos);
  EXPECT_NE(c.out.find(" RH data missing at level:  38,  75.\n Calling RH patch.\n"
                       " checking RH at lev=  75.\n checking RH at lev=  100.\n Copying 100  mb to 75  mb.\n"
                       " Copying 75  mb to 50  mb.\n"),
            std::string::npos);
  EXPECT_NE(c.out.find(" SURFACE DATA MISSING...  1\n"), std::string::npos);
  EXPECT_NE(c.out.find(" SURFACE DATA MISSING...  11\n filling soil temp data...\n"), std::string::npos);
  auto r = e2e::read_records(out + "/24061512006.OZVwrk");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.data.size(), 7u);
  const size_t nxny = 9 * 15;
  auto sfc = e2e::as_floats(r.data[6]);
  // Plane 1, the land/sea mask, has no substitute and holds the missing value throughout. Plane
  // 11, soil temperature from 100 to 200 cm, is a copy of plane 7, the 10 to 40 cm layer.
  for (size_t n = 0; n < nxny; ++n) {
    EXPECT_EQ(sfc[n], -99999.0f);
    EXPECT_EQ(sfc[10 * nxny + n], sfc[6 * nxny + n]);  // plane 11 from plane 7
  }
  // Levels 38 and 39 carry level 37's humidity, converted at their own pressure.
  auto q = e2e::as_floats(r.data[4]);
  const auto& rh37 = m.truth.fields.at({52, 100, 100});
  const auto& t39 = m.truth.fields.at({11, 100, 50});
  for (size_t n = 0; n < nxny; ++n) {
    // The humidity comes from 100 hPa but the temperature and pressure from level 39, at 50 hPa,
    // which lies at offset 38 * nxny. Copying the finished mixing ratio upwards instead would fail
    // here.
    const double es = goff_gratch(std::trunc(100.0 * t39[n]) / 100.0);
    const double want = rh37[n] * 0.00622 * es / (50.0 - es);
    EXPECT_NEAR(q[38 * nxny + n], want, 1e-3 * want + 1e-12);
  }
}

}  // namespace
