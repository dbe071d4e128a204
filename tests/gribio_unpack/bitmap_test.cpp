// The bit map step: bit map sections (octant widening, grid 50), the
// predefined bit maps and point counts, the GDS fallback and the count check.
#include <cstdio>
#include <map>
#include <numeric>
#include <sstream>
#include <string>

#include "grid_tables.h"
#include "unpack_fixture.h"

namespace {

using namespace unpk_test;

// Counts entries equal to exactly 1, so bytes still holding some other fill value are not taken
// for points with a value.
size_t ones(std::span<const uint8_t> b) {
  return static_cast<size_t>(std::count(b.begin(), b.end(), 1));
}

// ---- constant tables ------------------------------------------------------------

TEST(PredefinedMaps, FollowTheirRules) {
  // points is the length of the whole map and with_value the number of ones in it. The difference
  // is the row of zeros that present() places at one end: 1369 - 1333 = 36 for map 1.
  struct Case {
    int k;
    size_t points, with_value;
    bool (*present)(size_t i);  // i counted from 0
  };
  // Maps 1, 3 and 6 have their zeros at the end. Maps 2, 4 and 7 keep point 0 and have them
  // straight after it: in map 2 points 1 to 36 are zero, leaving 1 + (1369 - 37) = 1333 ones. Map
  // 5 follows no such rule and has its own test below.
  const std::vector<Case> cases = {
      {1, 1369, 1333, [](size_t i) { return i < 1333; }},
      {2, 1369, 1333, [](size_t i) { return i == 0 || i >= 37; }},
      {3, 1368, 1297, [](size_t i) { return i < 1297; }},
      {4, 1368, 1297, [](size_t i) { return i == 0 || i >= 72; }},
      {6, 4186, 4096, [](size_t i) { return i < 4096; }},
      {7, 4186, 4096, [](size_t i) { return i == 0 || i >= 91; }},
  };
  for (const Case& c : cases) {
    std::span<const uint8_t> m = predefined_map(c.k);
    // The size has to match before the loop, which runs over the map's own length: a map cut short
    // would otherwise be compared only as far as it goes.
    ASSERT_EQ(m.size(), c.points) << c.k;
    EXPECT_EQ(ones(m), c.with_value) << c.k;
    for (size_t i = 0; i < m.size(); ++i)
      ASSERT_EQ(m[i], c.present(i) ? 1 : 0) << c.k << " point " << i + 1;
  }
  // Numbers on either side of 1 to 7 give an empty span, not a neighbouring map.
  EXPECT_TRUE(predefined_map(0).empty());
  EXPECT_TRUE(predefined_map(8).empty());
}

// The outline narrows in steps of four rows. Zeros stand at both ends of a row: 7 on each side in
// the first four rows, then 6, down to 1. That takes 2 * 4 * (7 + 6 + 5 + 4 + 3 + 2 + 1) = 224
// points from 33 * 36 = 1188 and leaves 964.
TEST(PredefinedMaps, Grid50Outline) {
  std::span<const uint8_t> m = predefined_map(5);
  ASSERT_EQ(m.size(), 1188u);
  EXPECT_EQ(ones(m), 964u);
  for (size_t row = 0; row < 33; ++row) {
    // Integer division makes the steps: rows 0 to 3 give 7, row 4 gives 6, row 27 gives 7 - 6 = 1.
    // From row 28 on the formula would reach 0 and then go negative, where an unsigned edge would
    // wrap, so the last five rows are set to 0 outright.
    const size_t edge = row < 28 ? 7 - row / 4 : 0;
    for (size_t c = 0; c < 36; ++c) {
      const bool inside = c >= edge && c < 36 - edge;
      ASSERT_EQ(m[row * 36 + c], inside ? 1 : 0) << "row " << row + 1 << " column " << c + 1;
    }
  }
  // Rows 1 to 4 have 22 ones, rows 25 to 28 have 34.
  EXPECT_EQ(ones(m.subspan(0, 36)), 22u);
  EXPECT_EQ(ones(m.subspan(27 * 36, 36)), 34u);
}

// A count of 0 is the lookup's answer for a grid that is not listed, so counting the positive
// answers counts the table's grids.
TEST(Centre7Table, HoldsItsGridsAndNoOthers) {
  int listed = 0;
  for (int g = 0; g <= 255; ++g) listed += centre7_points(g) > 0;
  EXPECT_EQ(listed, 155);
  const std::vector<std::pair<int, int32_t>> spot = {
      {1, 1679},   {2, 10512},  {6, 2385},    {8, 5104},      {27, 4225},   {28, 4225},
      {29, 5365},  {30, 5365},  {45, 41760},  {67, 13689},    {71, 13689},  {72, 406},
      {75, 12321}, {77, 12321}, {83, 429786}, {90, 11807617}, {104, 16170}, {173, 9331200},
      {201, 4225}, {211, 6045}, {212, 23865}, {221, 96673},   {243, 12726}, {254, 110700}};
  for (auto [g, n] : spot) EXPECT_EQ(centre7_points(g), n) << g;
  // Gaps inside the table, the unlisted grids at its ends, and -1 and 256, which no one-octet grid
  // number can hold. The lookup has to answer 0 for them too, without indexing out of range.
  for (int g : {-1, 0, 7, 9, 19, 21, 26, 31, 37, 44, 50, 61, 64, 84, 102, 200, 255, 256})
    EXPECT_EQ(centre7_points(g), 0) << g;
}

// The centre-7 table exactly as published (grid or first-last grids: points),
// parsed here and compared with the library's lookup for every grid number:
// one wrong count or a missing or extra grid is a wrong field.
constexpr const char* kCentre7Published =
    "1: 1679; 2: 10512; 3: 65160; 4: 259920; 5: 3021; 6: 2385; 8: 5104; 10: 25020; 11: 223920; "
    "12: 99631; 13: 36391; 14: 153811; 15: 74987; 16: 214268; 17: 387136; 18: 281866; "
    "27-28: 4225; 29-30: 5365; 33-34: 8326; 45: 41760; 53: 5967; 55-56: 6177; 67-71: 13689; "
    "72: 406; 73: 13056; 74: 10800; 75-77: 12321; 83: 429786; 85-86: 32400; 87: 5022; "
    "88: 317840; 90: 11807617; 91: 1822145; 92: 7283073; 93: 111723; 94: 196305; 95: 36062; "
    "96: 646602; 97: 12727; 98: 18048; 99: 779385; 100: 6889; 101: 10283; 103: 3640; 104: 16170; "
    "105: 6889; 106: 19305; 107: 11040; 110: 103936; 120: 2020800; 122: 162750; 123: 100800; "
    "124: 75360; 125: 102000; 126: 72960; 127: 294912; 128: 663552; 130: 151987; 138: 134784; "
    "139: 4160; 140: 32437; 145: 24505; 146: 23572; 147: 69412; 148: 117130; 150: 806010; "
    "151: 205062; 160: 28080; 161: 13974; 163: 727776; 170: 131072; 171: 716100; 172: 489900; "
    "173: 9331200; 174: 4147200; 175: 185704; 176: 76845; 180: 267168; 181: 102860; 182: 64218; "
    "183: 180144; 184: 2953665; 190: 12972; 192: 91719; 194: 12727; 195: 22833; 196: 72225; "
    "197: 739297; 198: 456225; 199: 37249; 201: 4225; 202: 2795; 203: 1755; 204: 6324; "
    "205: 1755; 206: 2091; 207: 1715; 208: 783; 209: 61325; 210: 625; 211: 6045; 212: 23865; "
    "213: 10965; 214: 6693; 215: 94833; 216: 14873; 217: 59001; 218: 262792; 219: 179025; "
    "220: 122475; 221: 96673; 222: 15456; 223: 16641; 224: 4225; 225: 24975; 226: 381029; "
    "227: 1509825; 228: 10512; 229: 65160; 230: 259920; 231: 130320; 232: 32760; 233: 45216; "
    "234: 16093; 235: 259200; 236: 17063; 237: 2538; 238: 55825; 239: 19065; 240: 987601; "
    "241: 244305; 242: 235025; 243: 12726; 244: 55825; 245: 124992; 246: 123172; 247: 124992; "
    "248: 13635; 249: 125881; 250: 13635; 251: 69720; 252: 67725; 253: 83552; 254: 110700; ";

// Splits the text at semicolons and turns an item such as "27-28: 4225" into one map entry per
// grid, here 27 and 28 with 4225 each. Leading blanks are skipped by the space that starts both
// scan formats.
std::map<int, int32_t> parse_centre7(const char* text) {
  std::map<int, int32_t> t;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    int first = 0, last = 0;
    long points = 0;
    if (std::sscanf(item.c_str(), " %d-%d: %ld", &first, &last, &points) == 3) {
    } else if (std::sscanf(item.c_str(), " %d: %ld", &first, &points) == 2) {
      // A single grid is a range of one. The failed range scan may already have stored first, but
      // this second scan sets it again.
      last = first;
    } else {
      continue;  // the blank after the last item
    }
    for (int g = first; g <= last; ++g) {
      // emplace keeps the first entry and reports false when a grid comes twice, for instance
      // through overlapping ranges. A plain assignment would hide that. EXPECT is used because the
      // ASSERT macros cannot return from a function that has a result.
      EXPECT_TRUE(t.emplace(g, static_cast<int32_t>(points)).second) << "grid " << g << " twice";
    }
  }
  return t;
}

