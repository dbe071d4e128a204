// Constant fields and simple packing.
#include <random>

#include "data_fixture.h"

using namespace datafix;
using g1w::Bds;
using g1w::bds_simple;

namespace {

// A width of 0 bits means that the section sends no values, only R. The flag values 0x40, 0x80 and
// 0x10 are accepted here although PackingFlags shows them refused with 8-bit values, so the zero
// width has to be recognised before the packing type is judged. Absent points get 0, not the
// constant.
TEST(ConstantField, EveryPointWithValueGetsRDividedByTenToTheD) {
  struct Case {
    float r;
    int d;
    int flags;
  };
  // R / 10^D is a division: for 271.5 and D = 3 it differs from R * (1/10^D).
  const Case cases[] = {{271.5f, 1, 0x00}, {271.5f, 3, 0x00}, {271.5f, 1, 0x40},
                        {271.5f, 1, 0x80}, {-7.25f, 0, 0x10}, {271.5f, -2, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "R " << c.r << " D " << c.d << " flags " << c.flags);
    DataRun run(with_bds(bds_simple({.packed = {}, .nbits = 0, .ref = c.r, .flags = c.flags})), 4,
            {1, 0, 1, 1});
    at(run.kpds, 22) = c.d;
    run.go();
    EXPECT_EQ(run.iret, 0);
    // Follows the step's own 32-bit powers: 10^-2 is the square of the rounded 0.1f. The final
    // 0.0f is not reached by the cases above, whose only negative D is -2; a new negative D needs
    // its own value here.
    const float ten_d = c.d >= 0 ? static_cast<float>(std::pow(10.0, c.d))
                                 : (c.d == -2 ? 0.1f * 0.1f : 0.0f);
    const float want = c.r / ten_d;
    EXPECT_EQ(run.fld, (std::vector<float>{want, 0.0f, want, want}));
  }
  // These two lines check the test itself: the second proves that the D = 3 case can tell a
  // division from a multiplication by the reciprocal.
  EXPECT_EQ(271.5f / 10.0f, 27.15f);
  EXPECT_NE(271.5f / 1000.0f, 271.5f * (1.0f / 1000.0f));
}

TEST(SimplePacking, EdgeCaseValues) {
  // With R = 100 and E = -2, the packed values 0, 1 and 4 become 100 + 0, 100 + 0.25 and 100 + 1,
  // all exact in 32 bits, so plain equality holds.
  DataRun run(with_bds(bds_simple({.packed = {0, 1, 4}, .nbits = 8, .ref = 100.0, .E = -2})), 3);
  run.go();
  EXPECT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld, (std::vector<float>{100.0f, 100.25f, 101.0f}));
  // The step leaves the head's contents in ksec for its caller: E in entry 19, the bits per value
  // in entry 20 and the packing flags in entry 14.
  EXPECT_EQ(at(run.ksec, 19), -2);
  EXPECT_EQ(at(run.ksec, 20), 8);
  EXPECT_EQ(at(run.ksec, 14), 0);
}

TEST(SimplePacking, DecimalScaleMultipliesByTheReciprocal) {
  // 100.25 * (1/100) and 100.25 / 100 are different 32-bit reals.
  DataRun run(with_bds(bds_simple({.packed = {1}, .nbits = 8, .ref = 100.0, .E = -2})), 1);
  at(run.kpds, 22) = 2;
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld[0], 100.25f * (1.0f / 100.0f));
  EXPECT_NE(run.fld[0], 100.25f / 100.0f);
}

TEST(SimplePacking, NegativeDecimalScaleUsesTheSquaredReciprocal) {
  // 10^-2 is (1/10)^2 = 0.010000001, so the factor is 99.99999, not 100.
  DataRun run(with_bds(bds_simple({.packed = {1}, .nbits = 8, .ref = 0.0})), 1);
  // A constant field divides by 10^D, while packed values are multiplied by 1/10^D, so the two
  // paths round differently and need separate expectations.
  at(run.kpds, 22) = -2;
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld[0], 1.0f / (0.1f * 0.1f));
  EXPECT_NE(run.fld[0], 100.0f);
}

