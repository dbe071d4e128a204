// Level list, level checks (stops and repairs, grid 104 included), humidity
// repair and the lowest-level height correction.
#include <gtest/gtest.h>

#include <cmath>

#include "capture.h"
#include "steps.h"

using namespace varnek;

namespace {

// A 2 x 2 grid on the 39-level list with every level filled: level k of
// every field holds k (RH k + 0.5 so copies show).
Fields column39() {
  Fields f(2, 2, 39);
  f.plev = level_list(39);
  for (int k = 1; k <= 39; ++k)
    for (auto* a : {&f.z, &f.t, &f.u, &f.v}) {
      auto l = f.level(*a, k);
      std::fill(l.begin(), l.end(), static_cast<float>(k));
    }
  for (int k = 1; k <= 39; ++k) {
    auto l = f.level(f.rh, k);
    // The point number is added so that the four points of a level differ: level 4 holds 4.5, 5.5,
    // 6.5 and 7.5, and a repair that moves only the first point is noticed.
    for (size_t n = 0; n < l.size(); ++n) l[n] = static_cast<float>(k) + 0.5f + n;
  }
  return f;
}

// Marks a level as missing through its first point alone. The other points keep their values, so a
// test can tell whether a repair rewrote the whole level or just the marker.
void set_missing(Fields& f, FieldArray& a, int k) { f.level(a, k)[0] = missing; }

}  // namespace

TEST(LevelList, ByLevelCount) {
  auto p39 = level_list(39);
  ASSERT_EQ(p39.size(), 39u);
  EXPECT_EQ(p39.front(), 1000.0f);
  EXPECT_EQ(p39[1], 975.0f);
  EXPECT_EQ(p39.back(), 50.0f);
  auto p17 = level_list(17);
  EXPECT_EQ(std::vector<float>(levels17.begin(), levels17.end()), p17);
  auto p20 = level_list(20);
  ASSERT_EQ(p20.size(), 20u);
  EXPECT_EQ(p20.front(), 1000.0f);
  EXPECT_EQ(p20[1], 950.0f);
  EXPECT_EQ(p20.back(), 50.0f);
}

TEST(LevelList, TableWithPressLines) {
  const float table[] = {1020, 1000, 950};
  std::vector<float> got;
  auto r = vt::run([&] { got = level_list(table, true); });
  EXPECT_EQ(got, std::vector<float>(table, table + 3));
  EXPECT_EQ(r.out, " PRESS  1020.\n PRESS  1000.\n PRESS  950.\n");
}

struct StopCase {
  const char* name;
  int field;  // 0 z, 1 t, 2 u, 3 v
  int level;
  const char* line;
};

TEST(LevelChecks, MissingFieldsStop) {
  const StopCase cases[] = {
      {"height at 900", 0, 5, " Height data missing at level:  900."},
      {"temperature at 1000", 1, 1, " Temperature data missing at level:  1000."},
      {"u at 50", 2, 39, " U-wind data missing at level:  50."},
      {"v at 525", 3, 20, " V-wind data missing at level:  525."},
  };
  for (const auto& c : cases) {
    Fields f = column39();
    FieldArray* a[] = {&f.z, &f.t, &f.u, &f.v};
    set_missing(f, *a[c.field], c.level);
    auto r = vt::run([&] { level_checks(f, 212); });
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, std::string(c.line) + "\n") << c.name;
  }
}

TEST(LevelChecks, HeightDecidesBeforeLaterFields) {
  Fields f = column39();
  set_missing(f, f.z, 3);
  // Level 3 lacks both height and temperature. The height is tested first, so its line ends the
  // output and no temperature line follows.
  set_missing(f, f.t, 3);
  set_missing(f, f.rh, 2);
  auto r = vt::run([&] { level_checks(f, 104); });
  EXPECT_EQ(r.status, 1);
  // Level 2's humidity is averaged first, then level 3's height stops.
  EXPECT_EQ(r.lines().back(), " Height data missing at level:  950.");
}