TEST(Centre7Table, EqualsThePublishedTableForEveryGrid) {
  const std::map<int, int32_t> published = parse_centre7(kCentre7Published);
  // Guards the parser: an item that neither format matches is skipped silently, and this count
  // shows the loss at once instead of as a puzzling mismatch for one grid.
  ASSERT_EQ(published.size(), 155u);
  // Runs one past both ends of the octet range, so -1 and 256 are expected to give 0 as well.
  for (int g = -1; g <= 256; ++g) {
    const auto it = published.find(g);
    EXPECT_EQ(centre7_points(g), it == published.end() ? 0 : it->second) << "grid " << g;
  }
}

// Every listed grid, unpacked without a BMS and without a GDS, gets its
// count with every point present: no earlier rule shadows a table entry.
TEST(Centre7Table, EveryListedGridUnpacksWithItsCount) {
  const std::map<int, int32_t> published = parse_centre7(kCentre7Published);
  // The arrays are allocated once for the largest grid, 11807617 points for grid 90, and reused
  // for the others.
  const int32_t most = std::max_element(published.begin(), published.end(), [](auto& a, auto& b) {
                         return a.second < b.second;
                       })->second;
  // One element more than the largest grid needs, so that the guard at index points exists for
  // that grid too.
  std::vector<uint8_t> lb(static_cast<size_t>(most) + 1);
  std::vector<float> fld(static_cast<size_t>(most) + 1);
  for (auto [grid, points] : published) {
    g1w::Pds p;
    p.centre = 7;
    p.grid = grid;
    // A constant field: the BDS stays small however many points the grid has.
    const bytes msg = g1w::message({.pds = g1w::pds(p), .bds = g1w::bds_simple({.ref = 2.5})});
    // The previous grid left ones in lb, and without the refill they could pass for points set by
    // this call.
    std::fill(lb.begin(), lb.end(), kLbKeep);
    // Only the guard cell is preset in fld. A larger grid earlier in the loop may have written 2.5
    // there, which would look like an overrun now.
    fld[static_cast<size_t>(points)] = kFldKeep;
    grib200 kpds{}, kgds{}, ksec{};
    int32_t iret = -1;
    gribunpk(msg, kpds, kgds, lb, fld, ksec, iret);
    ASSERT_EQ(iret, 0) << "grid " << grid;
    // Entry 10 of ksec is the number of points the unpacker settled on.
    EXPECT_EQ(at(ksec, 10), points) << "grid " << grid;
    const auto n = static_cast<size_t>(points);
    // The first n entries hold n ones, so none of them is missing. The guard checks that follow
    // show that writing stopped at n.
    EXPECT_EQ(std::count(lb.begin(), lb.begin() + static_cast<long>(n), 1), points) << "grid " << grid;
    EXPECT_EQ(lb[n], kLbKeep) << "grid " << grid;
    EXPECT_EQ(fld[n - 1], 2.5f) << "grid " << grid;
    EXPECT_EQ(fld[n], kFldKeep) << "grid " << grid;
  }
}