TEST(SimplePacking, EveryWidthAndScaleMatchesTheReference) {
  std::mt19937 rng(7);
  // 37: the last value ends inside a byte; 1000: whole runs of points and a
  // tail, the last ones close to the end of the section
  struct Shape {
    int d, e, n;
  };
  std::vector<Shape> shapes;
  // Four decimal scales, three binary scales and two lengths give 24 shapes, each run at all 32
  // widths.
  for (int d = 0; d <= 3; ++d)
    for (int e : {-3, 0, 5})
      for (int n : {37, 1000}) shapes.push_back({d, e, n});
  for (int nb = 1; nb <= 32; ++nb) {
    for (const Shape& c : shapes) {
      SCOPED_TRACE(testing::Message() << "nb " << nb << " D " << c.d << " E " << c.e << " n " << c.n);
      std::vector<uint32_t> x(static_cast<size_t>(c.n));
      // The shift is done in 64 bits because nb reaches 32, and shifting a 32-bit one by 32 is
      // undefined.
      const uint64_t top = (uint64_t{1} << nb) - 1;
      for (uint32_t& v : x) v = static_cast<uint32_t>(rng() & top);
      // The largest and smallest patterns are placed at the front so that each width meets both.
      // At 32 bits all ones means -1, which reference() matches by converting through int32_t.
      x[0] = static_cast<uint32_t>(top);
      x[1] = 0;
      DataRun run(with_bds(bds_simple({.packed = x, .nbits = nb, .ref = -12.5, .E = c.e})), c.n);
      at(run.kpds, 22) = c.d;
      run.go();
      ASSERT_EQ(run.iret, 0);
      for (int i = 0; i < c.n; ++i) ASSERT_EQ(run.fld[i], reference(x[i], c.e, -12.5f, c.d)) << i;
    }
  }
}

TEST(SimplePacking, BitMapRunsAndScatteredZerosMatchTheReference) {
  // Runs of present and absent points of every length around the block
  // size, and single zeros, so that runs of values start at any position.
  std::mt19937 rng(11);
  const int n = 6000;
  std::vector<uint8_t> lb;
  // The last run may pass n, so the map is cut to size afterwards.
  while (static_cast<int>(lb.size()) < n) {
    const int len = static_cast<int>(rng() % 150) + 1;
    // Two runs in three are of present points; below, about one entry in 50 is flipped, which
    // breaks a long run at an arbitrary place.
    const uint8_t v = static_cast<uint8_t>(rng() % 3 != 0);
    for (int j = 0; j < len; ++j) lb.push_back(rng() % 50 == 0 ? !v : v);
  }
  lb.resize(n);
  for (int nb : {1, 5, 8, 12, 16, 17, 24, 31, 32}) {
    SCOPED_TRACE(nb);
    std::vector<uint32_t> x;
    const uint64_t top = (uint64_t{1} << nb) - 1;
    for (int i = 0; i < n; ++i)
      if (lb[i] == 1) x.push_back(static_cast<uint32_t>(rng() & top));
    // lb is copied into the run, since the loop below still needs it to tell which points take a
    // packed value.
    DataRun run(with_bds(bds_simple({.packed = x, .nbits = nb, .ref = 3.0, .E = -1})), n, lb);
    at(run.kpds, 22) = 1;
    run.go();
    ASSERT_EQ(run.iret, 0);
    // k moves on only at points with value, so a decoder that used up a packed value at an absent
    // point would be wrong from there on.
    size_t k = 0;
    for (int i = 0; i < n; ++i) {
      const float want = lb[i] == 1 ? reference(x[k++], -1, 3.0f, 1) : 0.0f;
      ASSERT_EQ(run.fld[i], want) << i;
    }
  }
}

