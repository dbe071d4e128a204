// Row-by-row second-order packing, with and without a secondary bit map, and
// spherical harmonic coefficients.
#include <bit>
#include <cstdlib>
#include <optional>
#include <utility>

#include "data_fixture.h"

using namespace datafix;
using g1w::BitWriter;

namespace {

// One second-order section described by its groups: so_bds turns it into octets and so_run wraps
// those in a message with a matching grid. Nothing checks the members against each other, so a
// test may state a contradiction, such as a group width that differs from the widths stored in
// second. For a sound section, first and widths have equal length, and each pair in second repeats
// the width of the group its point falls in.
struct SecondOrder {
  int E = 0;
  double R = 0.0;
  int nb = 8;
  int ext = 0;                                      // octet 14 (32: secondary bit map)
  std::vector<uint32_t> first;                      // one per group
  std::vector<int> widths;                          // one per group
  std::vector<std::pair<uint32_t, int>> second;     // value, width: one per point with value
  std::vector<bool> sbm;                            // with ext 32
  // When empty, so_bds computes them from the real layout. A value set here changes the head alone
  // and the runs stay where they are, which is how a test makes the head point to the wrong place.
  std::optional<int> n1, n2, p1;                    // overrides
  int flags = 0x50;                                 // octet 4, high nibble 4 | 1
};

// BDS: head, widths at 22, secondary bit map, then the first-order values
// at N1 and the second-order values at N2, each run padded to an octet.
bytes so_bds(const SecondOrder& s) {
  // The three bit runs are built before the head, because N1 and N2 depend on how many octets the
  // runs before them take once padded.
  BitWriter map;
  for (bool b : s.sbm) map.put(b, 1);
  map.pad_to_byte();
  BitWriter firsts;
  for (uint32_t f : s.first) firsts.put(f, s.nb);
  firsts.pad_to_byte();
  BitWriter seconds;
  for (auto [v, w] : s.second) seconds.put(v, w);
  seconds.pad_to_byte();
  const int p1 = s.p1.value_or(static_cast<int>(s.first.size()));
  // Octets count from 1 and the head takes 21, so the widths begin at 22. For rows_of_four, three
  // widths and no map give N1 = 25; three 6-bit values fill 18 bits, so 3 octets, and N2 = 28.
  const int n1 = s.n1.value_or(22 + static_cast<int>(s.widths.size() + map.data().size()));
  const int n2 = s.n2.value_or(22 + static_cast<int>(s.widths.size() + map.data().size() +
                                                     firsts.data().size()));
  bytes b;
  // The three length octets hold 0 until the section is complete; the finished bytes go through
  // g1w::section at the end, when their number is known.
  g1w::put_u(b, 0, 3);
  g1w::put_u(b, static_cast<uint64_t>(s.flags), 1);
  g1w::put_s(b, s.E, 2);
  auto r = g1w::ibm_bytes(s.R);
  b.insert(b.end(), r.begin(), r.end());
  g1w::put_u(b, static_cast<uint64_t>(s.nb), 1);
  g1w::put_u(b, static_cast<uint64_t>(n1), 2);
  g1w::put_u(b, static_cast<uint64_t>(s.ext), 1);
  g1w::put_u(b, static_cast<uint64_t>(n2), 2);
  g1w::put_u(b, static_cast<uint64_t>(p1), 2);
  g1w::put_u(b, s.second.size(), 2);
  g1w::put_u(b, 0, 1);
  for (int w : s.widths) g1w::put_u(b, static_cast<uint64_t>(w), 1);
  b.insert(b.end(), map.data().begin(), map.data().end());
  b.insert(b.end(), firsts.data().begin(), firsts.data().end());
  b.insert(b.end(), seconds.data().begin(), seconds.data().end());
  // Sections are kept to an even number of octets; the added zero lies after the second-order
  // values, so N1 and N2 are unaffected.
  if (b.size() % 2) b.push_back(0);
  return g1w::section(b);
}

bytes latlon(int ni, int nj, int scan = 0) {
  return g1w::gds_latlon({.ni = ni, .nj = nj, .scan = scan});
}

// A DataRun with the grid description the caller would have from unpk3.
DataRun so_run(const SecondOrder& s, int ni, int nj, int32_t n, std::vector<uint8_t> lb = {},
           int scan = 0, size_t cap = 0) {
  // n is passed apart from ni and nj, so a test can make the point count disagree with the grid.
  // An empty lb means every point has a value, and cap 0 makes the field hold exactly n points.
  DataRun run(with_bds(so_bds(s), 255, latlon(ni, nj, scan)), n, std::move(lb), cap);
  at(run.kgds, 2) = ni;
  at(run.kgds, 3) = nj;
  at(run.kgds, 11) = scan;
  // 255 means that the grid description carries no list of row lengths; tests with such a list
  // overwrite this entry before calling go().
  at(run.kgds, 20) = 255;
  return run;
}

// The expected value before decimal scaling: sum 11 with E = -1 and R = 1.5 gives 11 * 0.5 + 1.5 =
// 7. The sum is converted as unsigned, so this suits only sums below 2^31, where signed and
// unsigned agree.
float value(uint32_t sum, int e, float r) { return static_cast<float>(sum) * std::ldexp(1.0f, e) + r; }

// Ni = 4 by Nj = 3: one first-order value and one width at points 1, 5 and 9.
SecondOrder rows_of_four() {
  // The three groups have a narrow, a zero and a wider width, so the reader must change width at
  // each row and take no bits for the middle one. The second-order run is 8 + 0 + 12 = 20 bits.
  // The refusal tests start from this valid section and spoil one thing at a time.
  SecondOrder s{.E = -1, .R = 1.5, .nb = 6, .first = {10, 20, 30}, .widths = {2, 0, 3}};
  for (uint32_t v : {0u, 1u, 2u, 3u}) s.second.push_back({v, 2});
  for (int i = 0; i < 4; ++i) s.second.push_back({0, 0});
  for (uint32_t v : {7u, 6u, 5u, 4u}) s.second.push_back({v, 3});
  return s;
}

TEST(SecondOrder, RowStartMapStartsAGroupAtEveryRow) {
  DataRun run = so_run(rows_of_four(), 4, 3, 12);
  run.go();
  ASSERT_EQ(run.iret, 0);
  // First-order plus second-order value for each point: 10 + 0..3, then 20 four times because
  // width 0 adds nothing, then 30 + 7, 6, 5, 4.
  const uint32_t sums[] = {10, 11, 12, 13, 20, 20, 20, 20, 37, 36, 35, 34};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(run.fld[i], value(sums[i], -1, 1.5f)) << i;
  // The step also reports what it read: entry 14 is the high nibble of octet 4 (0x50 gives 5) and
  // entry 20 is the width of the first-order values.
  EXPECT_EQ(at(run.ksec, 14), 5);
  EXPECT_EQ(at(run.ksec, 20), 6);
}

TEST(SecondOrder, DecimalScaleIsAppliedAsAReciprocal) {
  DataRun run = so_run(rows_of_four(), 4, 3, 12);
  // Entry 22 of kpds is the decimal scale D. Point 2 has sum 11, so 7 before scaling, and the
  // result is 7 times the 32-bit value of 1/10.
  at(run.kpds, 22) = 1;
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld[1], value(11, -1, 1.5f) * (1.0f / 10.0f));
}