// The added counts are the zeros of the predefined maps: 1369 - 1333 = 36, 1368 - 1297 = 71 and
// 4186 - 4096 = 90. The flag says whether the shared point is the first one, with the added points
// right behind it, or the last one, with them at the end.
TEST(OctantGrids, AddedCounts) {
  const std::vector<std::tuple<int, int32_t, bool>> cases = {
      {21, 36, false}, {22, 36, false}, {23, 36, true},  {24, 36, true}, {25, 71, false},
      {26, 71, true},  {61, 90, false}, {62, 90, false}, {63, 90, true}, {64, 90, true}};
  for (auto [g, a, first] : cases) {
    EXPECT_EQ(octant_added(g), a) << g;
    EXPECT_EQ(octant_shared_first(g), first) << g;
  }
  // Grid 50 is among the grids that add nothing: its zeros lie around an outline, not in one row,
  // and are handled apart from this rule.
  for (int g : {20, 27, 50, 60, 65, 255}) EXPECT_EQ(octant_added(g), 0) << g;
}

// ---- gribunpk without a bit map section ---------------------------------------------

enum class Map { all_present, untouched, predefined };

// One message without a bit map section and what gribunpk must make of it. points is compared only
// if map is not untouched, and k counts only for Map::predefined. The default capacity of 12000
// holds the largest default case, 10512 points; bigger grids give their own, and grid 254 gets
// exactly its 110700.
struct NoBms {
  std::string name;
  int centre, grid;
  std::optional<std::pair<int, int>> gds;  // Ni, Nj
  size_t values;
  int32_t status, points;
  Map map;
  int k = 0;  // predefined map
  size_t capacity = 12000;
};

