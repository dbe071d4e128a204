// Surface fill with its zero defaults, the humidity conversion and the
// saturation tables.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "capture.h"
#include "steps.h"

using namespace varnek;

namespace {
constexpr size_t kPts = 4;
// Plane k holds 100 k + n at point n, with an exact zero at point 2.
std::vector<float> surface() {
  std::vector<float> s(kPts * 12);
  for (int k = 1; k <= 12; ++k)
    for (size_t n = 0; n < kPts; ++n) s[(k - 1) * kPts + n] = n == 2 ? 0.0f : 100.0f * k + n;
  return s;
}
// Planes count from 1 and points from 0, as in the case tables: plane 7 at point 1 is s[6 * 4 +
// 1], which surface() sets to 701.
float at(const std::vector<float>& s, int k, size_t n) { return s[(k - 1) * kPts + n]; }
}  // namespace

struct FillCase {
  const char* name;
  int grid;
  int missing_plane;
  SurfaceFillSettings settings;
  std::vector<std::string> lines;
  int copied_from;  // 0: not copied
};

TEST(SurfaceFill, MissingPlanes) {
  // From plane 5 on, odd planes hold soil temperature and even ones soil moisture, and a copy
  // keeps to the same kind. Grid 212 takes plane 11 from 7 and 12 from 8; grid 104 takes 11 from 5
  // and 8 from 6. With grid104_rule off, 104 behaves like 212.
  const FillCase cases[] = {
      {"plane 11 on 212", 212, 11, {},
       {" SURFACE DATA MISSING...  11", " filling soil temp data..."}, 7},
      {"plane 11 on 104", 104, 11, {},
       {" SURFACE DATA MISSING...  11", " filling soil temp data..."}, 5},
      {"plane 12 on 212", 212, 12, {},
       {" SURFACE DATA MISSING...  12", " filling soil moisture data..."}, 8},
      {"plane 8 on 104", 104, 8, {},
       {" SURFACE DATA MISSING...  8", " filling soil moisture data..."}, 6},
      {"plane 8 on 212 only reported", 212, 8, {}, {" SURFACE DATA MISSING...  8"}, 0},
      {"plane 3 only reported", 104, 3, {}, {" SURFACE DATA MISSING...  3"}, 0},
      {"no grid rule", 104, 11, {.grid104_rule = false},
       {" SURFACE DATA MISSING...  11", " filling soil temp data..."}, 7},
      {"silent fill", 212, 10, {.fill_lines = false}, {" SURFACE DATA MISSING...  10"}, 8},
      {"from plane 5 on", 212, 1, {.first_plane = 5}, {}, 0},
  };
  for (const auto& c : cases) {
    auto s = surface();
    auto before = s;
    // The whole plane is marked, so a case without repair can be checked at each point.
    std::fill_n(s.begin() + (c.missing_plane - 1) * kPts, kPts, missing);
    auto r = vt::run([&] { surface_fill(s, kPts, c.grid, c.settings); });
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.lines(), c.lines) << c.name;
    for (size_t n = 0; n < kPts; ++n) {
      if (c.copied_from) {
        EXPECT_EQ(at(s, c.missing_plane, n), at(s, c.copied_from, n)) << c.name;
      } else {
        EXPECT_EQ(at(s, c.missing_plane, n), missing) << c.name;
      }
    }
  }
}

TEST(SurfaceFill, ZeroDefaultsOnSoilPlanesOnly) {
  auto s = surface();
  auto r = vt::run([&] { surface_fill(s, kPts, 212); });
  EXPECT_EQ(r.out, "");
  for (int k = 1; k <= 12; ++k) {
    // Planes 1 to 4 may be zero. From plane 5 on, a zero becomes 273.15 on odd planes and 0.14 on
    // even ones.
    const float want = k <= 4 ? 0.0f : (k % 2 == 0 ? 0.14f : 273.15f);
    EXPECT_EQ(at(s, k, 2), want) << "plane " << k;
    EXPECT_EQ(at(s, k, 1), 100.0f * k + 1) << "plane " << k;
  }
  auto kept = surface();
  vt::run([&] { surface_fill(kept, kPts, 212, {.zero_defaults = false}); });
  EXPECT_EQ(kept, surface());
}