TEST(SecondOrder, ColumnMajorScanningMakesRowsOfNj) {
  // scanning mode bit 32: Ni = 4 rows of Nj = 3 points, groups at 1, 4, 7, 10
  SecondOrder s{.nb = 8, .first = {1, 2, 3, 4}, .widths = {1, 1, 1, 1}};
  // Only the third point of each run of three adds 1, so the first run reads 1, 1, 2. If rows were
  // taken as Ni = 4 points, groups would start at 1, 5 and 9 and the field would differ from point
  // 4 on.
  for (int i = 0; i < 12; ++i) s.second.push_back({static_cast<uint32_t>(i % 3 == 2), 1});
  DataRun run = so_run(s, 4, 3, 12, {}, 32);
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld, (std::vector<float>{1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5}));
}

TEST(SecondOrder, SecondaryBitMapMarksTheGroupStarts) {
  SecondOrder s{.nb = 8, .ext = 32, .first = {100, 50, 7}, .widths = {4, 8, 0}};
  // Groups start at points 1, 3 and 4, so the second has one point: 50 + 200 = 250. A row-start
  // map for this 3 by 2 grid would have opened the second group at point 4 instead, so the
  // expected field shows that the secondary map is the one used.
  s.sbm = {1, 0, 1, 1, 0, 0};
  s.second = {{1, 4}, {15, 4}, {200, 8}, {0, 0}, {0, 0}, {0, 0}};
  DataRun run = so_run(s, 3, 2, 6);
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld, (std::vector<float>{101, 115, 250, 7, 7, 7}));
}