// Covers the choice of the point count when only the PDS, the GDS or both can supply it. The
// expected map is checked for failing statuses too, since some of them are given after lbmap has
// been filled.
TEST(Unpk4, WithoutABitMapSection) {
  // Without a GDS the count comes from the grid number, or the status is 5 or 10 and lbmap stays
  // untouched. With a GDS that disagrees, the GDS size is used: grid 21 with 36 x 37 gives 1332
  // points, no predefined map and status 1; centre 7 grid 221 with 350 x 277 gives 96950 and
  // status 9. An Ni of 65535 is not compared, so grid 64 keeps its map. Centre 7 grid 211 and
  // centre 58 grid 220 accept a differing GDS with status 0, the first taking 100 points from it,
  // the second keeping 3969.
  const std::vector<NoBms> cases = {
      {"grid 21", 7, 21, {}, 1333, 0, 1369, Map::predefined, 1},
      {"grid 22 any centre", 34, 22, {}, 1333, 0, 1369, Map::predefined, 1},
      {"grid 21, 37 x 37 GDS", 7, 21, std::pair{37, 37}, 1333, 0, 1369, Map::predefined, 1},
      {"grid 21, 36 x 37 GDS", 7, 21, std::pair{36, 37}, 1333, 1, 1332, Map::all_present},
      {"grid 23", 98, 23, {}, 1333, 0, 1369, Map::predefined, 2},
      {"grid 24", 1, 24, {}, 1333, 0, 1369, Map::predefined, 2},
      {"grid 25", 7, 25, {}, 1297, 0, 1368, Map::predefined, 3},
      {"grid 26", 7, 26, {}, 1297, 0, 1368, Map::predefined, 4},
      {"grid 61", 7, 61, {}, 4096, 0, 4186, Map::predefined, 6},
      {"grid 62 any centre", 54, 62, {}, 4096, 0, 4186, Map::predefined, 6},
      {"grid 63", 7, 63, {}, 4096, 0, 4186, Map::predefined, 7},
      {"grid 64", 7, 64, {}, 4096, 0, 4186, Map::predefined, 7},
      {"grid 64, quasi-regular Ni", 7, 64, std::pair{65535, 3}, 4096, 0, 4186, Map::predefined, 7},
      {"grid 50 centre 7", 7, 50, {}, 964, 0, 1188, Map::predefined, 5},
      {"grid 50 centre 7, 36 x 33 GDS", 7, 50, std::pair{36, 33}, 964, 0, 1188, Map::predefined, 5},
      {"grid 50 centre 7, 36 x 32 GDS", 7, 50, std::pair{36, 32}, 1152, 1, 1152, Map::all_present},
      {"grid 50 centre 34", 34, 50, {}, 964, 10, 0, Map::untouched},
      {"grid 50 centre 34 with a GDS", 34, 50, std::pair{36, 33}, 1188, 0, 1188, Map::all_present},
      {"grid 37", 7, 37, {}, 3447, 0, 3447, Map::all_present},
      {"grid 44 any centre", 58, 44, {}, 3447, 0, 3447, Map::all_present},
      {"grid 40, 10 x 10 GDS", 7, 40, std::pair{10, 10}, 100, 1, 100, Map::all_present},
      {"centre 7 grid 1", 7, 1, {}, 1679, 0, 1679, Map::all_present},
      {"centre 7 grid 2", 7, 2, {}, 10512, 0, 10512, Map::all_present},
      {"centre 7 grid 221, 349 x 277", 7, 221, std::pair{349, 277}, 96673, 0, 96673,
       Map::all_present, 0, 100000},
      {"centre 7 grid 221, 350 x 277", 7, 221, std::pair{350, 277}, 96950, 9, 96950,
       Map::all_present, 0, 100000},
      {"centre 7 grid 254", 7, 254, {}, 110700, 0, 110700, Map::all_present, 0, 110700},
      {"centre 7 grid 211, 10 x 10", 7, 211, std::pair{10, 10}, 100, 0, 100, Map::all_present},
      {"centre 7 grid 83 with a GDS", 7, 83, std::pair{758, 567}, 6, 5, 429786, Map::all_present, 0,
       430000},
      {"centre 7 grid 200", 7, 200, {}, 6, 5, 0, Map::untouched},
      {"centre 7 grid 200 with a GDS", 7, 200, std::pair{3, 2}, 6, 0, 6, Map::all_present},
      {"centre 7 grid 102", 7, 102, {}, 6, 10, 0, Map::untouched},
      {"centre 7 grid 102 with a GDS", 7, 102, std::pair{3, 2}, 6, 0, 6, Map::all_present},
      {"centre 98 grid 2, 144 x 73", 98, 2, std::pair{144, 73}, 10512, 0, 10512, Map::all_present},
      {"centre 98 grid 1", 98, 1, {}, 1369, 0, 1369, Map::all_present},
      {"centre 98 grid 5", 98, 5, {}, 1073, 0, 1073, Map::all_present},
      {"centre 98 grid 12", 98, 12, {}, 1369, 0, 1369, Map::all_present},
      {"centre 98 grid 16", 98, 16, {}, 361, 0, 361, Map::all_present},
      {"centre 98 grid 3, 10 x 10", 98, 3, std::pair{10, 10}, 100, 9, 100, Map::all_present},
      {"centre 98 grid 17", 98, 17, {}, 6, 5, 0, Map::untouched},
      {"centre 98 grid 17 with a GDS", 98, 17, std::pair{3, 2}, 6, 0, 6, Map::all_present},
      {"centre 58 grid 221", 58, 221, {}, 3969, 0, 3969, Map::all_present},
      {"centre 58 grid 220, any GDS", 58, 220, std::pair{3, 2}, 3969, 0, 3969, Map::all_present},
      {"centre 58 grid 223", 58, 223, {}, 10512, 0, 10512, Map::all_present},
      {"centre 58 grid 222", 58, 222, {}, 6, 10, 0, Map::untouched},
      {"centre 34", 34, 3, {}, 6, 10, 0, Map::untouched},
      {"centre 54", 54, 3, {}, 6, 10, 0, Map::untouched},
      {"centre 74", 74, 3, {}, 6, 10, 0, Map::untouched},
      {"centre 74 with a GDS", 74, 3, std::pair{3, 2}, 6, 0, 6, Map::all_present},
      {"centre 1", 1, 3, {}, 6, 10, 0, Map::untouched},
      {"centre 1 with a GDS", 1, 3, std::pair{3, 2}, 6, 0, 6, Map::all_present},
      {"grid 255", 7, 255, std::pair{3, 2}, 6, 0, 6, Map::all_present},
  };
  for (const NoBms& c : cases) {
    std::optional<bytes> gds;
    // The GDS is left out of the message entirely when the case has none, which is different from
    // a GDS with zero sizes.
    if (c.gds) gds = latlon(c.gds->first, c.gds->second);
    Unpacked u = unpack(build({.centre = c.centre, .grid = c.grid, .gds = gds, .values = c.values}),
                        c.capacity);
    // EXPECT and not ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(u.iret, c.status) << c.name;
    if (c.map != Map::untouched) {
      EXPECT_EQ(u.npoints(), c.points) << c.name;
    }
    const size_t n = static_cast<size_t>(std::max(c.points, 0));
    switch (c.map) {
      case Map::untouched: EXPECT_TRUE(u.lb_untouched()) << c.name; break;
      // Exactly n ones and then nothing written. This also holds with status 1, 5 or 9: the map
      // matches the reported count even when no field can be delivered.
      case Map::all_present:
        EXPECT_EQ(ones(std::span<const uint8_t>(u.lb).first(n)), n) << c.name;
        EXPECT_TRUE(u.lb_untouched(n)) << c.name;
        break;
      // Compares with the library's own map, whose contents are checked separately in
      // PredefinedMaps. Here it matters that the right map was chosen and copied no further than
      // its length.
      case Map::predefined: {
        std::span<const uint8_t> m = predefined_map(c.k);
        EXPECT_TRUE(std::equal(m.begin(), m.end(), u.lb.begin())) << c.name;
        EXPECT_TRUE(u.lb_untouched(m.size())) << c.name;
        break;
      }
    }
  }
}

