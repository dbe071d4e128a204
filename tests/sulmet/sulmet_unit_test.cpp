// sulmet's own choices on small in-memory data: the kgds rescale through a
// 32-bit real, the 22-level list with its lines, the four-digit forecast hour
// and the surface fill without zero defaults.
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime.h"
#include "sulmet.h"

namespace {

// Captures what a step prints.
class Capture {
 public:
  Capture() { rt::set_out(&s_); }
  ~Capture() { rt::set_out(nullptr); }
  std::string text() const { return s_.str(); }

 private:
  std::ostringstream s_;
};

TEST(SulmetRescale, HundredTimesThroughA32BitReal) {
  struct Case {
    int32_t entry, want;
  };
  const Case cases[] = {
      {0, 0},
      {1, 100},
      {-1, -100},
      {-22500, -2250000},         // -22.5 degrees
      {300000, 30000000},         // 300 degrees
      {-133459, -13345900},
      {40635, 4063500},           // a 40 km grid length
      {671088, 67108800},         // the largest magnitude still exact
      {-671088, -67108800},
      {671089, 67108896},         // 67108900 is halfway: rounds to the even real
      {-671089, -67108896},
      {677777, 67777696},
      {8388607, 838860672},       // largest 24-bit sign-magnitude value
      {-8388607, -838860672},
      {16777215, 1677721472},     // largest unsigned 24-bit grid length
      {16777217, 1677721600},     // not a 32-bit real itself: rounded on conversion
  };
  for (const Case& c : cases) EXPECT_EQ(sulmet::times100(c.entry), c.want) << c.entry;
  // Out of the integer range (never from a GRIB field): held at the bounds.
  EXPECT_EQ(sulmet::times100(std::numeric_limits<int32_t>::max()),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(sulmet::times100(std::numeric_limits<int32_t>::min()),
            std::numeric_limits<int32_t>::min());
  EXPECT_EQ(sulmet::times100(21474836), std::numeric_limits<int32_t>::max());  // rounds to 2^31
  EXPECT_EQ(sulmet::times100(21474830), 2147483008);  // just inside
}

TEST(SulmetRescale, OnlyEntries4578Change) {
  grib200 kgds{};
  for (int n = 1; n <= 200; ++n) at(kgds, n) = 671080 + n;
  grib200 before = kgds;
  sulmet::rescale_kgds(kgds);
  for (int n = 1; n <= 200; ++n) {
    if (n == 4 || n == 5 || n == 7 || n == 8)
      EXPECT_EQ(at(kgds, n), sulmet::times100(at(before, n))) << n;
    else
      EXPECT_EQ(at(kgds, n), at(before, n)) << n;
  }
  // 671089 (entry 9) is left alone; 671087 (entry 7) is exact.
  EXPECT_EQ(at(kgds, 7), 67108700);
  EXPECT_EQ(at(kgds, 9), 671089);
}

TEST(SulmetLevels, TwentyTwoLevelsWithPressLines) {
  Capture cap;
  const std::vector<float> plev = varnek::level_list(sulmet::levels22, true);
  ASSERT_EQ(plev.size(), 22u);
  EXPECT_EQ(plev.front(), 1020.0f);
  EXPECT_EQ(plev[1], 1000.0f);
  EXPECT_EQ(plev.back(), 50.0f);
  std::string want;
  for (float p : plev) want += " PRESS  " + rt::format_real(p) + "\n";
  EXPECT_EQ(cap.text(), want);
  // 20, 50, 25, 25 and then 50 hPa steps.
  const float steps[] = {20, 50, 25, 25};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(plev[k] - plev[k + 1], steps[k]);
  for (size_t k = 4; k + 1 < plev.size(); ++k) EXPECT_EQ(plev[k] - plev[k + 1], 50.0f);
}

TEST(SulmetDate, ForecastHourInFourDigits) {
  struct Case {
    int year, month, day, hour, p1;
    const char* want;
  };
  const Case cases[] = {
      {24, 3, 1, 12, 6, "240301120006"},   {24, 3, 1, 12, 120, "240301120120"},
      {24, 3, 1, 12, 1234, "240301121234"}, {24, 3, 1, 12, 9999, "240301129999"},
      {24, 3, 1, 12, 10000, "24030112****"}, {100, 2, 29, 0, 0, "000229000000"},
      {124, 12, 31, 18, 48, "241231180048"},
  };
  for (const Case& c : cases) {
    grib200 kpds{};
    at(kpds, 8) = c.year;
    at(kpds, 9) = c.month;
    at(kpds, 10) = c.day;
    at(kpds, 11) = c.hour;
    at(kpds, 14) = c.p1;
    Capture cap;
    const std::string d = varnek::date_string(kpds, sulmet::date_settings);
    EXPECT_EQ(d, c.want);
    EXPECT_EQ(d.size(), 12u);
  }
}

TEST(SulmetSurfaceFill, ZerosStayAndSoilLayersAreCopied) {
  const size_t nxny = 3;
  std::vector<float> sfc(12 * nxny, 0.0f);
  auto plane = [&](int k) { return sfc.begin() + static_cast<long>((k - 1) * nxny); };
  std::fill(plane(1), plane(1) + nxny, varnek::missing);  // never read
  plane(7)[1] = 281.0f;
  plane(8)[2] = 0.25f;
  std::fill(plane(11), plane(11) + nxny, varnek::missing);
  std::fill(plane(12), plane(12) + nxny, varnek::missing);
  Capture cap;
  varnek::surface_fill(sfc, nxny, 212, sulmet::fill_settings);
  for (int k = 2; k <= 10; ++k) {
    for (size_t n = 0; n < nxny; ++n) {
      if (!((k == 7 && n == 1) || (k == 8 && n == 2))) {
        EXPECT_EQ(plane(k)[n], 0.0f) << k << "," << n;
      }
    }
  }
  for (size_t n = 0; n < nxny; ++n) {
    EXPECT_EQ(plane(1)[n], varnek::missing);
    EXPECT_EQ(plane(11)[n], plane(7)[n]);
    EXPECT_EQ(plane(12)[n], plane(8)[n]);
  }
  const std::string t = cap.text();
  EXPECT_NE(t.find("SURFACE DATA MISSING... "), std::string::npos);
  EXPECT_NE(t.find("filling soil temp data..."), std::string::npos);
  EXPECT_NE(t.find("filling soil moisture data..."), std::string::npos);
}

}  // namespace