TEST(SecondOrder, PointsWithoutValueReadNoMapBit) {
  // Rows of 4; the map is read once per point with value, so the second
  // group begins at the fifth point with value (grid point 6).
  SecondOrder s{.nb = 8, .first = {1, 9}, .widths = {0, 0}};
  s.second.assign(7, {0, 0});
  // Point 2 is absent and gets 0. Point 5 opens the second grid row but is only the fourth point
  // with value, so it still belongs to the first group and gets 1.
  DataRun run = so_run(s, 4, 2, 8, {1, 0, 1, 1, 1, 1, 1, 1});
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld, (std::vector<float>{1, 0, 1, 1, 1, 9, 9, 9}));
}

TEST(SecondOrder, QuasiRegularRowsComeFromTheGdsList) {
  // rows of 2, 0 and 3 points: groups at points 1 and 3
  bytes g = g1w::gds_latlon({.ni = 65535, .nj = 3, .pv = 33});
  // Three two-octet row lengths, 2, 0 and 3, are appended at octet 33, where pv points. Ni = 65535
  // marks the rows as having no common length.
  g.insert(g.end(), {0, 2, 0, 0, 0, 3});
  // The section is wrapped again because its length has grown by the six list octets.
  g = g1w::section(g);
  // Two groups serve three rows: an empty row has no first point, so it starts no group and uses
  // up no first-order value or width.
  SecondOrder s{.nb = 8, .first = {5, 40}, .widths = {1, 2}};
  s.second = {{0, 1}, {1, 1}, {3, 2}, {2, 2}, {1, 2}};
  DataRun run(with_bds(so_bds(s), 255, g), 5);
  at(run.kgds, 2) = 65535;
  at(run.kgds, 3) = 3;
  at(run.kgds, 19) = 0;
  at(run.kgds, 20) = 33;
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld, (std::vector<float>{5, 6, 43, 42, 41}));
}

TEST(SecondOrder, FirstOrderAndSecondOrderValuesAddAsIntegers) {
  // F + S wraps in 32 bits before it becomes a real
  SecondOrder s{.nb = 32, .first = {0xFFFFFFFFu}, .widths = {1}};
  // 0xFFFFFFFF + 1 wraps to 0, and 0xFFFFFFFF + 0 read as a signed number is -1. Adding after
  // conversion to float would give about 4.29e9 for both points.
  s.second = {{1, 1}, {0, 1}};
  DataRun run = so_run(s, 2, 1, 2);
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld, (std::vector<float>{0.0f, -1.0f}));
}

TEST(SecondOrder, RowStartMapOfExactly8000000PointsIsBuilt) {
  SecondOrder s{.nb = 8, .first = {3}, .widths = {0}};
  s.second.assign(4, {0, 0});
  // 4000 * 2000 is exactly the largest row-start map accepted; RefusedSections uses 2001 rows to
  // go past it. The field itself has four points, so the map size is tested without a large
  // message.
  DataRun run = so_run(s, 4000, 2000, 4);
  run.go();
  EXPECT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld, (std::vector<float>{3, 3, 3, 3}));
}