// lbmap marks the added points as missing, yet fld holds the shared point's value there. Code that
// tests only lbmap and code that reads fld straight through therefore see different things in that
// row.
TEST(Unpk4, OctantFieldsShareTheirRow) {
  // Grid 21: the last 36 points repeat point 1333; grid 23: points 2 to 37
  // repeat point 1.
  Unpacked u = unpack(build({.grid = 21, .values = 1333}));
  ASSERT_EQ(u.iret, 0);
  for (size_t i = 1333; i < 1369; ++i) EXPECT_EQ(u.fld[i], u.fld[1332]) << i;
  u = unpack(build({.grid = 23, .values = 1333}));
  ASSERT_EQ(u.iret, 0);
  for (size_t i = 1; i < 37; ++i) EXPECT_EQ(u.fld[i], u.fld[0]) << i;
  // The second packed value lands behind the 36 copies: value 0 at index 0, copies at 1 to 36,
  // value 1 at index 37. A missing shift would put it at index 1.
  EXPECT_EQ(u.fld[37], 1.0f);
}

// ---- gribunpk with a bit map section --------------------------------------------------

bool every_third_missing(size_t i) { return i % 3 != 1; }

// The section carries bits only for the points that are really stored, and the unpacker inserts
// the zeros for the added row. Centre 34 is used to show that the widening goes by the grid number
// and is not limited to centre 7.
TEST(Unpk4, OctantBitMapsAreWidened) {
  struct Case {
    int grid;
    size_t bits;
    size_t added;
    bool first;
  };
  const std::vector<Case> cases = {
      {21, 1333, 36, false}, {22, 1333, 36, false}, {23, 1333, 36, true},  {24, 1333, 36, true},
      {25, 1297, 71, false}, {26, 1297, 71, true},  {61, 4096, 90, false}, {62, 4096, 90, false},
      {63, 4096, 90, true},  {64, 4096, 90, true}};
  for (const Case& c : cases) {
    const std::vector<bool> bits = bits_of(c.bits, every_third_missing);
    // The BDS holds a value only for a set bit, so the number packed has to equal the number of
    // ones. With 1333 bits, indices 1, 4, ... 1330 are missing, 444 of them, which leaves 889
    // values.
    const size_t with_value = static_cast<size_t>(std::count(bits.begin(), bits.end(), true));
    Unpacked u =
        unpack(build({.centre = 34, .grid = c.grid, .bms = g1w::bms(bits), .values = with_value}));
    ASSERT_EQ(u.iret, 0) << c.grid;
    const size_t n = c.bits + c.added;
    EXPECT_EQ(u.npoints(), static_cast<int32_t>(n)) << c.grid;
    std::vector<uint8_t> want;
    // The first bit stays in front and the zeros go between it and the rest: for grid 23 that is 1
    // + 36 + 1332 = 1369 entries. Putting the zeros before bit 0 would give the same length but
    // shift the shared point.
    if (c.first) {
      want.push_back(bits[0]);
      want.insert(want.end(), c.added, 0);
      want.insert(want.end(), bits.begin() + 1, bits.end());
    } else {
      want.insert(want.end(), bits.begin(), bits.end());
      want.insert(want.end(), c.added, 0);
    }
    EXPECT_TRUE(std::equal(want.begin(), want.end(), u.lb.begin())) << c.grid;
    EXPECT_TRUE(u.lb_untouched(n)) << c.grid;
    // Entry 11 is the number of unused bits at the end of the section: its length in entry 5, less
    // the 6 header octets, times 8, less the stored bits. Six bits in an 8-octet section would
    // leave 2 * 8 - 6 = 10. It refers to the bits as stored, not to the widened map.
    EXPECT_EQ(at(u.ksec, 11),
              static_cast<int32_t>((at(u.ksec, 5) - 6) * 8 - static_cast<int32_t>(c.bits)));
    // Entry 12 holds the reference to a predefined bit map. It is 0 when the section brings its
    // own bits.
    EXPECT_EQ(at(u.ksec, 12), 0);
  }
}

