// tandrel's own steps in-process: the tile list and its refusals, the tile
// numbers and the ordering passes, the placement rules, the corner, the move
// into the tile layout, and the whole flow on small GRIB1 tiles built byte by
// byte (so that the sanitizer build runs the merge over real arrays).
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "grib1_writer.h"
#include "record_file.h"
#include "runtime.h"
#include "tandrel.h"

namespace {

// Runs f with `input` as standard input.
vt::Run with_input(const std::string& input, std::function<void()> f) {
  std::istringstream in(input);
  rt::set_in(&in);
  vt::Run r = vt::run(std::move(f));
  rt::set_in(nullptr);
  return r;
}

std::string lines(std::initializer_list<std::string> l) {
  std::string s;
  for (const auto& x : l) s += x + "\n";
  return s;
}

TEST(TandrelTileList, EndLineAndNames) {
  struct Case {
    std::string input;
    size_t names;
    std::string outdir;
  };
  const Case cases[] = {
      {lines({"a/t01", "a/t02", "9999", "/out"}), 2, "/out"},
      {lines({"a/t01", "9999      ", "/out trailing"}), 1, "/out"},
      // A leading blank or a fifth digit makes a name.
      {lines({"a/t01", " 9999", "99990", "9999", "/o"}), 3, "/o"},
  };
  for (const Case& c : cases) {
    tandrel::TileList t;
    const auto r = with_input(c.input, [&] { t = tandrel::read_tile_list(); });
    EXPECT_EQ(r.status, 0) << c.input;
    EXPECT_EQ(t.names.size(), c.names) << c.input;
    EXPECT_EQ(rt::name_of(t.outdir), c.outdir) << c.input;
    EXPECT_EQ(r.out, " will process  " + std::to_string(c.names) + "  tiles\n");
    for (const auto& n : t.names) EXPECT_EQ(n.size(), 255u);
  }
}

TEST(TandrelTileList, LinesThatMakeNoTileListAreInputFailures) {
  std::string thirty;
  for (int k = 1; k <= 30; ++k) thirty += "a/t" + std::to_string(10 + k) + "\n";
  const std::string long_dir(235, 'd');
  struct Case {
    const char* what;
    std::string input;
  };
  const Case cases[] = {
      {"end line first", lines({"9999", "/out"})},
      {"no end line within 30 lines", thirty + "9999\n/out\n"},
      {"no output directory line", lines({"a/t01", "9999"})},
      {"empty output directory", lines({"a/t01", "9999", ""})},
      {"output directory starting with a blank", lines({"a/t01", "9999", " /out"})},
      {"output directory too long", lines({"a/t01", "9999", long_dir})},
      {"output directory without a blank in its line", lines({"a/t01", "9999", std::string(300, 'd')})},
      {"empty standard input", ""},
  };
  for (const Case& c : cases) {
    const auto r = with_input(c.input, [] { tandrel::read_tile_list(); });
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.out.find("will process"), std::string::npos) << c.what;
  }
  // 234 characters leave room for the longer name.
  const auto ok = with_input(lines({"a/t01", "9999", std::string(234, 'd')}),
                             [] { tandrel::read_tile_list(); });
  EXPECT_EQ(ok.status, 0);
}

std::vector<std::string> padded(std::initializer_list<std::string> names) {
  std::vector<std::string> v;
  for (const auto& n : names) v.push_back(n + std::string(255 - n.size(), ' '));
  return v;
}

TEST(TandrelTileNumbers, TheColumnsThatEndTheFirstName) {
  std::vector<int32_t> numbers;
  // Columns 4 and 5 for every name, whatever its own length.
  const auto names = padded({"d/t03", "d/t1", "d/x-2", "d/t12345", "d/+3", "dd/ 7"});
  const auto r = vt::run([&] { numbers = tandrel::tile_numbers(names); });
  EXPECT_EQ(r.status, 0);
  // "d/t03" ends at column 5: columns 4 and 5 hold "03"; "d/t1 " "1 "; "d/x-2"
  // "-2"; "d/t12345" "12"; "d/+3" "+3"; "dd/ 7" " 7".
  EXPECT_EQ(numbers, (std::vector<int32_t>{3, 1, -2, 12, 3, 7}));
  EXPECT_EQ(r.out,
            lines({" these are the tile numbers: ", " 3", " 1", " -2", " 12", " 3", " 7"}));
}