// Hostile second-order sections: status 11 (98 for capacity), fld untouched.
// Random fields, read back against a plain point-by-point reading of the
// layout: groups start where the secondary bit map (or, without one, the
// row-start map, one bit taken per point with value) has a 1; each value is
// ((F + S) * 2^E + R) * (1 / 10^D) in 32-bit reals, bit for bit.
TEST(SecondOrder, RandomFieldsMatchAPointByPointReading) {
  // A fixed seed gives the same 300 fields on each run, so the round number in the trace is enough
  // to repeat a failure. The shifts would keep a state of 0 at 0 forever, so the seed must not be
  // zero.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto rnd = [&](uint32_t below) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<uint32_t>(seed % below);
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int ni = 1 + static_cast<int>(rnd(17)), nj = 1 + static_cast<int>(rnd(9));
    const int scan = rnd(2) ? 32 : 0;
    const bool secondary = rnd(2);
    const int32_t n = ni * nj;
    std::vector<uint8_t> lb(static_cast<size_t>(n), 1);
    if (rnd(2))
      for (auto& b : lb) b = rnd(4) != 0;
    // At least one point has a value, so at least one group exists and neither the group lists nor
    // the map is empty.
    lb[0] = 1;
    // R is a whole number minus 50.25, which both the IBM real in the head and a 32-bit float hold
    // exactly, so the reference starts from the same R as the decoder.
    SecondOrder so{.E = static_cast<int>(rnd(9)) - 4, .R = -50.25 + rnd(200), .nb = 1 + static_cast<int>(rnd(20)),
                   .ext = secondary ? 32 : 0};
    // D runs from -1 to 3, so both signs of the decimal scale occur.
    const int d = static_cast<int>(rnd(5)) - 1;
    // The group starts as the data step will see them, one bit per point with value.
    const int row = scan ? nj : ni;
    std::vector<bool> starts;
    for (int32_t i = 0, k = 0; i < n; ++i) {
      if (!lb[static_cast<size_t>(i)]) continue;
      // k counts points with value, not grid points, as the map is read. The first bit of a
      // secondary map is forced to 1, since a first point outside any group is refused; later bits
      // are 1 about one time in three.
      bool start = secondary ? (k == 0 || rnd(3) == 0) : (k % row == 0);
      starts.push_back(start);
      ++k;
    }
    if (secondary) so.sbm = starts;
    std::vector<float> want(static_cast<size_t>(n), 0.0f);
    const float p2 = std::ldexp(1.0f, so.E);
    float ten = 1.0f;
    for (int i = 0; i < std::abs(d); ++i) ten *= 10.0f;
    // For D = -1 the power of ten is itself a rounded 1/10, and the factor is the reciprocal of
    // that. Writing 10.0f directly would skip two roundings that the bitwise comparison has to
    // reproduce.
    const float s = d >= 0 ? 1.0f / ten : 1.0f / (1.0f / ten);
    const float r = static_cast<float>(so.R);
    uint32_t f = 0;
    int w = 0;
    for (int32_t i = 0, k = 0; i < n; ++i) {
      if (!lb[static_cast<size_t>(i)]) continue;
      // A group start draws a new first-order value and width, which stay in force until the next
      // start, just as the decoder must carry them over absent points.
      if (starts[static_cast<size_t>(k++)]) {
        f = rnd(1u << so.nb);
        w = static_cast<int>(rnd(14));
        so.first.push_back(f);
        so.widths.push_back(w);
      }
      // Width 0 stores no bits and adds 0. F is below 2^20 and S below 2^13, so their sum neither
      // wraps nor loses digits as a float; only the scaling steps can round.
      const uint32_t sv = w ? rnd(1u << w) : 0u;
      so.second.push_back({sv, w});
      want[static_cast<size_t>(i)] = (static_cast<float>(f + sv) * p2 + r) * s;
    }
    DataRun run = so_run(so, ni, nj, n, lb, scan);
    at(run.kpds, 22) = d;
    run.go();
    ASSERT_EQ(run.iret, 0);
    // Comparing bit patterns is stricter than ==, which would let 0.0 pass for -0.0.
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(run.fld[i]), std::bit_cast<uint32_t>(want[i]))
          << "point " << i + 1 << ": " << run.fld[i] << " wanted " << want[i];
  }
}