// Centre 34 is included because grid 50 without a bit map section and without a GDS has no count
// there (status 10). With a section the outline applies to both centres.
TEST(Unpk4, Grid50BitMapRebuildsTheOutline) {
  const std::vector<bool> bits = bits_of(964, every_third_missing);
  const size_t with_value = static_cast<size_t>(std::count(bits.begin(), bits.end(), true));
  for (int centre : {7, 34}) {
    Unpacked u =
        unpack(build({.centre = centre, .grid = 50, .bms = g1w::bms(bits), .values = with_value}));
    ASSERT_EQ(u.iret, 0);
    EXPECT_EQ(u.npoints(), 1188);
    std::span<const uint8_t> outline = predefined_map(5);
    size_t next = 0;
    for (size_t i = 0; i < 1188; ++i) {
      // A stored bit is used up only at a point inside the outline. Points outside get 0 and must
      // not advance next, or the bits behind them would land one point too far.
      const uint8_t want = outline[i] ? bits[next++] : 0;
      ASSERT_EQ(u.lb[i], want) << "point " << i + 1;
    }
    // The outline has to use up exactly the 964 bits of the section, with none left over.
    EXPECT_EQ(next, 964u);
    EXPECT_TRUE(u.lb_untouched(1188));
  }
}

TEST(Unpk4, PlainBitMapGivesPointsAndZeros) {
  const std::vector<bool> bits = {true, false, true, true, false, true};
  Unpacked u = unpack(build({.gds = latlon(3, 2), .bms = g1w::bms(bits), .values = 4}));
  ASSERT_EQ(u.iret, 0);
  EXPECT_EQ(u.npoints(), 6);
  const std::vector<uint8_t> want = {1, 0, 1, 1, 0, 1};
  EXPECT_TRUE(std::equal(want.begin(), want.end(), u.lb.begin()));
  // The four packed values 0, 1, 2 and 3 go in order to the points whose bit is set, indices 0, 2,
  // 3 and 5. The missing points 1 and 4 are set to 0 and do not keep what the array held before.
  const std::vector<float> values = {0, 0, 1, 2, 0, 3};
  EXPECT_TRUE(std::equal(values.begin(), values.end(), u.fld.begin()));
  EXPECT_TRUE(u.lb_untouched(6));
}

