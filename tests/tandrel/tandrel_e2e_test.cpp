// Whole runs of the built tandrel on tile files made by ecCodes at test time
// (make_tiles.py): one Lambert conformal forecast cut into tiles, listed in
// shuffled order. The written combined grid is checked point by point against
// the forecast's decoded tiles: winds against the geometric rotation from the
// forecast's own latitudes and longitudes, mixing ratio against an
// independent Goff-Gratch computation, the height correction recomputed; the
// gdsinfo record, the names, the ordering lines, the stops and their
// leftovers, and a golden standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "child_run.h"
#include "goff_gratch.h"
#include "record_file.h"
#include "test_files.h"
#include "tiles.h"

namespace fs = std::filesystem;

namespace {

// A float holds this value exactly, so values read from the records can be compared with it by
// equality.
constexpr double kMissing = -99999.0;
constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a TEST body,
// ahead of the first call of made(). Inside a helper it would leave just the helper and the test
// would run on.
#define NEED_ECCODES() \
  if (!tiles::available()) GTEST_SKIP() << "ecCodes (python3-eccodes) not installed"

// The process id keeps parallel test processes apart. Whatever stood under the name is deleted
// first, so asking twice for one name within a process wipes what the first caller put there.
std::string fresh_dir(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("tandrel_e2e." + std::to_string(getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d.string();
}

// Each input is made once per test process.
const tiles::Made& made(const std::string& name, const std::vector<std::string>& options) {
  // The key is the name alone: on a hit the options are ignored, so one name must always go with
  // one option list. References to map elements stay valid when others are added, which lets tests
  // hold the result while more inputs are made.
  static std::map<std::string, tiles::Made> cache;
  auto it = cache.find(name);
  if (it == cache.end())
    it = cache.emplace(name, tiles::make(fresh_dir("in_" + name), options)).first;
  return it->second;
}

// Standard input: the tiles in the given order, the end line, the directory.
std::string tile_list(const tiles::Made& m, const std::vector<int>& listed, const std::string& out) {
  std::string s;
  for (int n : listed) s += m.path(n) + "\n";
  return s + "9999\n" + out + "\n";
}

// The program's output lines begin with a blank, which the expected texts in the tests leave out.
std::string line_of(const std::string& text) { return " " + text + "\n"; }

bool has_line(const std::string& out, const std::string& text) {
  // The line must match whole, from its leading blank to its line end, so a count of 12 does not
  // match 120. The rfind at position 0 is a starts-with test for the first line, which has no line
  // end before it.
  return out.find("\n" + line_of(text)) != std::string::npos || out.rfind(line_of(text), 0) == 0;
}

// What a run must produce. The order must not be empty: its first tile supplies the first point in
// gdsinfo and the cone for the wind check, its last tile the remaining grid description.
struct Expect {
  std::vector<int> order;  // the tile order the run must use
  int nx = 0, ny = 0;      // the combined grid
  std::string datestr = "24061512006";
};

// Angle between the grid's y axis and north at a point, from the
// forecast's longitude there (LoV 95 W, standard latitudes of the tiles).
double angle_at(double lon, const tiles::Tile& tile) {
  // The standard latitudes are stored in millidegrees. When they are equal the two-latitude
  // formula would be 0/0, so the tangent cone's sine is used instead. For 30 and 60 degrees the
  // result is ln(1.732) / ln(2.155), about 0.716.
  const double l1 = tile.kgds[11] / 1000.0, l2 = tile.kgds[12] / 1000.0;
  const double cone = l1 == l2 ? std::sin(rad(l1))
                               : std::log(std::cos(rad(l1)) / std::cos(rad(l2))) /
                                     std::log(std::tan(rad(45.0 + l2 / 2)) / std::tan(rad(45.0 + l1 / 2)));
  // The difference must be wrapped before it is multiplied: with a cone below 1, a surplus 360
  // degrees would no longer be a full turn. Longitude 270 gives 365, wrapped to 5 degrees east of
  // the central meridian.
  double d = lon + 95.0;
  while (d > 180.0) d -= 360.0;
  while (d <= -180.0) d += 360.0;
  return rad(cone * d);
}

// Checks a finished run from the outside in: exit status and file names, placement lines, gdsinfo,
// record sizes, then the values against tiles::combine for the same order. A failed ASSERT leaves
// just this function, so the caller carries on after it.
void check_run(const tiles::Made& m, const e2e::Child& c, const std::string& outdir,
               const Expect& x) {
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_EQ(c.err, "");
  const std::string model = x.datestr + ".OZV_tile", gds = "gdsinfo.OZV_tile";
  // The exact list also rules out temporary files left behind. The digits of the model file's name
  // sort before the g of gdsinfo, which fixes the order here.
  EXPECT_EQ(e2e::files_in(outdir), (std::vector<std::string>{model, gds}));
  EXPECT_TRUE(has_line(c.out, "computed NX,NY=  " + std::to_string(x.nx) + ",  " +
                                  std::to_string(x.ny)))
      << c.out;
  const tiles::Truth& t = m.truth;
  // Every tile's placement line, in the run's order.
  size_t from = 0;
  for (int n : x.order) {
    const tiles::Tile* tile = t.by_number(n);
    ASSERT_NE(tile, nullptr);
    // The truth counts offsets from 0 and the program from 1. Equal neighbours are printed in the
    // repeat form of list-directed output: offsets 0, 0 read as 2*1, while 0, 47 read as 1,  48.
    const int i = tile->i0 + 1, j = tile->j0 + 1;
    const std::string ij = i == j ? "2*" + std::to_string(i)
                                  : std::to_string(i) + ",  " + std::to_string(j);
    const size_t at = c.out.find("\n writing from I,J=  " + ij + "\n", from);
    ASSERT_NE(at, std::string::npos) << "tile " << n << " at " << ij;
    // Searching on from here enforces the order of the lines. It steps one character rather than
    // past the whole match because the line end closing this line is also the one the next pattern
    // starts with.
    from = at + 1;
  }

  // gdsinfo: the last tile's grid description with the combined grid's size
  // and the first tile's first point.
  const tiles::Tile& first = *t.by_number(x.order.front());
  const tiles::Tile& last = *t.by_number(x.order.back());
  auto g = e2e::read_records(outdir + "/" + gds);
  ASSERT_EQ(g.error, "");
  ASSERT_EQ(g.data.size(), 1u);
  auto kg = e2e::as_ints(g.data[0]);
  ASSERT_EQ(kg.size(), 200u);
  EXPECT_EQ(kg[1], x.nx);
  EXPECT_EQ(kg[2], x.ny);
  EXPECT_EQ(kg[3], first.la1);
  EXPECT_EQ(kg[4], first.lo1);
  for (int i = 5; i < 200; ++i) {
    // Entries the truth has no value for are passed over. Entries 2 to 5 were compared above, as
    // they do not come from the last tile.
    if (last.known[i]) {
      EXPECT_EQ(kg[i], last.kgds[i]) << "kgds entry " << i + 1;
    }
  }
  // 3 is the GRIB data representation type of a Lambert conformal grid.
  EXPECT_EQ(kg[0], 3);

  auto r = e2e::read_records(outdir + "/" + model);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.data.size(), 7u);
  const size_t nxny = static_cast<size_t>(x.nx) * x.ny;
  // 156 is 39 levels of 4-octet reals and 48 is 12 surface planes of them. A grid of 118 x 94 has
  // 11092 points, so its upper-air records take 1730352 octets each.
  const size_t sizes[7] = {4, 156 * nxny, 156 * nxny, 156 * nxny, 156 * nxny, 156, 48 * nxny};
  for (int i = 0; i < 7; ++i) ASSERT_EQ(r.data[i].size(), sizes[i]) << "record " << i + 1;
  EXPECT_EQ(e2e::as_ints(r.data[0]), std::vector<int32_t>{39});
  auto plev = e2e::as_floats(r.data[5]);
  // The levels run from 1000 hPa at k = 1 down to 50 hPa at k = 39. These are whole numbers, exact
  // in a float, so equality is the right test.
  for (int k = 1; k <= 39; ++k) EXPECT_EQ(plev[k - 1], 1025.0f - 25.0f * k);
  auto u = e2e::as_floats(r.data[1]), v = e2e::as_floats(r.data[2]);
  auto z = e2e::as_floats(r.data[3]), q = e2e::as_floats(r.data[4]);
  auto sfc = e2e::as_floats(r.data[6]);

  const tiles::Combined w = tiles::combine(t, x.order, x.nx, x.ny);
  const double r_gas = 29.25586;
  int corrected = 0, bad_u = 0, bad_z = 0, bad_q = 0, bad_sfc = 0, bad_missing = 0;
  for (int k = 1; k <= 39; ++k) {
    const int lev = 1025 - 25 * k;
    for (size_t n = 0; n < nxny; ++n) {
      // Levels follow one another, each a full plane of nxny points. The same index serves the
      // records and the combined truth, and adding nxny moves one level up.
      const size_t i = (k - 1) * nxny + n;
      // Owner 0 marks a point that no tile covers. Height and wind must hold the missing value
      // there, and there is nothing to compare further.
      if (w.owner[n] == 0) {
        if (z[i] != kMissing || u[i] != kMissing || v[i] != kMissing) ++bad_missing;
        continue;
      }
      const double a = angle_at(w.lon[n], first);
      // Turns grid-relative components into eastward and northward ones. With a = 30 degrees, a
      // wind of 10 along the grid's y axis becomes 5 eastward and 8.66 northward.
      const double ue = w.u[i] * std::cos(a) + w.v[i] * std::sin(a);
      const double ve = w.v[i] * std::cos(a) - w.u[i] * std::sin(a);
      const double s0 = std::hypot(w.u[i], w.v[i]);
      // A thousandth of a degree, and what the tile's own pole position (from
      // its first point, rounded to millidegrees) adds.
      const double from_pole = 6371200.0 * rad(90.0 - w.lat[n]);
      // The tolerance is an angle times the wind speed, allowing the pole to be 200 m off. At
      // latitude 40 the pole is about 5560 km away, so a 20 m/s wind may differ by roughly 0.0012
      // m/s.
      if (std::hypot(u[i] - ue, v[i] - ve) > s0 * (rad(1e-3) + 200.0 / from_pole) + 1e-4) {
        // The first four differences are reported in detail; after that they are just counted, and
        // the total is checked after the loops.
        if (++bad_u < 5)
          ADD_FAILURE() << "wind at level " << k << " point " << n << ": " << u[i] << ", " << v[i]
                        << " want " << ue << ", " << ve;
      }
      double want_z = w.z[i];
      if (k == 1) {
        // These factors turn a layer's mean temperature into its thickness in metres, about 0.731
        // and 0.750 per kelvin. Dividing thicknesses by them gives layer temperatures: 220 m below
        // 230 m means 300.8 K and 306.6 K, so d is 5.8 and the lowest height is recomputed.
        const double c12 = 25.0 / 1000.0 * r_gas, c23 = 25.0 / 975.0 * r_gas;
        const double z2 = w.z[nxny + n], z3 = w.z[2 * nxny + n];
        const double d = (z3 - z2) / c23 - (z2 - w.z[n]) / c12;
        // Rounding in the program's own arithmetic could decide either way this close to the
        // threshold. The continue also skips the mixing ratio of this point at the lowest level.
        if (std::fabs(d - 2.5) < 0.01) continue;  // too close to call
        if (d > 2.5) {
          // The warmest of the four lowest levels, 1000 to 925 hPa, stands for the whole bottom
          // layer. With z2 = 320 m and 295 K the new height is 320 - 215.8 = 104.2 m.
          double tmax = w.t[n];
          for (int l = 1; l <= 3; ++l) tmax = std::max(tmax, w.t[l * nxny + n]);
          want_z = z2 - tmax * c12;
          ++corrected;
        }
      }
      if (std::fabs(z[i] - want_z) > 1e-5 * std::fabs(want_z) + 2e-3) ++bad_z;
      // The saturation table steps by hundredths of a kelvin: either
      // neighbouring entry is accepted too.
      bool ok = false;
      for (double step : {0.0, -1.0, 1.0}) {
        // 273.156 K is cut to 273.15, and the entries for 273.14 and 273.16 pass as well. The
        // clamp holds the lookup between 150 and 450 K.
        const double tk = std::clamp(std::trunc(100.0 * w.t[i]) + step, 15000.0, 45000.0) / 100.0;
        const double es = e2e::goff_gratch(tk);
        // Relative humidity is in percent, hence 0.622 / 100. With 50 percent, es = 10 hPa and a
        // level of 500 hPa the ratio is 50 * 0.00622 * 10 / 490, about 0.00635. The second term of
        // the tolerance below keeps a humidity of 0 from demanding exact equality.
        const double want = w.rh[i] * 0.00622 * es / (lev - es);
        ok = ok || std::fabs(q[i] - want) <= 1e-4 * std::fabs(want) + 1e-6 * 0.622 * es / (lev - es);
      }
      if (!ok && ++bad_q < 5) ADD_FAILURE() << "q at level " << k << " point " << n << ": " << q[i];
    }
  }
  for (size_t i = 0; i < 12 * nxny; ++i)
    if (std::fabs(sfc[i] - w.sfc[i]) > 1e-6 * std::fabs(w.sfc[i]) + 1e-6) {
      if (++bad_sfc < 5)
        ADD_FAILURE() << "plane " << i / nxny + 1 << " point " << i % nxny << ": " << sfc[i]
                      << " want " << w.sfc[i];
    }
  EXPECT_EQ(bad_u, 0) << "winds differing from the geometric rotation";
  EXPECT_EQ(bad_z, 0) << "heights differing from the decoded or corrected values";
  EXPECT_EQ(bad_q, 0) << "mixing ratios differing from the independent computation";
  EXPECT_EQ(bad_sfc, 0) << "surface values differing from the tiles'";
  EXPECT_EQ(bad_missing, 0) << "uncovered points not missing";
  // Without at least one corrected point, the comparison of recomputed heights above would prove
  // nothing.
  EXPECT_GT(corrected, 0) << "the input is made to need some height corrections";
  EXPECT_TRUE(has_line(c.out, "modified Z1000 at  " + std::to_string(corrected) + ".  points"));
}

// One run with its expected results. The name is also the cache key in made() and part of the
// directory names, so cases with different options need different names.
struct RunCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<int> listed;  // standard input order
  std::vector<std::string> lines;  // ordering lines, in order (none: no ordering)
  Expect expect;
};

// Makes or reuses the tiles, runs the program, compares the start of standard output literally,
// then leaves the files and the remaining lines to check_run.
void run_case(const RunCase& rc) {
  SCOPED_TRACE(rc.name);
  const tiles::Made& m = made(rc.name, rc.options);
  ASSERT_EQ(m.error, "");
  const std::string out = fresh_dir(std::string("out_") + rc.name);
  const auto c = e2e::run(TANDREL_EXE, out, tile_list(m, rc.listed, out));
  std::string numbers = line_of("these are the tile numbers: ");
  for (int n : rc.listed) numbers += line_of(std::to_string(n));
  std::string ordering;
  for (const std::string& l : rc.lines) ordering += line_of(l);
  const std::string head = line_of("will process  " + std::to_string(rc.listed.size()) + "  tiles") +
                           numbers + ordering;
  EXPECT_EQ(c.out.substr(0, head.size()), head);
  // No ordering pass may follow the listed ones. For a case with no lines this, together with the
  // head, shows that the order was left as given.
  EXPECT_EQ(c.out.find("sorting the tile numbers", head.size()), std::string::npos);
  check_run(m, c, out, rc.expect);
}

TEST(TandrelRun, FourTilesInShuffledOrder) {
  NEED_ECCODES();
  // A pass swaps neighbours that are out of order: 3, 1, 4, 2 becomes 1, 3, 2, 4. The smallest is
  // now first and the largest last, so the passes end even though 3 still precedes 2.
  run_case({"four", {"--tiles", "2x2"}, {3, 1, 4, 2},
            {"sorting the tile numbers", "new order  1,  3,  2,  4"},
            {.order = {1, 3, 2, 4}, .nx = 118, .ny = 94}});
}

TEST(TandrelRun, FourTilesInReverseNeedThreePasses) {
  NEED_ECCODES();
  run_case({"reverse", {"--tiles", "2x2"}, {4, 3, 2, 1},
            {"sorting the tile numbers", "new order  3,  2,  1,  4", "sorting the tile numbers",
             "new order  2,  1,  3,  4", "sorting the tile numbers", "new order  1,  2,  3,  4"},
            {.order = {1, 2, 3, 4}, .nx = 118, .ny = 94}});
}

TEST(TandrelRun, SmallestFirstAndLargestLastStayAsListed) {
  NEED_ECCODES();
  run_case({"kept", {"--tiles", "2x2", "--numbers", "11,12,13,14"}, {11, 13, 12, 14}, {},
            {.order = {11, 13, 12, 14}, .nx = 118, .ny = 94}});
}

// The sizes add up from the usual 59 x 47 tiles: 59 + 59 + 32 = 150 columns and 47 + 33 = 80 rows.
TEST(TandrelRun, SixTilesOfDifferentSizes) {
  NEED_ECCODES();
  // The forecast's east column and north row are narrower than the others.
  run_case({"six", {"--tiles", "3x2", "--grid", "150x80"}, {5, 2, 6, 1, 4, 3},
            {"sorting the tile numbers", "new order  2,  5,  1,  4,  3,  6",
             "sorting the tile numbers", "new order  2,  1,  4,  3,  5,  6",
             "sorting the tile numbers", "new order  1,  2,  3,  4,  5,  6"},
            {.order = {1, 2, 3, 4, 5, 6}, .nx = 150, .ny = 80}});
}

TEST(TandrelRun, TheTilesForecastTimeNamesTheOutput) {
  NEED_ECCODES();
  run_case({"hours",
            {"--tiles", "2x2", "--p1", "9@1", "--p1", "9@2", "--p1", "9@3", "--p1", "9@4"},
            {1, 2, 3, 4}, {},
            {.order = {1, 2, 3, 4}, .nx = 118, .ny = 94, .datestr = "24061512009"}});
}

TEST(TandrelRun, SecantCone) {
  NEED_ECCODES();
  // Two different standard latitudes take angle_at through its logarithmic formula.
  run_case({"secant", {"--tiles", "3x1", "--latin", "30,60"}, {2, 3, 1},
            {"sorting the tile numbers", "new order  2,  1,  3", "sorting the tile numbers",
             "new order  1,  2,  3"},
            {.order = {1, 2, 3}, .nx = 177, .ny = 47}});
}

TEST(TandrelRun, OneTileIsItsOwnOrigin) {
  NEED_ECCODES();
  // A single tile is both the first and the last, so no ordering line is expected.
  run_case({"one", {"--tiles", "1x1", "--tile-size", "40x30"}, {1}, {},
            {.order = {1}, .nx = 40, .ny = 30}});
}

TEST(TandrelRun, OverlappingTilesTheLaterWins) {
  NEED_ECCODES();
  // Neighbours share five columns or rows, packed with other bit counts: the
  // shared points decode differently in each tile.
  const RunCase rc{"overlap", {"--tiles", "2x2", "--overlap", "5"}, {1, 2, 3, 4}, {},
                   {.order = {1, 2, 3, 4}, .nx = 113, .ny = 89}};
  // Each shared strip is counted once: 59 + 59 - 5 = 113 columns and 47 + 47 - 5 = 89 rows.
  run_case(rc);
  const tiles::Truth& t = made(rc.name, rc.options).truth;
  const auto& a = t.by_number(1)->fields.at({11, 100, 500});
  const auto& b = t.by_number(2)->fields.at({11, 100, 500});
  int differ = 0;
  // Columns 54 to 58 of tile 1 are columns 0 to 4 of tile 2, in rows of 59 points. If they decoded
  // alike, the run above could not show which tile had won.
  for (int j = 0; j < 47; ++j)
    for (int i = 54; i < 59; ++i) differ += a[i + j * 59] != b[i - 54 + j * 59];
  EXPECT_GT(differ, 0) << "the overlap must tell the two tiles apart";
}

TEST(TandrelRun, ElevenTilesNeverSearchAnotherFilesIndex) {
  NEED_ECCODES();
  // Eleven tiles for 4 x 3 places leave a block of 20 x 20 points uncovered, which takes check_run
  // through its missing-value branch.
  run_case({"eleven", {"--tiles", "4x3", "--tile-size", "20x20", "--count", "11"},
            {7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11},
            {"sorting the tile numbers", "new order  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11"},
            {.order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, .nx = 80, .ny = 60}});
}

TEST(TandrelRun, TwentyNineTiles) {
  NEED_ECCODES();
  std::vector<int> listed(29), order(29);
  std::iota(order.begin(), order.end(), 1);
  // 29 is prime, so multiples of 12 modulo 29 reach each number from 1 to 29 exactly once.
  for (int k = 0; k < 29; ++k) listed[static_cast<size_t>(k)] = (k * 12) % 29 + 1;  // 1 13 25 8 ...
  std::rotate(listed.begin(), listed.begin() + 1, listed.end());  // 1 no longer first
  // The ascending order set here is overwritten below by the order read from the output, which is
  // why this test does its own run instead of calling run_case.
  RunCase rc{"twentynine", {"--tiles", "6x5", "--tile-size", "20x20", "--count", "29"}, listed,
             {}, {.order = order, .nx = 120, .ny = 100}};
  const tiles::Made& m = made(rc.name, rc.options);
  ASSERT_EQ(m.error, "");
  const std::string out = fresh_dir("out_twentynine");
  const auto c = e2e::run(TANDREL_EXE, out, tile_list(m, listed, out));
  // The passes leave the tiles between the first and the last in the order
  // they made; the placement lines follow that order.
  const size_t at = c.out.rfind("\n new order ");
  ASSERT_NE(at, std::string::npos);
  std::vector<int> final_order;
  // The searched text is 12 characters long, counting its leading line end, so this keeps just the
  // numbers of the last ordering line.
  std::string rest = c.out.substr(at + 12, c.out.find('\n', at + 1) - at - 12);
  for (size_t p = 0; p < rest.size();) {
    size_t e = rest.find(',', p);
    // stoi skips the blanks before a number. After the last comma e is npos, and the oversized
    // length makes substr take the rest.
    final_order.push_back(std::stoi(rest.substr(p, e - p)));
    p = e == std::string::npos ? rest.size() : e + 1;
  }
  ASSERT_EQ(final_order.size(), 29u);
  EXPECT_EQ(final_order.front(), 1);
  EXPECT_EQ(final_order.back(), 29);
  rc.expect.order = final_order;
  check_run(m, c, out, rc.expect);
}

TEST(TandrelRepairs, SurfacePlaneMissingInTheFirstTileIsReportedAfterEveryTile) {
  NEED_ECCODES();
  const RunCase rc{"nolandsea", {"--tiles", "2x2", "--omit", "81:1:0@1"}, {1, 2, 3, 4}, {},
                   {.order = {1, 2, 3, 4}, .nx = 118, .ny = 94}};
  run_case(rc);
  const tiles::Made& m = made(rc.name, rc.options);
  // run_case keeps its output to itself, so the program runs a second time, into other
  // directories, to get the text to search.
  const auto c = e2e::run(TANDREL_EXE, fresh_dir("nolandsea_again"),
                          tile_list(m, {1, 2, 3, 4}, fresh_dir("nolandsea_out")));
  size_t count = 0;
  for (size_t p = 0; (p = c.out.find(" SURFACE DATA MISSING...  1\n", p)) != std::string::npos; ++p)
    ++count;
  // Tile 1 covers the combined grid's first point, and the plane is absent there, so the message
  // returns after each of the four tiles.
  EXPECT_EQ(count, 4u);
}

TEST(TandrelRepairs, SoilPlaneMissingInEveryTileIsFilledEverywhere) {
  NEED_ECCODES();
  const RunCase rc{"nosoil", {"--tiles", "2x2", "--omit", "85:112:10340", "--omit", "144:112:25800"},
                   {1, 2, 3, 4}, {}, {.order = {1, 2, 3, 4}, .nx = 118, .ny = 94}};
  run_case(rc);
  const tiles::Made& m = made(rc.name, rc.options);
  const auto c = e2e::run(TANDREL_EXE, fresh_dir("nosoil_again"),
                          tile_list(m, {1, 2, 3, 4}, fresh_dir("nosoil_out")));
  // Reported once, after the first tile: the combined grid's first point
  // holds a value from then on.
  for (const char* line : {" SURFACE DATA MISSING...  9\n", " SURFACE DATA MISSING...  12\n"}) {
    const size_t p = c.out.find(line);
    ASSERT_NE(p, std::string::npos) << line;
    EXPECT_EQ(c.out.find(line, p + 1), std::string::npos) << line;
    // Row 48 begins the second row of tiles, so the message must appear before the first tile of
    // that row is placed.
    EXPECT_LT(p, c.out.find(" writing from I,J=  1,  48\n")) << line;
  }
}

TEST(TandrelRepairs, TopHumidityMissingInEveryTileIsPatched) {
  NEED_ECCODES();
  const RunCase rc{"notoprh", {"--tiles", "2x1", "--omit", "52:100:50"}, {1, 2}, {},
                   {.order = {1, 2}, .nx = 118, .ny = 47}};
  const tiles::Made& m = made(rc.name, rc.options);
  ASSERT_EQ(m.error, "");
  const std::string out = fresh_dir("notoprh_out");
  const auto c = e2e::run(TANDREL_EXE, out, tile_list(m, rc.listed, out));
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_NE(c.out.find(" RH data missing at level:  50.\n Calling RH patch.\n Copying 75  mb to 50  mb.\n"),
            std::string::npos)
      << c.out;
  // The patched level is the one below it.
  auto q = e2e::as_floats(e2e::read_records(out + "/24061512006.OZV_tile").data[4]);
  const size_t nxny = 118u * 47u;
  int same = 0;
  // Index 38 is the 50 hPa level and 37 the 75 hPa level below it; the sum counts points whose
  // mixing ratios differ. A copied relative humidity still gives another ratio, because pressure
  // and saturation differ.
  for (size_t n = 0; n < nxny; ++n) same += q[38 * nxny + n] != q[37 * nxny + n];
  EXPECT_GT(same, 0);  // converted at its own pressure and temperature
}

TEST(TandrelRun, GoldenStandardOutput) {
  NEED_ECCODES();
  const RunCase rc{"golden", {"--tiles", "2x1", "--tile-size", "24x16"}, {2, 1},
                   {"sorting the tile numbers", "new order  1,  2"},
                   {.order = {1, 2}, .nx = 48, .ny = 16}};
  const tiles::Made& m = made(rc.name, rc.options);
  ASSERT_EQ(m.error, "");
  const std::string out = fresh_dir("out_golden");
  const auto c = e2e::run(TANDREL_EXE, out, tile_list(m, rc.listed, out));
  ASSERT_EQ(c.status, 0) << c.err;
  std::string got = c.out;
  // The directories contain the process id and change from run to run, so fixed marks take their
  // place before the comparison.
  for (const std::string& from : {m.dir, out})
    for (size_t p; (p = got.find(from)) != std::string::npos;)
      got.replace(p, from.size(), from == out ? "@OUT@" : "@IN@");
  const std::string golden = std::string(TANDREL_GOLDEN_DIR) + "/two_tiles.stdout";
  // With the variable set, the golden file is rewritten before it is read, so the comparison below
  // then checks the output against itself. The temporary stream closes at the end of the
  // statement, so the text is on disk by then.
  if (std::getenv("TANDREL_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(got, e2e::read_file(golden));
  check_run(m, c, out, rc.expect);
}

struct StopCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<int> listed;
  std::string last_line;  // the last standard-output line
};

// Runs the case's tiles (2 x 2 and its options) into a directory that holds
// an older pair of outputs: exit 1, " STOP 1", `last` (with @N for the path
// of tile N) as the last line, and the older pair as it was. Returns the
// standard output.
std::string expect_stop(const StopCase& sc, std::string last) {
  std::vector<std::string> options = {"--tiles", "2x2"};
  options.insert(options.end(), sc.options.begin(), sc.options.end());
  const tiles::Made& m = made(sc.name, options);
  EXPECT_EQ(m.error, "");
  if (!m.error.empty()) return {};
  const std::string out = fresh_dir(std::string("stop_") + sc.name);
  { std::ofstream(out + "/24061512006.OZV_tile") << "older model file"; }
  { std::ofstream(out + "/gdsinfo.OZV_tile") << "older gdsinfo file"; }
  const auto c = e2e::run(TANDREL_EXE, out, tile_list(m, sc.listed, out));
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, " STOP 1\n");
  for (size_t p; (p = last.find('@')) != std::string::npos;)
    last.replace(p, 2, m.path(last[p + 1] - '0'));
  EXPECT_GE(c.out.size(), last.size() + 1);
  if (c.out.size() >= last.size() + 1) {
    EXPECT_EQ(c.out.substr(c.out.size() - last.size() - 1), last + "\n") << c.out;
  }
  EXPECT_EQ(e2e::files_in(out),
            (std::vector<std::string>{"24061512006.OZV_tile", "gdsinfo.OZV_tile"}));
  // Compared whole, but not printed: a rewritten file is binary.
  EXPECT_TRUE(e2e::read_file(out + "/24061512006.OZV_tile") == "older model file");
  EXPECT_TRUE(e2e::read_file(out + "/gdsinfo.OZV_tile") == "older gdsinfo file");
  return c.out;
}

TEST(TandrelStops, LeaveNoOutputAndKeepOlderFiles) {
  NEED_ECCODES();
  const std::vector<StopCase> cases = {
      {"noheight500", {"--omit", "7:100:500@3"}, {1, 2, 3, 4}, ""},
      {"zerodx", {"--zero-dx", "2"}, {1, 2, 3, 4}, ""},
      {"toolarge", {"--tile-size", "60x47"}, {1, 2, 3, 4}, ""},
      {"beyond", {"--shrink", "4:30x47"}, {1, 2, 3, 4}, ""},
      {"foreign", {"--foreign", "2"}, {1, 2, 3, 4}, ""},
      {"latertilelevel", {"--omit", "11:100:700@3"}, {1, 2, 3, 4}, ""},
      {"heightall", {"--omit", "7:100:700"}, {1, 2, 3, 4}, " Height data missing at level:  700."},
      {"windfirst", {"--omit", "34:100:1000@1"}, {1, 2, 3, 4}, " V-wind data missing at level:  1000."},
  };
  std::vector<std::string> expected_last = {
      " the tile file @3 holds no readable 500 hPa geopotential height record, status 99 (no record "
      "with these keys)",
      " tile @2: cannot be placed: its grid length or cone constant is 0, or its first point lies "
      "beyond any grid",
      " tile @1: a grid of 60 x 47 points does not fit the tile layout of 59 x 47",
      " tile @2: placed at 60, 1 it reaches beyond the combined grid of 89 x 94 points",
      " the record of parameter 11, level type 100, level 850 of tile file @2 describes a grid of 58 "
      "x 47 points other than the tile's 59 x 47",
      " tile file @3 has no temperature at level: 700.",
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    expect_stop(cases[k], k < expected_last.size() ? expected_last[k] : cases[k].last_line);
  }
}

// Tiles that would be merged into a wrong combined grid: the stop comes in
// the main unit's pass over the grid summaries, before any field is read.
TEST(TandrelStops, TilesThatCannotMakeOneGridStopBeforeAnyFieldIsRead) {
  NEED_ECCODES();
  const std::string order_rule = ": the smallest tile number must be the south-west tile";
  const std::string time_rule = ": every tile must hold the same forecast time";
  const std::vector<StopCase> cases = {
      // Tile 1 is the south-east one: tile 2 lies west of it, tile 3 west
      // and north, tile 4 north (its own column, so tile 2 is the one).
      {"westofone", {"--numbers", "2,1,3,4"}, {1, 2, 3, 4},
       " tile @2: its first point lies west of the first tile's" + order_rule},
      // Tile 1 is the north-west one: tile 2 lies south of it.
      {"southofone", {"--numbers", "2,4,1,3"}, {1, 2, 3, 4},
       " tile @2: its first point lies south of the first tile's" + order_rule},
      // Tile 1 is the north-east one: tile 2 (south-west) lies west and south.
      {"southwestofone", {"--numbers", "2,3,4,1"}, {1, 2, 3, 4},
       " tile @2: its first point lies west and south of the first tile's" + order_rule},
      {"otherhour", {"--p1", "12@2"}, {1, 2, 3, 4},
       " tile @2: its date string 24061512012 is not the first tile's 24061512006" + time_rule},
      // A tile left over from the cycle before: the same forecast hour.
      {"othercycle", {"--cycle", "6@3"}, {3, 1, 4, 2},
       " tile @3: its date string 24061506006 is not the first tile's 24061512006" + time_rule},
  };
  for (const StopCase& sc : cases) {
    SCOPED_TRACE(sc.name);
    const std::string out = expect_stop(sc, sc.last_line);
    EXPECT_EQ(out.find("computed NX,NY="), std::string::npos) << "stopped before the size";
  }
}

TEST(TandrelStops, TileFileThatCannotBeOpenedIsAnInputFailure) {
  NEED_ECCODES();
  const tiles::Made& m = made("open", {"--tiles", "2x1"});
  ASSERT_EQ(m.error, "");
  const std::string out = fresh_dir("stop_open");
  { std::ofstream(out + "/gdsinfo.OZV_tile") << "older gdsinfo file"; }
  struct Case {
    const char* what;
    std::string path;
  };
  // Both cases use one output directory, which works because each must leave it exactly as it was.
  const Case cases[] = {{"missing", m.dir + "/tile02x"}, {"a directory", m.dir + "/dir02"}};
  fs::create_directories(m.dir + "/dir02");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto c = e2e::run(TANDREL_EXE, out, m.path(1) + "\n" + k.path + "\n9999\n" + out + "\n");
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.out.find("\n Error opening unit=11, file name = " + k.path + " IRET= "),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.err.find(k.path), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find("STOP"), std::string::npos) << c.err;
    // The failed open must not have created the missing file.
    EXPECT_FALSE(fs::exists(m.dir + "/tile02x"));
    EXPECT_EQ(e2e::files_in(out), (std::vector<std::string>{"gdsinfo.OZV_tile"}));
    EXPECT_EQ(e2e::read_file(out + "/gdsinfo.OZV_tile"), "older gdsinfo file");
  }
}