TEST(LevelChecks, HumidityRepairSkipsThatLevelsWinds) {
  Fields f = column39();
  // The patch called at level 1 fills all three levels in one go, from level 4 down: 925 to 950,
  // then 975, then 1000. Levels 2 and 3 are whole when their turn comes, so the message appears
  // once.
  for (int k = 1; k <= 3; ++k) set_missing(f, f.rh, k);
  set_missing(f, f.u, 1);  // never reported: level 1's winds are not tested
  auto r = vt::run([&] { level_checks(f, 212); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            " RH data missing at level:  1,  1000.\n Calling RH patch.\n"
            " Copying 925  mb to 950  mb.\n Copying 950  mb to 975  mb.\n"
            " Copying 975  mb to 1000  mb.\n");
  // Point 3 of level 1 started at 4.5 and must now hold level 4's 7.5, which shows that unmarked
  // points are copied too.
  EXPECT_EQ(f.level(f.rh, 1)[3], f.level(f.rh, 4)[3]);
}

TEST(LevelChecks, HumidityLineWithoutLevelNumberAndQuietRepair) {
  Fields f = column39();
  set_missing(f, f.rh, 39);
  auto r = vt::run([&] {
    // Three settings work together here: the message drops the level number 39, the general patch
    // replaces grid 104's own copy from level 38, and the quiet form leaves out the checking line
    // of the search.
    level_checks(f, 104, {.rh_line_with_level = false, .grid104_rule = false,
                          .rh_form = RhFixForm::quiet});
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " RH data missing at level:  50.\n Calling RH patch.\n Copying 75  mb to 50  mb.\n");
}

struct Grid104Case {
  int level;
  const char* out;
  int from_a, from_b;  // expected = mean of these levels (equal: copy); 0: stays missing
};

TEST(LevelChecks, Grid104AveragesOrCopies) {
  // Level 2 gets the mean of its neighbours, at point 0 (3.5 + 1.5) * 0.5 = 2.5, while levels 38
  // and 39 copy the level numbered one lower. Level 5 is reported and left missing, and the run
  // still ends with status 0.
  const Grid104Case cases[] = {
      {2, " RH data missing at level:  2,  975.\n ave value from  950.,  1000.,  3,  1\n", 3, 1},
      {38, " RH data missing at level:  38,  75.\n copying value from  100.,  37\n", 37, 37},
      {39, " RH data missing at level:  39,  50.\n copying value from  75.,  38\n", 38, 38},
      {5, " RH data missing at level:  5,  900.\n", 0, 0},
  };
  for (const auto& c : cases) {
    Fields f = column39();
    set_missing(f, f.rh, c.level);
    auto r = vt::run([&] { level_checks(f, 104); });
    EXPECT_EQ(r.status, 0) << c.level;
    EXPECT_EQ(r.out, c.out) << c.level;
    auto got = f.level(f.rh, c.level);
    for (size_t n = 0; n < got.size(); ++n) {
      if (c.from_a == 0) {
        EXPECT_EQ(got[0], missing);
        break;
      }
      const float want = c.from_a == c.from_b
                             ? f.level(f.rh, c.from_a)[n]
                             : (f.level(f.rh, c.from_a)[n] + f.level(f.rh, c.from_b)[n]) * 0.5f;
      EXPECT_EQ(got[n], want) << c.level << " point " << n;
    }
  }
}

struct RhFixCase {
  const char* name;
  std::vector<int> missing_levels;
  int nz;
  int status;
  std::vector<std::string> lines_full;  // the full form's lines
};

TEST(RhFix, Cases) {
  // A gap at the bottom is filled downward from the first valid level. A gap at the top is
  // searched first, with one checking line per level looked at, and then filled upward: with 37 to
  // 39 missing, levels 38, 37 and 36 are looked at and 36 is copied to 37, 38 and 39 in turn. A
  // gap between valid levels, or no valid level at all, ends with status 1.
  const RhFixCase cases[] = {
      {"bottom three", {1, 2, 3}, 39, 0,
       {" Copying 925  mb to 950  mb.", " Copying 950  mb to 975  mb.",
        " Copying 975  mb to 1000  mb."}},
      {"top only", {39}, 39, 0, {" checking RH at lev=  75.", " Copying 75  mb to 50  mb."}},
      {"top three", {37, 38, 39}, 39, 0,
       {" checking RH at lev=  75.", " checking RH at lev=  100.", " checking RH at lev=  125.",
        " Copying 125  mb to 100  mb.", " Copying 100  mb to 75  mb.", " Copying 75  mb to 50  mb."}},
      {"bottom and top", {1, 39}, 39, 0,
       {" Copying 975  mb to 1000  mb.", " checking RH at lev=  75.", " Copying 75  mb to 50  mb."}},
      {"gap in the middle", {20}, 39, 1, {" RH patch did not work."}},
      {"single level", {1}, 1, 1, {" RH patch did not work."}},
  };
  for (const auto& c : cases) {
    for (RhFixForm form : {RhFixForm::full, RhFixForm::quiet}) {
      Fields f(3, 1, c.nz);
      f.plev = level_list(c.nz);
      for (int k = 1; k <= c.nz; ++k) {
        auto l = f.level(f.rh, k);
        for (size_t n = 0; n < l.size(); ++n) l[n] = static_cast<float>(10 * k + n);
      }
      const std::vector<float> before(f.rh.begin(), f.rh.end());
      for (int k : c.missing_levels) set_missing(f, f.rh, k);
      auto r = vt::run([&] { rh_fix(f.nx, f.ny, f.nz, f.rh, f.plev, form); });
      EXPECT_EQ(r.status, c.status) << c.name;
      std::vector<std::string> want;
      // The quiet form must print the same copy lines in the same order and leave out just the
      // checking lines, so one list serves both forms.
      for (const auto& l : c.lines_full)
        if (form == RhFixForm::full || l.find("checking") == std::string::npos) want.push_back(l);
      EXPECT_EQ(r.lines(), want) << c.name;
      if (c.status == 0) {
        for (int k = 1; k <= c.nz; ++k) EXPECT_NE(f.level(f.rh, k)[0], missing) << c.name;
      }
      (void)before;
    }
  }
}

// With four of five levels missing, the top values have to travel through each copied level: 5 to
// 4, 4 to 3 and so on to 1. Four lines mean one copy per missing level and no checking lines.
TEST(RhFix, OnlyTopValidCopiesDownThroughEveryLevel) {
  Fields f(2, 1, 5);
  f.plev = level_list(5);
  for (int k = 1; k <= 4; ++k) set_missing(f, f.rh, k);
  f.level(f.rh, 5)[0] = 42.0f;
  f.level(f.rh, 5)[1] = 43.0f;
  auto r = vt::run([&] { rh_fix(f.nx, f.ny, f.nz, f.rh, f.plev); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines().size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(f.level(f.rh, k)[0], 42.0f);
    EXPECT_EQ(f.level(f.rh, k)[1], 43.0f);
  }
}

namespace {
// The height at 950 hPa that makes the layer test difference exactly `want`
// (searched among neighbouring floats), for Z1 = 0 on 1000/975/950.
float z3_for(float want, float z2, float c12, float c23) {
  const float t12 = (z2 - 0.0f) / c12;
  // Solves the test difference for z3. Rounding can leave the result a few floats away from the
  // wanted difference, so the loop then moves one float at a time.
  float z3 = z2 + (t12 + want) * c23;
  for (int i = 0; i < 200; ++i) {
    const float d = (z3 - z2) / c23 - t12;
    if (d == want) return z3;
    // The difference grows with z3 because c23 is positive, so a result that is too small calls
    // for a step up and one that is too large for a step down.
    z3 = std::nextafter(z3, d < want ? 1e9f : -1e9f);
  }
  return NAN;
}
}  // namespace

TEST(HeightCorrection, ExactlyTwoAndAHalfKeepsAboveReplaces) {
  Fields f(3, 1, 4);
  f.plev = level_list(39);
  f.plev.resize(4);
  const float r = std::bit_cast<float>(0x41EA0C00u);
  const float c12 = (1000.0f - 975.0f) / 1000.0f * r;
  const float c23 = (975.0f - 950.0f) / 975.0f * r;
  const float z2 = 210.0f;
  const float z3_exact = z3_for(2.5f, z2, c12, c23);
  ASSERT_FALSE(std::isnan(z3_exact));
  // point 1: exactly 2.5; point 2: 2.6; point 3: far below.
  const float z3s[] = {z3_exact, z2 + (z2 / c12 + 2.6f) * c23, z2 + (z2 / c12 - 5.0f) * c23};
  for (int n = 0; n < 3; ++n) {
    f.level(f.z, 1)[n] = 0.0f;
    f.level(f.z, 2)[n] = z2;
    f.level(f.z, 3)[n] = z3s[n];
  }
  const float temps[4] = {280.0f, 291.5f, 285.0f, 270.0f};  // the largest is at level 2
  for (int k = 1; k <= 4; ++k) {
    auto l = f.level(f.t, k);
    std::fill(l.begin(), l.end(), temps[k - 1]);
  }
  auto run = vt::run([&] { height_correction(f); });
  // The limit works one way and excludes 2.5 itself: the point at 2.6 is the only one counted,
  // while those at exactly 2.5 and at -5 keep their height.
  EXPECT_EQ(run.out, " modified Z1000 at  1.  points\n");
  EXPECT_EQ(f.level(f.z, 1)[0], 0.0f);
  // The new height uses level 2's temperature, the largest in the column, and not the one at level
  // 1: 210 - 291.5 * 0.7314 is about -3.2.
  EXPECT_EQ(f.level(f.z, 1)[1], z2 - 291.5f * c12);
  EXPECT_EQ(f.level(f.z, 1)[2], 0.0f);
}