TEST(Unpk4, PredefinedBitMapReferenceGivesStatus12) {
  // The reference is a two-octet number, so its smallest non-zero and its largest value are tried,
  // and 255 as the largest that fits the low octet alone.
  for (int ref : {1, 255, 65535}) {
    Unpacked u = unpack(build({.gds = latlon(3, 2), .bms = g1w::bms_predefined(ref), .values = 6}));
    EXPECT_EQ(u.iret, 12) << ref;
    // The reference is reported even though the call fails, so a caller can tell which bit map the
    // message asked for.
    EXPECT_EQ(at(u.ksec, 12), ref);
    EXPECT_EQ(u.npoints(), 0);
    EXPECT_TRUE(u.lb_untouched());
    EXPECT_TRUE(u.fld_untouched());
  }
}

// ---- unpk4 on its own ------------------------------------------------------------------

TEST(Unpk4, Grid255WithoutPointsWritesNothing) {
  // A zero in either direction or in both makes the product 0.
  for (auto [ni, nj] : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {0, 0}}) {
    const bytes m = build({.gds = latlon(ni, nj), .values = 1});
    // The step alone: no points, lbmap untouched.
    grib200 kpds, kgds, ksec;
    kpds.fill(kKeep);
    kgds.fill(kKeep);
    ksec.fill(kKeep);
    int32_t iret = -1;
    ExactBytes e(m);
    // The steps have to run in this order: unpk1 to unpk3 fill ksec, kpds and kgds, from which
    // unpk4 takes the section positions, the grid number and Ni and Nj.
    unpk1(e.view(), ksec, kpds, iret);
    unpk2(e.view(), ksec, kpds, iret);
    unpk3(e.view(), ksec, kgds, iret);
    ASSERT_EQ(iret, 0);
    std::vector<uint8_t> lb(10, kLbKeep);
    unpk4(e.view(), ksec, kpds, kgds, lb, iret);
    // For unpk4 alone an empty grid is no error. The status 11 checked below comes only from the
    // complete unpacker.
    EXPECT_EQ(iret, 0);
    EXPECT_EQ(at(ksec, 10), 0);
    EXPECT_TRUE(std::all_of(lb.begin(), lb.end(), [](uint8_t b) { return b == kLbKeep; }));
    // The unpacker delivers no field for it.
    Unpacked u = unpack(m);
    EXPECT_EQ(u.iret, 11) << ni << " x " << nj;
    EXPECT_TRUE(u.lb_untouched());
    EXPECT_TRUE(u.fld_untouched());
  }
}

TEST(Unpk4, Grid255WithoutAGdsHasNoCount) {
  // The caller's kgds from an earlier message must not size the field.
  Unpacked u = unpack(build({.grid = 255, .values = 6}));
  EXPECT_EQ(u.iret, 10);
  // No GDS means nothing is stored in kgds, so whatever the caller left there survives the call,
  // and it cannot be taken as a description of this grid.
  EXPECT_TRUE(u.kgds_untouched());
  EXPECT_TRUE(u.lb_untouched());
  EXPECT_TRUE(u.fld_untouched());
}