TEST(SurfaceFill, CopiedPlaneCarriesItsSourcesDefaults) {
  auto s = surface();
  std::fill_n(s.begin() + 8 * kPts, kPts, missing);  // plane 9
  vt::run([&] { surface_fill(s, kPts, 212); });
  // Plane 7 had a zero at point 2, so plane 9 must end with the default and not with a copied
  // zero.
  EXPECT_EQ(at(s, 9, 2), 273.15f);
  EXPECT_EQ(at(s, 9, 0), at(s, 7, 0));
}

TEST(SaturationTables, Values) {
  // The tables have to be built before a lookup. The index is the temperature in hundredths of a
  // kelvin, 27315 for 273.15 K.
  es_ini();
  EXPECT_NEAR(es_gg(27315), 6.103f, 0.0005f);
  EXPECT_NEAR(es_gg(30000), 35.31f, 0.005f);
  EXPECT_EQ(es_tetens(27316), std::bit_cast<float>(0x4418B1ECu));  // 610.78 Pa
  for (int i = 15001; i <= 45000; ++i) ASSERT_GT(es_gg(i), es_gg(i - 1)) << i;
  // Indexes outside 15000 to 45000 read the entry at the nearer end.
  EXPECT_EQ(es_gg(100), es_gg(15000));
  EXPECT_EQ(es_gg(99999), es_gg(45000));
  // Goff-Gratch against a 64-bit evaluation of the same formula.
  for (int i : {15000, 20000, 25315, 27315, 30000, 35000, 45000}) {
    const double t = i / 100.0;
    const double x = 23.832241 - 5.02808 * std::log10(t) - 1.3816e-7 * std::pow(10.0, 11.344 - 0.0303998 * t) +
                     8.1328e-3 * std::pow(10.0, 3.49149 - 1302.8844 / t) - 2949.076 / t;
    EXPECT_NEAR(es_gg(i), std::pow(10.0, x), std::pow(10.0, x) * 2e-5) << i;
  }
}

struct MixCase {
  float t, rh;
  int index;
};

TEST(HumidityConversion, TableIndexAndMixingRatio) {
  es_ini();
  // The index is the temperature times 100 with the fraction cut off, then held within 15000 to
  // 45000: 273.159 gives 27315 where rounding would give 27316, and 149.99 gives 14999, raised to
  // 15000.
  const MixCase cases[] = {
      {149.99f, 50.0f, 15000}, {100.0f, 50.0f, 15000}, {450.01f, 50.0f, 45000},
      {273.159f, 80.0f, 27315}, {300.0f, 0.0f, 30000}, {288.004f, 65.5f, 28800},
  };
  Fields f(static_cast<int32_t>(std::size(cases)), 1, 2);
  f.plev = {850.0f, 500.0f};
  for (int k = 1; k <= 2; ++k)
    for (size_t n = 0; n < std::size(cases); ++n) {
      f.level(f.t, k)[n] = cases[n].t;
      f.level(f.rh, k)[n] = cases[n].rh;
    }
  std::vector<float> theta(f.size3());
  humidity_conversion(f, theta);
  const float kappa = std::bit_cast<float>(0x3E925BCBu);
  for (int k = 1; k <= 2; ++k)
    for (size_t n = 0; n < std::size(cases); ++n) {
      const float p = f.plev[k - 1];
      const float es = es_gg(cases[n].index);
      // The expected value is worked out in float as well, because the comparison is exact. The
      // mixing ratio overwrites the humidity in place, so the input has to come from the case
      // table.
      EXPECT_EQ(f.level(f.rh, k)[n], cases[n].rh * 0.00622f * es / (p - es)) << n;
      // Theta uses the temperature itself and not the limited index: the case at 100 K is worked
      // out with 100, not 150.
      EXPECT_EQ(theta[(k - 1) * f.nxny() + n], cases[n].t * std::pow(1000.0f * (1.0f / p), kappa));
      EXPECT_EQ(f.level(f.t, k)[n], cases[n].t);
    }
  EXPECT_EQ(f.level(f.rh, 1)[4], 0.0f);
  // Without theta the mixing ratio is the same.
  Fields g(1, 1, 1);
  g.plev = {850.0f};
  g.t = {273.159f};
  g.rh = {80.0f};
  humidity_conversion(g, {});
  EXPECT_EQ(g.rh[0], f.level(f.rh, 1)[3]);
}