TEST(TandrelTileNumbers, FieldsAndNamesThatHoldNoNumberAreInputFailures) {
  const std::vector<std::vector<std::string>> cases = {
      padded({"a"}),                       // shorter than 2 characters
      {std::string(255, 'x')},             // no blank within its 255 characters
      padded({"d/t01", "d/tab"}),          // letters
      padded({"d/t01", "d/t1."}),          // a point
      padded({"d/t01", "d/t"}),            // blanks: past the end of a shorter name
      padded({"d/t01", "dd/ +"}),          // a sign alone
      padded({"d/t01", "d/t-"}),           // a sign and a blank
  };
  for (const auto& names : cases) {
    const auto r = vt::run([&] { tandrel::tile_numbers(names); });
    EXPECT_EQ(r.status, 2) << names.back().substr(0, 8);
  }
}

TEST(TandrelOrdering, PassesUntilSmallestFirstAndLargestLast) {
  struct Case {
    std::vector<int32_t> in, out;
    std::vector<std::string> printed;
  };
  const Case cases[] = {
      {{3, 1, 4, 2}, {1, 3, 2, 4}, {"sorting the tile numbers", "new order  1,  3,  2,  4"}},
      {{4, 3, 2, 1},
       {1, 2, 3, 4},
       {"sorting the tile numbers", "new order  3,  2,  1,  4", "sorting the tile numbers",
        "new order  2,  1,  3,  4", "sorting the tile numbers", "new order  1,  2,  3,  4"}},
      {{11, 13, 12, 14}, {11, 13, 12, 14}, {}},
      {{5}, {5}, {}},
      // Equal numbers are never exchanged: the first pass leaves 2 first.
      {{2, 2, 1},
       {1, 2, 2},
       {"sorting the tile numbers", "new order  2,  1,  2", "sorting the tile numbers",
        "new order  1,  2*2"}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> numbers = c.in;
    std::vector<std::string> names;
    for (int32_t n : c.in) names.push_back("name" + std::to_string(n));
    const auto r = vt::run([&] { tandrel::order_tiles(numbers, names); });
    EXPECT_EQ(numbers, c.out);
    for (size_t k = 0; k < names.size(); ++k)
      EXPECT_EQ(names[k], "name" + std::to_string(numbers[k]));  // names move with numbers
    std::string want;
    for (const auto& l : c.printed) want += " " + l + "\n";
    EXPECT_EQ(r.out, want);
  }
}

// A tile at 35 N, 100 W on a 40 km grid true at 25 N, LoV 95 W.
tandrel::Gds tile_at(int32_t la1, int32_t lo1) {
  return {10, 10, la1, lo1, -95000, 40000, 40000, 25000, 25000};
}

TEST(TandrelPlacement, ColumnsAndRowsFromTheFirstPoint) {
  const tandrel::Gds first = tile_at(35000, -100000);
  struct Case {
    tandrel::Gds gds;
    int32_t ival, jval;
  };
  const Case cases[] = {
      {first, 1, 1},
      // Some 500 m north: beyond 100 m but within one scaled grid length.
      {tile_at(35005, -100000), 1, 2},
      // Absolute distances: south-west of the first tile counts positive.
      {tile_at(34995, -100000), 1, 2},
      // Two degrees west along the parallel: some 168 km (4.6 scaled grid
      // lengths) west and, the parallel bending away from the grid row, some
      // 7 km (0.2 of one) north.
      {tile_at(35000, -102000), 6, 2},
      // Longitudes of 180 E or more are taken west.
      {tile_at(35000, 260000), 1, 1},
  };
  for (const Case& c : cases) {
    int32_t ival = 0, jval = 0;
    ASSERT_TRUE(tandrel::get_index(first, ival, jval, c.gds));
    EXPECT_EQ(ival, c.ival) << c.gds[2] << " " << c.gds[3];
    EXPECT_EQ(jval, c.jval) << c.gds[2] << " " << c.gds[3];
  }
}

TEST(TandrelPlacement, WestOrSouthOfTheFirstPointBeyondItsColumnAndRow) {
  const tandrel::Gds first = tile_at(35000, -100000);
  struct Case {
    tandrel::Gds gds;
    bool west, south;
  };
  const Case cases[] = {
      {first, false, false},
      {tile_at(35005, -100000), false, false},  // some 500 m north
      {tile_at(34995, -100000), false, true},   // some 500 m south
      // A thousandth of a degree west, some 90 m: the first tile's column.
      {tile_at(35000, -100001), false, false},
      {tile_at(35000, -100002), true, false},   // some 180 m west
      {tile_at(35000, -99998), false, false},   // some 180 m east
      // Two degrees west along the parallel: west, and north of the row.
      {tile_at(35000, -102000), true, false},
      {tile_at(34000, -101000), true, true},
  };
  for (const Case& c : cases) {
    const tandrel::Side side = tandrel::west_or_south(first, c.gds);
    EXPECT_EQ(side.west, c.west) << c.gds[2] << " " << c.gds[3];
    EXPECT_EQ(side.south, c.south) << c.gds[2] << " " << c.gds[3];
  }
}

TEST(TandrelPlacement, TilesThatCannotBePlaced) {
  const tandrel::Gds first = tile_at(35000, -100000);
  tandrel::Gds no_dx = tile_at(36000, -100000), no_dy = no_dx, flat = no_dx;
  no_dx[5] = 0;
  no_dy[6] = 0;
  // Standard latitudes 30 N and 30 S: one colatitude, two integers, a cone
  // constant of 0 / 0.
  flat[7] = 30000;
  flat[8] = -30000;
  for (const auto& g : {no_dx, no_dy, flat}) {
    int32_t ival = 0, jval = 0;
    EXPECT_FALSE(tandrel::get_index(first, ival, jval, g));
  }
}

TEST(TandrelCorner, OnePointTileIsItsFirstPointAndLongitudesWrap) {
  float lat = 0, lon = 0;
  tandrel::Gds one = tile_at(35000, -100000);
  one[0] = one[1] = 1;
  tandrel::lambert(lat, lon, one);
  EXPECT_NEAR(lat, 35.0, 1e-4);
  EXPECT_NEAR(lon, -100.0, 1e-4);
  // A tile west of the date line whose north-east corner lies east of it.
  const tandrel::Gds across = {59, 47, 50000, 175000, 170000, 40000, 40000, 30000, 60000};
  tandrel::lambert(lat, lon, across);
  EXPECT_GT(lat, 50.0);
  EXPECT_LT(lon, -120.0);
  EXPECT_GT(lon, -180.0);
}

TEST(TandrelLayout, CompactFieldIntoTheTileLayout) {
  // 2 x 3 points, 2 levels: value = 100 level + 10 row + column.
  std::vector<float> src;
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 2; ++i) src.push_back(static_cast<float>(100 * k + 10 * j + i));
  std::vector<float> dst(59 * 47 * 2, 1.0f);
  tandrel::resort_1d(src, dst, 2, {2, 3, 0, 0, 0, 0, 0, 0, 0});
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 47; ++j)
      for (int i = 1; i <= 59; ++i) {
        const float got = dst[static_cast<size_t>(i - 1 + 59 * (j - 1) + 2773 * (k - 1))];
        const float want = i <= 2 && j <= 3 ? static_cast<float>(100 * k + 10 * j + i) : -9999.0f;
        ASSERT_EQ(got, want) << i << " " << j << " " << k;
      }
}