// Positions count from 0 at the highest bit of the first octet. The octets read 10100101 00001111
// 11110000, so 5 bits from position 3 are 0 0 1 0 1, and 12 bits from position 6 cross two octet
// borders. A count of zero or less stores nothing.
TEST(Unpk4x, UnpacksBitsAtAnyPosition) {
  const bytes b = {0xA5, 0x0F, 0xF0};
  ExactBytes e(b);
  struct Case {
    int32_t n, pos;
    std::vector<uint8_t> want;
  };
  const std::vector<Case> cases = {
      {8, 0, {1, 0, 1, 0, 0, 1, 0, 1}},
      {5, 3, {0, 0, 1, 0, 1}},
      {12, 6, {0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
      {24, 0, {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
      {1, 23, {0}},
      {0, 0, {}},
      {-3, 0, {}},
  };
  for (const Case& c : cases) {
    // 30 entries are more than the 24 bits of the string, so even the longest case leaves some
    // behind it to show an overrun.
    std::vector<uint8_t> lb(30, kLbKeep);
    unpk4x(c.n, c.pos, e.view(), lb);
    EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), lb.begin())) << c.n << " at " << c.pos;
    EXPECT_TRUE(std::all_of(lb.begin() + static_cast<long>(c.want.size()), lb.end(),
                            [](uint8_t v) { return v == kLbKeep; }))
        << c.n << " at " << c.pos;
  }
  // Requests past the string or past the array store nothing.
  for (auto [n, pos, room] :
       std::vector<std::tuple<int32_t, int32_t, size_t>>{{25, 0, 30}, {2, 23, 30}, {9, 0, 8}}) {
    // Each request is too long by one: bit 24 of a 24-bit string in the first two, a ninth entry
    // in an array of 8 in the last. It is refused as a whole, so the part that would have fitted
    // is not stored either.
    std::vector<uint8_t> lb(room, kLbKeep);
    unpk4x(n, pos, e.view(), lb);
    EXPECT_TRUE(std::all_of(lb.begin(), lb.end(), [](uint8_t v) { return v == kLbKeep; }))
        << n << " at " << pos;
  }
}

// count goes in as the predefined number of points and may come back changed. count_after shows
// that a mismatch leaves it alone: grid 21 with 36 x 37 returns status 1 and still 1369, so the
// change to 1332 seen from gribunpk is made outside this function.
TEST(Unpk7, ComparesThePredefinedCountWithTheGds) {
  struct Case {
    int centre, grid;
    bool gds;
    int32_t ni, nj, count;
    int32_t status, count_after;
  };
  // A differing product gives 1 for grids 21 and 40 and 9 for the listed centre 7 and centre 98
  // grids. Grid 83 gives 5 with a GDS even where 758 * 567 matches, unless Ni is 65535. Centre 98
  // grid 2 accepts two sizes: 144 * 73 replaces 1369 by 10512. Only the product counts, so 4186 x
  // 1 passes for grid 62. In the last case the product is 4294770690, too large for a signed
  // 32-bit number.
  const std::vector<Case> cases = {
      {7, 21, false, 1, 1, 1369, 0, 1369},         {7, 21, true, 37, 37, 1369, 0, 1369},
      {7, 21, true, 36, 37, 1369, 1, 1369},        {7, 21, true, 65535, 37, 1369, 0, 1369},
      {1, 40, true, 10, 10, 3447, 1, 3447},        {7, 50, true, 36, 33, 1188, 0, 1188},
      {7, 62, true, 4186, 1, 4186, 0, 4186},       {7, 221, true, 349, 277, 96673, 0, 96673},
      {7, 221, true, 350, 277, 96673, 9, 96673},   {7, 83, true, 758, 567, 429786, 5, 429786},
      {7, 83, true, 1, 1, 429786, 5, 429786},      {7, 83, true, 65535, 1, 429786, 0, 429786},
      {98, 2, true, 144, 73, 1369, 0, 10512},      {98, 2, true, 37, 37, 1369, 0, 1369},
      {98, 2, true, 10, 10, 1369, 9, 1369},        {98, 3, true, 144, 73, 1369, 9, 1369},
      {7, 2, true, 65534, 65535, 10512, 9, 10512},
  };
  for (const Case& c : cases) {
    grib200 kpds, kgds;
    kpds.fill(0);
    kgds.fill(0);
    at(kpds, 1) = c.centre;
    at(kpds, 3) = c.grid;
    // The value 128 flags a GDS in the message. Where it is 0, the 1 x 1 placed in kgds has to be
    // ignored.
    at(kpds, 4) = c.gds ? 128 : 0;
    at(kgds, 2) = c.ni;
    at(kgds, 3) = c.nj;
    int32_t count = c.count, iret = -1;
    unpk7(count, kpds, kgds, iret);
    EXPECT_EQ(iret, c.status) << c.centre << "/" << c.grid << " " << c.ni << "x" << c.nj;
    EXPECT_EQ(count, c.count_after) << c.centre << "/" << c.grid;
  }
}

}  // namespace