TEST(TandrelStops, RefusedParameterLinesWriteNothing) {
  NEED_ECCODES();
  const tiles::Made& m = made("lines", {"--tiles", "2x1"});
  ASSERT_EQ(m.error, "");
  const std::string out = fresh_dir("stop_lines");
  struct Case {
    const char* what;
    std::string input;
  };
  // Each input breaks one rule: no tile before the end line, a tile name without a number, a blank
  // directory, and a directory name lengthened by 240 characters.
  const Case cases[] = {
      {"empty list", "9999\n" + out + "\n"},
      {"not a number", m.path(1) + "\n" + m.dir + "/tileXY\n9999\n" + out + "\n"},
      {"empty output directory", m.path(1) + "\n9999\n\n"},
      {"output directory too long", m.path(1) + "\n9999\n" + out + "/" + std::string(240, 'd') + "\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto c = e2e::run(TANDREL_EXE, out, k.input);
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.err.find("bad parameter line (line "), std::string::npos) << c.err;
    EXPECT_EQ(c.out.find("BFIO_OPENRW"), std::string::npos) << "no tile was opened";
    // The directory is shared by the four cases, so a file left by one would make the later ones
    // fail as well.
    EXPECT_TRUE(e2e::files_in(out).empty());
  }
}

// A name shorter than the first leaves the number columns past its end: the
// blanks there are no tile number (read as 0 the tile would become the
// origin), even when the file exists under that name.
TEST(TandrelStops, NumberColumnsPastTheEndOfAShorterNameAreRefused) {
  NEED_ECCODES();
  const tiles::Made& m = made("shorter", {"--tiles", "2x2"});
  ASSERT_EQ(m.error, "");
  fs::create_directory_symlink(".", m.dir + "/sub");
  const std::string out = fresh_dir("stop_shorter");
  { std::ofstream(out + "/gdsinfo.OZV_tile") << "older gdsinfo file"; }
  const std::string sub = m.dir + "/sub/tile";
  const std::string first = sub + "01";
  const std::string length = std::to_string(first.size());
  const std::string columns =
      "columns " + std::to_string(first.size() - 1) + " and " + length + " (\"";
  struct Case {
    const char* what;
    std::string second;   // line 2
    std::string field;    // what its number columns hold
    bool past_the_end;
  };
  const Case cases[] = {
      {"blanks", m.path(2), "  ", true},
      {"a sign", sub + "+", "+ ", true},
      {"letters", sub + "ab", "ab", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto c = e2e::run(TANDREL_EXE, out,
                            first + "\n" + k.second + "\n" + sub + "03\n" + sub + "04\n9999\n" +
                                out + "\n");
    EXPECT_EQ(c.status, 2);
    const std::string cause = "bad parameter line (line 2, tile name): " + columns + k.field +
                              "\") do not hold a tile number";
    EXPECT_NE(c.err.find(cause), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find("past the end of the name") != std::string::npos, k.past_the_end) << c.err;
    EXPECT_EQ(c.err.find("STOP"), std::string::npos) << c.err;
    EXPECT_EQ(c.out.find("BFIO_OPENRW"), std::string::npos) << "no tile was opened";
    EXPECT_EQ(e2e::files_in(out), (std::vector<std::string>{"gdsinfo.OZV_tile"}));
    EXPECT_TRUE(e2e::read_file(out + "/gdsinfo.OZV_tile") == "older gdsinfo file");
  }
}

}  // namespace