TEST(SecondOrderSafety, RefusedSections) {
  // The defaults describe the 4 by 3 grid that rows_of_four fits, so a case names only what it
  // changes; cap 0 means room for all n points.
  struct Case {
    const char* what;
    SecondOrder s;
    int ni = 4, nj = 3;
    int32_t n = 12;
    size_t cap = 0;
    int32_t want = 11;
    int pv = 255;
  };
  auto base = rows_of_four;
  // Each case gets its own fresh copy of the valid section with one change, so a refusal can be
  // put down to that change.
  auto with = [&](auto f) {
    SecondOrder s = base();
    f(s);
    return s;
  };
  std::vector<Case> cases = {
      {"N1 beyond the data section", with([](SecondOrder& s) { s.n1 = 400; })},
      {"N2 beyond the data section", with([](SecondOrder& s) { s.n2 = 400; })},
      {"N1 of 0", with([](SecondOrder& s) { s.n1 = 0; })},
      {"group width above 32", with([](SecondOrder& s) { s.widths[2] = 33; })},
      {"first-order width above 32", with([](SecondOrder& s) { s.nb = 33; })},
      {"more groups than P1", with([](SecondOrder& s) { s.p1 = 2; })},
      {"second-order values past the section",
       with([](SecondOrder& s) { s.widths[1] = 32; })},
      {"secondary bit map whose first bit is 0", with([](SecondOrder& s) {
         // With bit 1 at 0, the first point would have no group to take its value and width from.
         s.ext = 32;
         s.sbm = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
       })},
      {"secondary bit map starting more groups than P1", with([](SecondOrder& s) {
         // Ones at points 1, 5, 9 and 10 ask for four groups, while P1, taken from the size of
         // first, is 3.
         s.ext = 32;
         s.sbm = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
       })},
      {"extended flag 64", with([](SecondOrder& s) { s.ext = 64; })},
      {"no extra flags", with([](SecondOrder& s) { s.flags = 0x40; })},
      {"row-start map beyond 8,000,000 points", base(), 4000, 2001, 12},
      {"grid without rows", base(), 0, 3, 12},
      {"more points with value than the row-start map", base(), 4, 2, 12},
      {"quasi-regular grid without a row list", base(), 65535, 3, 12},
      {"quasi-regular row list beyond the GDS", base(), 65535, 3, 12, 0, 11, 31},
      {"more points than the field holds", base(), 4, 3, 12, 11, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataRun run = so_run(c.s, c.ni, c.nj, c.n, {}, 0, c.cap);
    // Overrides the 255 set by so_run. With pv 31, three row lengths of two octets would cover
    // octets 31 to 36 of a GDS that ends at 32.
    at(run.kgds, 20) = c.pv;
    at(run.kgds, 19) = 0;
    run.go();
    EXPECT_EQ(run.iret, c.want);
    // The bad width of 33 belongs to the third group, after eight readable points. The field must
    // be untouched even then, so a decoder has to finish its checks before it stores the first
    // value.
    EXPECT_TRUE(run.untouched());
  }
}

TEST(SecondOrderSafety, ShortSectionHead) {
  // Sixteen octets stop short of the 21-octet head: N1 and N2 are there, but P1 and the count of
  // second-order values are not.
  DataRun run(with_bds(g1w::bds_raw({0, 0, 0, 0x50, 0, 0, 0x41, 0x10, 0, 0, 8, 0, 22, 0, 0, 22})), 1);
  run.go();
  EXPECT_EQ(run.iret, 11);
  EXPECT_TRUE(run.untouched());
}

TEST(SecondOrderSafety, PublicStepWithoutStatusLeavesTheFieldOnFailure) {
  SecondOrder s = rows_of_four();
  s.widths[0] = 40;
  DataRun run = so_run(s, 4, 3, 12);
  // unpk6 has no status argument, so an unchanged field is the only sign of the refused width of
  // 40. The second call shows that the same route does store values when the section is sound.
  unpk6(run.fld, run.msg, run.lb, 0.0f, run.ksec, run.kpds, run.kgds);
  EXPECT_TRUE(run.untouched());
  DataRun good = so_run(rows_of_four(), 4, 3, 12);
  unpk6(good.fld, good.msg, good.lb, 1.5f, good.ksec, good.kpds, good.kgds);
  EXPECT_EQ(good.fld[4], value(20, -1, 1.5f));
}

// Spherical harmonic coefficients: BDS of 21 octets, nb = 16, no padding.
bytes spherical(int e, double r) {
  // The first coefficient is sent as a plain IBM real after the 11-octet head, and the other three
  // follow as 16-bit packed values: 11 + 4 + 6 = 21 octets.
  bytes b;
  g1w::put_u(b, 0, 3);
  g1w::put_u(b, 0x80, 1);
  g1w::put_s(b, e, 2);
  auto rr = g1w::ibm_bytes(r);
  b.insert(b.end(), rr.begin(), rr.end());
  g1w::put_u(b, 16, 1);
  auto c = g1w::ibm_bytes(-3.25);
  b.insert(b.end(), c.begin(), c.end());
  for (uint64_t v : {1u, 2u, 65535u}) g1w::put_u(b, v, 2);
  return g1w::section(b);
}

TEST(Spherical, CoefficientsIgnoreTheDecimalScaleTheBitMapAndThePointCount) {
  // The point count is 1 and its map bit is 0, yet four coefficients are expected, so their number
  // comes from the section. The fifth slot keeps the sentinel to show that nothing is written past
  // them.
  DataRun run(with_bds(spherical(-2, 0.5)), 1, {0}, 5);
  at(run.kpds, 22) = 2;
  run.go();
  ASSERT_EQ(run.iret, 0);
  // The first coefficient bypasses scaling altogether; the others use X * 2^-2 + 0.5, so 1 gives
  // 0.75. D = 2 has no effect on either.
  EXPECT_EQ(run.fld[0], -3.25f);
  EXPECT_EQ(run.fld[1], 0.75f);
  EXPECT_EQ(run.fld[2], 1.0f);
  EXPECT_EQ(run.fld[3], 65535.0f * 0.25f + 0.5f);
  EXPECT_EQ(run.fld[4], kSentinel);
}

TEST(Spherical, MoreCoefficientsThanTheFieldHoldsIsRefused) {
  // The field has room for the point count of 1 but not for the four coefficients, so capacity has
  // to be checked against the coefficients.
  DataRun run(with_bds(spherical(0, 0.0)), 1, {1}, 3);
  run.go();
  EXPECT_EQ(run.iret, 98);
  EXPECT_TRUE(run.untouched());
}

}  // namespace
