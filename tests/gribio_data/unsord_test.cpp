// Restore of fields sent as second-order spatial differences (50-octet PDS).
#include "data_fixture.h"

namespace {

// Holds a field and the two header arrays that unsord consults. 128 in entry 4 of kpds says that a
// GDS is present; without it the sizes in kgds are ignored. run() works in place and returns a
// copy, so a second call would start from the restored values.
struct Restore {
  std::vector<float> fld;
  grib200 kpds{}, kgds{};
  Restore(std::vector<float> f, int ni = 0, int nj = 0, bool gds = false) : fld(std::move(f)) {
    at(kpds, 4) = gds ? 128 : 0;
    at(kgds, 2) = ni;
    at(kgds, 3) = nj;
  }
  std::vector<float> run(int32_t n, float first, float diff, int32_t scale2, int32_t d) {
    unsord(fld, n, first, diff, scale2, d, kpds, kgds);
    return fld;
  }
};

TEST(Unsord, TwoRunningSumsRebuildTheValues) {
  // after the first sum 10, 1, 2, 4, 7; after the second 10, 11, 13, 17, 24
  Restore r({-1.0f, -1.0f, 1.0f, 2.0f, 3.0f});
  EXPECT_EQ(r.run(5, 10.0f, 1.0f, 0, 0), (std::vector<float>{10, 11, 13, 17, 24}));
}

TEST(Unsord, DecimalFactorIsUndoneAndTheScaleApplied) {
  // entries times 10, then the sums, then times 2^1 / 10
  Restore r({0.0f, 0.0f, 0.5f});
  const float f = 2.0f / 10.0f;
  EXPECT_EQ(r.run(3, 2.0f, 3.0f, 1, 1), (std::vector<float>{2.0f * f, 5.0f * f, 13.0f * f}));
}

TEST(Unsord, TenToTheDFlushedToZeroGivesZeros) {
  // 10^-38 is below the normal range: flush-to-zero makes it 0.0
  Restore r({7.0f, 7.0f, 7.0f, 7.0f});
  EXPECT_EQ(r.run(4, 5.0f, 2.0f, 0, -38), (std::vector<float>{0, 0, 0, 0}));
  Restore s({0.0f, 0.0f});
  // 10^-37 is still a normal 32-bit real, so the result survives; the boundary lies between the
  // two exponents.
  EXPECT_NE(s.run(2, 5.0f, 2.0f, 0, -37)[0], 0.0f);
}

TEST(Unsord, EvenRowsAreReversed) {
  struct Case {
    const char* what;
    int ni, nj, n;
    bool gds;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"3 by 4", 3, 4, 12, true, {1, 2, 3, 6, 5, 4, 7, 8, 9, 12, 11, 10}},
      {"one row", 12, 1, 12, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"no GDS", 3, 4, 12, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"quasi-regular", 65535, 4, 12, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"grid larger than the field: whole rows only", 3, 4, 8, true, {1, 2, 3, 6, 5, 4, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // first value 1, difference 1, the rest 0: the sums give 1, 2, 3, ...
    Restore r(std::vector<float>(static_cast<size_t>(c.n), 0.0f), c.ni, c.nj, c.gds);
    EXPECT_EQ(r.run(c.n, 1.0f, 1.0f, 0, 0), c.want);
  }
}

TEST(Unsord, PointCountBeyondTheFieldStaysInsideIt) {
  Restore r({0.0f, 0.0f, 0.0f}, 3, 2, true);
  // Six points are claimed but three exist, so the sums stop at the third.
  EXPECT_EQ(r.run(6, 1.0f, 1.0f, 0, 0), (std::vector<float>{1, 2, 3}));
  Restore one({9.0f});
  // One point takes the first value and has no slot for the difference; zero points leave the
  // field alone.
  EXPECT_EQ(one.run(1, 4.0f, 1.0f, 0, 0), (std::vector<float>{4}));
  Restore none({9.0f});
  EXPECT_EQ(none.run(0, 4.0f, 1.0f, 0, 0), (std::vector<float>{9}));
}

}  // namespace