// The move point by point as the layout defines it (every point the pad,
// then each source point that both arrays hold), against resort_1d on
// shapes and array sizes that cut rows, levels and the arrays short.
TEST(TandrelLayout, TileLayoutMatchesThePointByPointMove) {
  struct Case {
    int32_t nx, ny, levels;
    size_t source, destination;
  };
  const Case cases[] = {
      {59, 47, 3, 59 * 47 * 3, 2773 * 3},      // a full tile: one run per level
      {58, 46, 2, 58 * 46 * 2, 2773 * 2},      // pad at every row's end and above the rows
      {3, 2, 2, 3 * 2 * 2, 2773 * 3},          // a level more than the source fills
      {60, 48, 2, 60 * 48 * 2, 2773 * 2},      // wider and taller than the layout
      {5, 4, 2, 5 * 4 * 2 - 7, 2773 * 2},      // a source that ends inside a row
      {59, 47, 2, 59 * 47 * 2, 2773 + 100},    // a destination that ends inside a level
      {0, 4, 2, 8, 2773 * 2},                  // nothing to move
  };
  for (const Case& c : cases) {
    std::vector<float> src(c.source);
    for (size_t n = 0; n < src.size(); ++n) src[n] = static_cast<float>(n + 1);
    std::vector<float> want(c.destination, -9999.0f);
    const size_t ni = static_cast<size_t>(std::clamp(c.nx, 0, 59));
    const size_t nj = static_cast<size_t>(std::clamp(c.ny, 0, 47));
    for (size_t k = 0; k < static_cast<size_t>(c.levels); ++k)
      for (size_t j = 0; j < nj; ++j)
        for (size_t i = 0; i < ni; ++i) {
          const size_t to = i + 59 * j + 2773 * k;
          const size_t from = i + static_cast<size_t>(c.nx) * (j + static_cast<size_t>(c.ny) * k);
          if (to < want.size() && from < src.size()) want[to] = src[from];
        }
    std::vector<float> got(c.destination, 1.0f);
    tandrel::resort_1d(src, got, c.levels, {c.nx, c.ny, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(got, want) << c.nx << " x " << c.ny << " x " << c.levels;
  }
}

// ---- the whole flow on byte-built Lambert tiles ---------------------------

using Key = std::array<int, 3>;  // parameter, level type, level value
// The surface planes 1 to 12 in plane order.
constexpr std::array<Key, 12> kPlanes = {{{81, 1, 0},       {2, 102, 0},       {1, 1, 0},
                                          {7, 1, 0},        {85, 112, 10},     {144, 112, 10},
                                          {85, 112, 2600},  {144, 112, 2600},  {85, 112, 10340},
                                          {144, 112, 10340}, {85, 112, 25800}, {144, 112, 25800}}};

g1w::bytes message(int nx, int ny, const Key& key, double value) {
  using namespace g1w;
  Pds p;
  p.param = key[0];
  p.level_type = key[1];
  p.level = key[2];
  p.year = 24;
  p.month = 6;
  p.day = 15;
  p.hour = 12;
  p.p1 = 6;
  Lambert g{.nx = nx, .ny = ny, .la1 = 35000, .lo1 = -100000, .lov = -95000, .dx = 40000,
            .dy = 40000, .latin1 = 25000, .latin2 = 25000};
  Bds d;
  d.ref = value;
  return g1w::message({.pds = pds(p), .gds = gds_lambert(g), .bds = bds_simple(d)});
}

// Every field the converter reads, constant, all tiles on the same first
// point: surface plane k holds 10 k + offset, height 100 k + offset at level
// k; `omit` leaves messages out.
std::string tile_file(const std::string& name, int nx, int ny, double offset,
                      const std::vector<Key>& omit = {}) {
  g1w::FileImage f;
  auto add = [&](const Key& key, double value) {
    if (std::find(omit.begin(), omit.end(), key) == omit.end()) f.add(message(nx, ny, key, value));
  };
  for (size_t k = 0; k < kPlanes.size(); ++k) add(kPlanes[k], 10.0 * (k + 1) + offset);
  for (int k = 1; k <= 39; ++k) {
    const int lev = 1025 - 25 * k;
    add({7, 100, lev}, 100.0 * k + offset);
    add({11, 100, lev}, 250.0 + offset);
    add({52, 100, lev}, 50.0);
    add({33, 100, lev}, 10.0);
    add({34, 100, lev}, 0.0);
  }
  const std::string path = g1w::scratch_path(name);
  f.write(path);
  return path;
}

struct Flow {
  vt::Run run;
  std::string out;
  e2e::Records model;
};

// The driver on the tiles in the listed order, into a fresh directory.
Flow run_flow(const std::string& name, const std::vector<std::string>& listed) {
  Flow f;
  f.out = g1w::scratch_path(name + "_out");
  std::filesystem::create_directories(f.out);
  std::string input;
  for (const auto& t : listed) input += t + "\n";
  f.run = with_input(input + "9999\n" + f.out + "\n", [] { tandrel::degrib2model_driver(); });
  if (f.run.status == 0) f.model = e2e::read_records(f.out + "/24061512006.OZV_tile");
  return f;
}

TEST(TandrelFlow, LaterTileOnTheSamePointOverwritesTheEarlier) {
  const std::string t1 = tile_file("flow_t01", 4, 2, 0.0);
  const std::string t2 = tile_file("flow_t02", 5, 3, 7.0);
  const Flow f = run_flow("flow", {t2, t1});
  ASSERT_EQ(f.run.status, 0) << f.run.out;
  EXPECT_NE(f.run.out.find(" computed NX,NY=  5,  3\n"), std::string::npos);
  // Both tiles start at the same point.
  const size_t first = f.run.out.find(" writing from I,J=  2*1\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(f.run.out.find(" writing from I,J=  2*1\n", first + 1), std::string::npos);
  ASSERT_EQ(f.model.error, "");
  ASSERT_EQ(f.model.data.size(), 7u);
  const auto z = e2e::as_floats(f.model.data[3]);
  ASSERT_EQ(z.size(), 15u * 39u);
  for (size_t n = 0; n < 15; ++n) EXPECT_EQ(z[15 + n], 207.0f) << n;  // level 2, the later tile
  const auto sfc = e2e::as_floats(f.model.data[6]);
  ASSERT_EQ(sfc.size(), 15u * 12u);
  for (size_t n = 0; n < sfc.size(); ++n) EXPECT_EQ(sfc[n], 10.0f * (n / 15 + 1) + 7.0f) << n;
}

TEST(TandrelFlow, SoilPlaneALaterTileLacksComesFromItsOwnUpperLayer) {
  const std::string t1 = tile_file("soil_t01", 4, 2, 0.0);
  const std::string t2 = tile_file("soil_t02", 5, 3, 3.0, {kPlanes[8], kPlanes[11]});
  const Flow f = run_flow("soil", {t1, t2});
  ASSERT_EQ(f.run.status, 0) << f.run.out;
  ASSERT_EQ(f.model.data.size(), 7u);
  const auto sfc = e2e::as_floats(f.model.data[6]);
  ASSERT_EQ(sfc.size(), 15u * 12u);
  for (size_t n = 0; n < 15; ++n) {
    EXPECT_EQ(sfc[8 * 15 + n], 73.0f) << n;   // plane 9 from plane 7
    EXPECT_EQ(sfc[11 * 15 + n], 83.0f) << n;  // plane 12 from plane 8
    EXPECT_EQ(sfc[9 * 15 + n], 103.0f) << n;  // plane 10 as read
  }
}

TEST(TandrelFlow, LaterTileLackingALevelTheFirstHasStops) {
  const std::string t1 = tile_file("level_t01", 4, 2, 0.0);
  const std::string t2 = tile_file("level_t02", 5, 3, 3.0, {{11, 100, 700}});
  const Flow f = run_flow("level", {t1, t2});
  EXPECT_EQ(f.run.status, 1);
  EXPECT_NE(f.run.out.find("\n tile file " + t2 + " has no temperature at level: 700.\n"),
            std::string::npos)
      << f.run.out;
  EXPECT_TRUE(std::filesystem::is_empty(f.out));
}

TEST(TandrelFlow, EarlierTileBeyondTheLastTilesGridStops) {
  const std::string t1 = tile_file("beyond_t01", 5, 3, 0.0);
  const std::string t2 = tile_file("beyond_t02", 4, 2, 7.0);
  const Flow f = run_flow("beyond", {t1, t2});
  EXPECT_EQ(f.run.status, 1);
  EXPECT_NE(f.run.out.find(" tile " + t1 +
                           ": placed at 1, 1 it reaches beyond the combined grid of 4 x 2 points\n"),
            std::string::npos)
      << f.run.out;
  EXPECT_TRUE(std::filesystem::is_empty(f.out));
}

}  // namespace

namespace {

// A tile file of GRIB edition 2 messages stops in the grid summary with the
// line that names the edition; one of edition 1 without the 500 hPa height
// keeps the tile's own line.
TEST(TandrelGridSummary, TileFileOfEditionTwoMessagesSaysSo) {
  g1w::FileImage two;
  two.add(g1w::message_edition2(64));
  two.add(g1w::message_edition2(64));
  const std::string ed2 = g1w::scratch_path("edition2_t01");
  two.write(ed2);
  const std::string ed1 = tile_file("no_z500_t01", 4, 2, 0.0, {{7, 100, 500}});
  const struct {
    std::string path, last;
  } cases[] = {
      {ed2, " the GRIB file holds 2 GRIB edition 2 messages and no edition 1 message; only GRIB "
            "edition 1 is read"},
      {ed1, " the tile file " + ed1 + " holds no readable 500 hPa geopotential height record, "
            "status 99 (no record with these keys)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    tandrel::Gds gds{};
    grib200 kpds{};
    const vt::Run r = vt::run([&] { tandrel::get_gds(c.path, gds, kpds, 12); });
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.lines().empty());
    EXPECT_EQ(r.lines().back(), c.last);
  }
}

}  // namespace