TEST(SimplePacking, ThirtyTwoBitValuesArriveSigned) {
  DataRun run(with_bds(bds_simple({.packed = {0x80000001u, 5}, .nbits = 32, .ref = 0.0})), 2);
  run.go();
  ASSERT_EQ(run.iret, 0);
  // 0x80000001 read as unsigned would be 2147483649; signed it is -2147483647. Both sides round to
  // the same 32-bit real, so what the comparison settles is the sign.
  EXPECT_EQ(run.fld[0], -2147483647.0f);
  EXPECT_EQ(run.fld[1], 5.0f);
}

TEST(SimplePacking, BitMapZerosGetZeroAndTheValuesMoveOn) {
  // At 12 bits the second value starts in the middle of an octet; the other widths fill whole
  // octets.
  for (int nb : {8, 12, 16, 24}) {
    SCOPED_TRACE(nb);
    DataRun run(with_bds(bds_simple({.packed = {1, 2, 3}, .nbits = nb, .ref = 10.0})), 5,
            {1, 0, 1, 0, 1});
    run.go();
    ASSERT_EQ(run.iret, 0);
    EXPECT_EQ(run.fld, (std::vector<float>{11.0f, 0.0f, 12.0f, 0.0f, 13.0f}));
  }
}

TEST(SimplePacking, MorePackedValuesThanPointsReadsOnlyWhatIsNeeded) {
  // Six values are sent but the map has two ones, so only 1 and 2 are used. A surplus is accepted,
  // whereas RefusedSections shows that a shortage is not.
  DataRun run(with_bds(bds_simple({.packed = {1, 2, 3, 4, 5, 6}, .nbits = 8, .ref = 0.0})), 6,
          {0, 1, 0, 1, 0, 0});
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld, (std::vector<float>{0, 1, 0, 2, 0, 0}));
}

// Octant grids: the shared row is sent as one point and widened here.
TEST(OctantGrids, SharedRowTakesTheValueOfTheSentPoint) {
  // n is the size of the full grid, a the number of points to be filled in, and last tells whether
  // the shared row ends the field or begins it.
  struct Case {
    int grid, n, a;
    bool last;
  };
  const Case cases[] = {{21, 1369, 36, true},  {22, 1369, 36, true},  {25, 1368, 71, true},
                        {61, 4186, 90, true},  {62, 4186, 90, true},  {23, 1369, 36, false},
                        {24, 1369, 36, false}, {26, 1368, 71, false}, {63, 4186, 90, false},
                        {64, 4186, 90, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    // Only one point of the shared row is packed: for grid 21 that is 1369 - 36 = 1333 values for
    // 1369 points.
    const int sent = c.n - c.a;
    std::vector<uint32_t> x(static_cast<size_t>(sent));
    // Neighbours differ and no value is 0, so a copy from the wrong point, or a point left at the
    // 0 of an absent one, is noticed. The largest value, 1000, fits in 16 bits.
    for (int i = 0; i < sent; ++i) x[i] = static_cast<uint32_t>(i % 1000 + 1);
    std::vector<uint8_t> lb(static_cast<size_t>(c.n), 1);
    // The map marks the unsent points as absent: the last a points, or the a points straight after
    // the first. The sent point itself stays 1.
    if (c.last)
      std::fill(lb.end() - c.a, lb.end(), 0);
    else
      std::fill(lb.begin() + 1, lb.begin() + 1 + c.a, 0);
    DataRun run(with_bds(bds_simple({.packed = x, .nbits = 16, .ref = 0.0}), c.grid), c.n, lb);
    // Widening is chosen by the grid number in entry 3 of kpds, which has to be set by hand
    // because no earlier step fills it here.
    at(run.kpds, 3) = c.grid;
    run.go();
    ASSERT_EQ(run.iret, 0);
    // The points at the end copy the last one sent. Checking the point before it shows that the
    // copying does not start too early.
    if (c.last) {
      for (int i = sent; i < c.n; ++i) ASSERT_EQ(run.fld[i], run.fld[sent - 1]) << i;
      EXPECT_EQ(run.fld[sent - 1], static_cast<float>(x.back()));
      EXPECT_EQ(run.fld[sent - 2], static_cast<float>(x[x.size() - 2]));
    } else {
      // The first point spreads over the a points behind it, and the second packed value, 2, must
      // then land at index a + 1: 37 for grid 23.
      for (int i = 1; i <= c.a; ++i) ASSERT_EQ(run.fld[i], 1.0f) << i;
      EXPECT_EQ(run.fld[c.a + 1], 2.0f);
      EXPECT_EQ(run.fld[c.n - 1], static_cast<float>(x.back()));
    }
  }
}

TEST(OctantGrids, Grid21PointsAfter1333EqualPoint1333) {
  std::vector<uint32_t> x(1333);
  // Each value equals its index, so the expected 1332 names its source directly; it fits in 11
  // bits, whose largest value is 2047.
  for (int i = 0; i < 1333; ++i) x[i] = static_cast<uint32_t>(i);
  std::vector<uint8_t> lb(1369, 1);
  std::fill(lb.begin() + 1333, lb.end(), 0);
  DataRun run(with_bds(bds_simple({.packed = x, .nbits = 11, .ref = 0.0}), 21), 1369, lb);
  at(run.kpds, 3) = 21;
  run.go();
  ASSERT_EQ(run.iret, 0);
  for (int i = 1333; i < 1369; ++i) EXPECT_EQ(run.fld[i], 1332.0f);
}

TEST(OctantGrids, OtherGridsAreNotWidened) {
  DataRun run(with_bds(bds_simple({.packed = {1, 2, 3}, .nbits = 8, .ref = 0.0}), 20), 4,
          {1, 1, 1, 0});
  // Grid 20 lies just outside the widened set, so its absent last point keeps 0 rather than taking
  // the 3 before it.
  at(run.kpds, 3) = 20;
  run.go();
  EXPECT_EQ(run.fld, (std::vector<float>{1, 2, 3, 0}));
}

// Both directions would touch 36 points in a field of three. For grid 21 nothing lies beyond the
// last sent point, so the values stay; for grid 23 the copying stops at the end of the field and
// replaces 2 and 3 with the first value.
TEST(OctantGrids, AFieldShorterThanTheSharedRowStaysInsideIt) {
  DataRun run(with_bds(bds_simple({.packed = {1, 2, 3}, .nbits = 8, .ref = 0.0}), 21), 3);
  at(run.kpds, 3) = 21;
  run.go();
  ASSERT_EQ(run.iret, 0);
  EXPECT_EQ(run.fld, (std::vector<float>{1, 2, 3}));
  DataRun first(with_bds(bds_simple({.packed = {1, 2, 3}, .nbits = 8, .ref = 0.0}), 23), 3);
  at(first.kpds, 3) = 23;
  first.go();
  EXPECT_EQ(first.fld, (std::vector<float>{1, 1, 1}));
}

TEST(PackingFlags, UnhandledCombinationsGiveElevenAndLeaveTheFieldAlone) {
  struct Case {
    const char* what;
    int flags;
  };
  const Case cases[] = {{"second order without extra flags", 0x40},
                        {"simple packing with extra flags", 0x10},
                        {"spherical with second order", 0xC0},
                        {"spherical with extra flags", 0x90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Twelve values are packed for four points so that the section is long enough, and the refusal
    // comes from the flags rather than from missing data.
    DataRun run(with_bds(bds_simple({.packed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, .nbits = 8,
                                 .ref = 1.0, .flags = c.flags})),
            4);
    run.go();
    EXPECT_EQ(run.iret, 11);
    EXPECT_TRUE(run.untouched());
    // The flags are recorded even when the section is refused: 0xC0 leaves 12 in entry 14. A
    // caller can therefore see which combination was turned down.
    EXPECT_EQ(at(run.ksec, 14), c.flags >> 4);
  }
}

TEST(PackingFlags, StatusNineFromTheBitMapStepPassesThrough) {
  DataRun run(with_bds(bds_simple({.packed = {1, 2}, .nbits = 8, .ref = 0.0})), 2);
  // A status already present on entry neither stops the unpacking nor gets cleared on success, so
  // a caller that wants 0 afterwards must set it beforehand, as DataRun does.
  run.iret = 9;
  run.go();
  EXPECT_EQ(run.iret, 9);
  EXPECT_EQ(run.fld, (std::vector<float>{1, 2}));
}

// Hostile data sections: a status, the field untouched, nothing read or
// written outside the message and the caller's arrays.
TEST(SimplePackingSafety, RefusedSections) {
  struct Case {
    const char* what;
    bytes bds;
    int32_t n;
    std::vector<uint8_t> lb;
    size_t cap;
    int32_t want;
  };
  // Eight octets end before octet 11, where the bits per value are stored.
  bytes short_head = g1w::bds_raw({0, 0, 0, 0, 0, 0, 0x41, 0x10});  // 8 octets
  // Octet 11 asks for 33 bits and nine octets of data follow, so one value would fit and the width
  // alone is at fault.
  bytes wide = g1w::bds_raw({0, 0, 0, 0, 0, 0, 0x41, 0x10, 0, 0, 33, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const Case cases[] = {
      {"fewer packed values than points", bds_simple({.packed = {1, 2, 3}, .nbits = 8}), 5, {}, 0,
       11},
      {"fewer packed values than bit map ones",
       bds_simple({.packed = {1, 2}, .nbits = 16}), 4, {1, 0, 1, 1}, 0, 11},
      {"padding eats the last value", [] {
         // The low nibble of octet 4 counts unused bits at the end. Declaring 8 of them leaves 16
         // - 8 = 8 bits, one value for two points; the section is left at an odd length so that no
         // spare octet makes up for it.
         bytes b = bds_simple({.packed = {1, 2}, .nbits = 8, .pad_even = false});
         b[3] = 8;
         return b;
       }(), 2, {}, 0, 11},
      {"bits per value above 32", wide, 1, {}, 0, 11},
      {"head shorter than 11 octets", short_head, 1, {}, 0, 11},
      {"more points than the field holds", bds_simple({.packed = {1, 2, 3}, .nbits = 8}), 3, {},
       2, 98},
      {"more points than the bit map holds", bds_simple({.packed = {1, 2, 3}, .nbits = 8}), 3,
       {1, 1}, 3, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataRun run(with_bds(c.bds), c.n, c.lb, c.cap);
    run.go();
    // Status 11 stands for a section that cannot be decoded, and 98 for a field or bit map smaller
    // than the point count.
    EXPECT_EQ(run.iret, c.want);
    EXPECT_TRUE(run.untouched());
  }
}

TEST(SimplePackingSafety, DataSectionBeyondTheMessage) {
  DataRun run(with_bds(bds_simple({.packed = {1, 2, 3}, .nbits = 8})), 3);
  // The length is raised after locate() has run, so ksec claims more octets than the message has.
  // That gives status 2, apart from the 11 used for faults inside the section.
  at(run.ksec, 6) += 1000;
  run.go();
  EXPECT_EQ(run.iret, 2);
  EXPECT_TRUE(run.untouched());
}

TEST(SimplePackingSafety, ConstantFieldBeyondCapacity) {
  // A constant field reads no packed values, so no data shortage can stop it; the check of five
  // points against room for four has to be made on this path too.
  DataRun run(with_bds(bds_simple({.packed = {}, .nbits = 0, .ref = 1.0})), 5, {}, 4);
  run.lb.resize(5, 1);
  run.go();
  EXPECT_EQ(run.iret, 98);
  EXPECT_TRUE(run.untouched());
}

}  // namespace
