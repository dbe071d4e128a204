// The five-point smoother, the corner geometry and the rotation geometry of
// Lambert conformal and polar stereographic grids.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "capture.h"
#include "steps.h"

using namespace varnek;

struct SmoothCase {
  const char* name;
  int nx, ny, nz, npass;
  std::vector<float> in, want;
};

TEST(Smooth, Cases) {
  const std::vector<float> spike33 = {0, 0, 0, 0, 8, 0, 0, 0, 0};
  const std::vector<float> spike43 = {0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
  const SmoothCase cases[] = {
      {"3x3 spike", 3, 3, 1, 1, spike33, {0, 0, 0, 0, 4, 0, 0, 0, 0}},
      {"4x3 takes the new left value", 4, 3, 1, 1, spike43, {0, 0, 0, 0, 0, 4, 0.5f, 0, 0, 0, 0, 0}},
      {"no passes", 3, 3, 1, 0, spike33, spike33},
      {"negative passes", 3, 3, 1, -2, spike33, spike33},
      {"no levels", 3, 3, 0, 1, spike33, spike33},
      {"too narrow", 2, 3, 1, 1, {1, 9, 1, 9, 1, 9}, {1, 9, 1, 9, 1, 9}},
      {"too low", 3, 2, 1, 1, {1, 9, 1, 9, 1, 9}, {1, 9, 1, 9, 1, 9}},
      {"constant", 4, 3, 1, 5, std::vector<float>(12, 2.0f), std::vector<float>(12, 2.0f)},
  };
  for (const auto& c : cases) {
    auto a = c.in;
    smooth(a, c.nx, c.ny, c.nz, c.npass);
    EXPECT_EQ(a, c.want) << c.name;
  }
  // Levels are independent: a stack of the 3x3 spike smooths each level alike.
  std::vector<float> two(spike33);
  two.insert(two.end(), spike33.begin(), spike33.end());
  smooth(two, 3, 3, 2, 1);
  EXPECT_EQ(two[4], 4.0f);
  EXPECT_EQ(two[13], 4.0f);
}

namespace {
GdsInfo grid212() {
  GdsInfo g;
  g(1) = 185;
  g(2) = 129;
  g(3) = 12190;
  g(4) = -133459;
  g(5) = -95000;
  g(6) = 40635;
  g(7) = 40635;
  g(8) = 25000;
  g(9) = 25000;
  g(10) = 3;
  g(11) = 212;
  return g;
}
}  // namespace

TEST(Lambert, CornersOfGrid212) {
  float lat = 0, lon = 0;
  auto r = vt::run([&] { lambert(grid212(), lat, lon); });
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], " values in lambert ");
  EXPECT_EQ(lines[1], " 2*25000,  12190,  -133459,  2*40635,  185,  129,  -95000");
  // Equal standard latitudes: the cone constant is cos of the colatitude.
  const float c1 = std::bit_cast<float>(0x3FC90FDBu) -
                   std::fabs(std::bit_cast<float>(0x3A83126Fu) * 25000.0f) *
                       std::bit_cast<float>(0x3C8EFA35u);
  EXPECT_EQ(lines[2], " const_cone=  " + rt::format_double(std::cos(static_cast<double>(c1))));
  EXPECT_EQ(lines[5], " output==> ");
  // The lower-left corner is the first point; the upper-right one is the
  // published last point of grid 212 (57.29 N, 49.385 W).
  EXPECT_EQ(lines[6].rfind(" LL points ", 0), 0u);
  float ll_lat = 0, ll_lon = 0;
  ASSERT_EQ(std::sscanf(lines[6].c_str(), " LL points %f, %f", &ll_lat, &ll_lon), 2);
  EXPECT_NEAR(ll_lat, 12.19, 0.01);
  EXPECT_NEAR(ll_lon, -133.459, 0.01);
  EXPECT_NEAR(lat, 57.29, 0.05);  // the published corner, on another earth radius
  EXPECT_NEAR(lon, -49.385, 0.05);
}

TEST(Lambert, LongitudeOf180IsTreatedAsMinus180) {
  GdsInfo a = grid212(), b = grid212();
  a(4) = 180000;
  a(5) = 170000;
  b(4) = -180000;
  b(5) = 170000;
  float la = 0, lo = 0, lb = 0, lob = 0;
  auto ra = vt::run([&] { lambert(a, la, lo); });
  auto rb = vt::run([&] { lambert(b, lb, lob); });
  EXPECT_EQ(la, lb);
  EXPECT_EQ(lo, lob);
  EXPECT_GE(lo, -180.0f);
  EXPECT_LE(lo, 180.0f);
}

TEST(Lambert, CornersAreTheSmallerAndLargerCoordinatesWhateverTheScanning) {
  // Grid lengths stored negative (a grid scanned towards -x and -y): the
  // first point is then the largest x and y, so it is the upper-right corner.
  GdsInfo g = grid212();
  g(6) = -40635;
  g(7) = -40635;
  float lat = 0, lon = 0;
  auto r = vt::run([&] { lambert(g, lat, lon); });
  EXPECT_NEAR(lat, 12.19, 0.01);
  EXPECT_NEAR(lon, -133.459, 0.01);
  float ll_lat = 0, ll_lon = 0;
  ASSERT_EQ(std::sscanf(r.lines()[6].c_str(), " LL points %f, %f", &ll_lat, &ll_lon), 2);
  EXPECT_LT(ll_lat, 12.19f);  // the grid now lies south-west of its first point
}

namespace {
grib200 lambert_kgds(int nx, int ny, int la1, int lo1, int lov, int dx, int latin1, int latin2,
                     int res = 136, int proj = 0, int scan = 64) {
  grib200 k{};
  at(k, 1) = 3;
  at(k, 2) = nx;
  at(k, 3) = ny;
  at(k, 4) = la1;
  at(k, 5) = lo1;
  at(k, 6) = res;
  at(k, 7) = lov;
  at(k, 8) = dx;
  at(k, 9) = dx;
  at(k, 10) = proj;
  at(k, 11) = scan;
  at(k, 12) = latin1;
  at(k, 13) = latin2;
  return k;
}

// A polar stereographic grid of 60 km, oriented at -105 degrees, scanning
// south to north, winds relative to the grid.
grib200 polar_kgds(int nx, int ny, int la1, int lo1) {
  grib200 k{};
  at(k, 1) = 5;
  at(k, 2) = nx;
  at(k, 3) = ny;
  at(k, 4) = la1;
  at(k, 5) = lo1;
  at(k, 6) = 136;
  at(k, 7) = -105000;
  at(k, 8) = 60000;
  at(k, 9) = 60000;
  at(k, 11) = 64;
  return k;
}
}  // namespace

TEST(RotateLcc, OrientationMeridianAndFlags) {
  // First point on the orientation meridian: no rotation there.
  grib200 k = lambert_kgds(5, 4, 30000, -95000, -95000, 40000, 25000, 25000);
  std::vector<float> c(20), s(20);
  ASSERT_TRUE(rotate_lcc(k, c, s));
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(c[0], 1.0f);
  // Points east of the meridian turn one way, west the other way.
  EXPECT_GT(s[4], 0.0f);
  // Winds relative to east/north: no rotation at all.
  grib200 earth = lambert_kgds(5, 4, 30000, -100000, -95000, 40000, 25000, 25000, 128);
  ASSERT_TRUE(rotate_lcc(earth, c, s));
  for (int n = 0; n < 20; ++n) {
    EXPECT_EQ(c[n], 1.0f);
    EXPECT_EQ(s[n], 0.0f);
  }
  // Southern projection: crot = -cos on the meridian.
  grib200 south = lambert_kgds(3, 3, -30000, 140000, 140000, 40000, -30000, -60000, 136, 128);
  ASSERT_TRUE(rotate_lcc(south, c, s));
  EXPECT_EQ(c[0], -1.0f);
  EXPECT_EQ(s[0], 0.0f);
}

TEST(RotateLcc, FirstPointMapsBackToItsOwnLongitude) {
  // srot at the first point is sin(an (lo1 - LoV)): the pole position of
  // step 5 and the longitudes of step 6 agree, with equal standard latitudes
  // (an = sin 25) and with nearly equal ones (nearly the same an); also
  // across the date line (lo1 175 W, LoV 170 E: 15 degrees east of LoV).
  // (The 32-bit quotient of two logarithms of nearly 1 holds that an to
  // some 1e-3 only.)
  struct Case {
    int lo1, lov, latin1, latin2;
    double dlon, tol;
  } cases[] = {{-100000, -95000, 25000, 25000, -5.0, 2e-5},
               {-100000, -95000, 25000, 25001, -5.0, 1e-4},
               {-85000, -95000, 25000, 25000, 10.0, 2e-5},
               {-175000, 170000, 25000, 25000, 15.0, 2e-5}};
  const double an = std::sin(25.0 * 3.14159265358979323846 / 180.0);
  for (const auto& c : cases) {
    std::vector<float> cr(12), sr(12);
    ASSERT_TRUE(rotate_lcc(lambert_kgds(4, 3, 30000, c.lo1, c.lov, 40000, c.latin1, c.latin2), cr,
                           sr));
    const double angle = an * c.dlon * 3.14159265358979323846 / 180.0;
    EXPECT_NEAR(sr[0], std::sin(angle), c.tol) << c.lo1 << " " << c.latin2;
    EXPECT_NEAR(cr[0], std::cos(angle), c.tol) << c.lo1 << " " << c.latin2;
  }
}

TEST(RotateLcc, DegenerateGridsAreRefused) {
  std::vector<float> c(12), s(12);
  EXPECT_FALSE(rotate_lcc(lambert_kgds(4, 3, 30000, -100000, -95000, 40000, 0, 0), c, s));
  EXPECT_FALSE(rotate_lcc(lambert_kgds(4, 3, 30000, -100000, -95000, 40000, 30000, -30000), c, s));
  EXPECT_FALSE(rotate_lcc(lambert_kgds(4, 3, 30000, -100000, -95000, 0, 25000, 25000), c, s));
  // Without the grid-relative flag nothing needs the cone constant.
  EXPECT_TRUE(rotate_lcc(lambert_kgds(4, 3, 30000, -100000, -95000, 0, 0, 0, 128), c, s));
}

TEST(RotateLcc, FirstPointAtTheProjectionPole) {
  // La1 = 90 000 millidegrees (times the hemisphere sign) is the pole: it
  // sits at grid point (1, 1), and the rotation of the other points is that
  // of the same grid started a thousandth of a degree off the pole.
  struct Case {
    int la1, near, proj, latin;
  } cases[] = {{90000, 89999, 0, 60000}, {-90000, -89999, 128, -60000}};
  for (const auto& c : cases) {
    const grib200 at_pole = lambert_kgds(6, 5, c.la1, -95000, -95000, 40000, c.latin, c.latin, 136,
                                         c.proj);
    const grib200 off_pole = lambert_kgds(6, 5, c.near, -95000, -95000, 40000, c.latin, c.latin,
                                          136, c.proj);
    std::vector<float> c0(30), s0(30), c1(30), s1(30);
    ASSERT_TRUE(rotate_lcc(at_pole, c0, s0)) << c.la1;
    ASSERT_TRUE(rotate_lcc(off_pole, c1, s1)) << c.la1;
    const float h = c.proj ? -1.0f : 1.0f;
    const float dtr = std::bit_cast<float>(0x3C8EFA36u);
    const float an = std::sin(h * (0.001f * static_cast<float>(c.latin)) * dtr);
    // At the pole the longitude is 0: dlon = mod(0 - orient + 3780, 360) - 180.
    const float orient = std::bit_cast<float>(0x3A83126Fu) * -95000.0f;
    const float a = 0.0f - orient + 3780.0f;
    const float dlon = a - std::trunc(a / 360.0f) * 360.0f - 180.0f;
    EXPECT_EQ(c0[0], h * std::cos(an * dlon * dtr)) << c.la1;
    EXPECT_EQ(s0[0], std::sin(an * dlon * dtr)) << c.la1;
    // A thousandth of a degree from the pole is some 480 m on this cone
    // (its scale grows without bound towards the pole): the angles of the
    // two grids differ by about that distance over the point's own.
    for (int n = 1; n < 30; ++n) {
      ASSERT_TRUE(std::isfinite(c0[n]) && std::isfinite(s0[n])) << c.la1 << " point " << n;
      const double dist = 40000.0 * std::hypot(n % 6, n / 6);
      const double tol = 600.0 / dist;
      EXPECT_NEAR(c0[n], c1[n], tol) << c.la1 << " point " << n;
      EXPECT_NEAR(s0[n], s1[n], tol) << c.la1 << " point " << n;
    }
  }
}

TEST(RotateLcc, FirstPointThatCannotBeProjectedIsRefused) {
  // The opposite pole lies at infinity on the projection; a latitude beyond
  // the pole has no colatitude.
  std::vector<float> c(12), s(12);
  for (int la1 : {-90000, 90001, 120000}) {
    EXPECT_FALSE(rotate_lcc(lambert_kgds(4, 3, la1, -100000, -95000, 40000, 25000, 25000), c, s))
        << la1;
  }
}

TEST(RotateLcc, NeverWritesBeyondItsArrays) {
  grib200 k = lambert_kgds(100, 100, 30000, -100000, -95000, 40000, 25000, 25000);
  std::vector<float> c(10, 7.0f), s(10, 7.0f);
  ASSERT_TRUE(rotate_lcc(k, std::span<float>(c).first(5), std::span<float>(s).first(5)));
  EXPECT_EQ(c[5], 7.0f);
  EXPECT_EQ(s[9], 7.0f);
}

TEST(RotateStr, LastPointAndFlags) {
  grib200 k = polar_kgds(3, 3, 60000, -105000);
  std::vector<float> c(9), s(9);
  float lat = 0, lon = 0;
  auto r = vt::run([&] { EXPECT_TRUE(rotate_str(k, c, s, lat, lon)); });
  EXPECT_EQ(r.out.rfind(" in stereo sub found lat,lon ", 0), 0u);
  EXPECT_NEAR(c[0], 1.0f, 1e-6f);  // on the orientation meridian
  EXPECT_NEAR(s[0], 0.0f, 1e-6f);
  EXPECT_GT(lat, 60.0f);  // two grid lengths north-east of the first point
  // Last point at 190 E is reported as 170 W.
  grib200 east = k;
  at(east, 5) = 190000;
  at(east, 7) = 190000;
  at(east, 2) = 1;
  at(east, 3) = 1;
  at(east, 6) = 128;
  vt::run([&] { rotate_str(east, c, s, lat, lon); });
  EXPECT_NEAR(lon, -170.0f, 1e-3f);
  for (float x : c) EXPECT_EQ(x, 1.0f);
  // A zero grid length cannot be rotated.
  grib200 flat = k;
  at(flat, 8) = 0;
  vt::run([&] { EXPECT_FALSE(rotate_str(flat, c, s, lat, lon)); });
  // Nor a first point at the opposite pole, which projects to infinity.
  for (int lo1 : {-105000, -100000}) {
    grib200 far = k;
    at(far, 4) = -90000;
    at(far, 5) = lo1;
    vt::run([&] { EXPECT_FALSE(rotate_str(far, c, s, lat, lon)) << lo1; });
  }
}

TEST(RotateWinds, MissingPointsKeptAndLargeChangesReported) {
  Fields f(2, 1, 1);
  f.u = {missing, 3.0f};
  f.v = {4.0f, 4.0f};
  const std::vector<float> c = {0.0f, 0.0f}, s = {1.0f, 1.0f};
  auto r = vt::run([&] { rotate_winds(f, c, s); });
  EXPECT_EQ(f.u[0], missing);
  EXPECT_EQ(f.v[0], 4.0f);
  EXPECT_EQ(f.u[1], 4.0f);
  EXPECT_EQ(f.v[1], -3.0f);
  EXPECT_EQ(r.out, "");  // the speed is kept
  // A (broken) rotation that changes the speed by more than 3 m/s is shown.
  f.u = {3.0f, 3.0f};
  f.v = {4.0f, 4.0f};
  const std::vector<float> big = {2.0f, 1.0f}, none = {0.0f, 0.0f};
  auto r2 = vt::run([&] { rotate_winds(f, big, none); });
  EXPECT_EQ(r2.out,
            " MAG, I,K,old,new==>  2*1,  5.,  10.\n original components.. 3.,  4.\n"
            " new components.. 6.,  8.\n rotation cosines  2.,  0.\n"
            " .................................\n");
}

TEST(WindRotationCall, DegenerateLambertGridStopsInsteadOfWritingNaN) {
  Fields f(4, 3, 2);
  std::fill(f.u.begin(), f.u.end(), 5.0f);
  std::fill(f.v.begin(), f.v.end(), 5.0f);
  const grib200 cases[] = {
      lambert_kgds(4, 3, 30000, -100000, -95000, 40000, 0, 0),
      lambert_kgds(4, 3, 30000, -100000, -95000, 0, 25000, 25000),
  };
  for (const auto& k : cases) {
    auto r = vt::run([&] { wind_rotation_call(f, 3, k); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              " using datsav(10)=  3\n rotating a lambert projection\n"
              " cannot rotate the winds to earth-relative components: the Lambert conformal grid "
              "has a cone constant of 0, a grid length of 0 or a first point that cannot be "
              "projected\n");
  }
  grib200 polar = cases[0];
  at(polar, 1) = 5;
  at(polar, 8) = 0;
  auto r5 = vt::run([&] { wind_rotation_call(f, 5, polar); });
  EXPECT_EQ(r5.status, 1);
  EXPECT_EQ(r5.lines().back(),
            " cannot rotate the winds to earth-relative components: the polar stereographic grid "
            "has a grid length of 0 or a first point that cannot be projected");
  for (float x : f.u) EXPECT_EQ(x, 5.0f);
  auto other = vt::run([&] { wind_rotation_call(f, 0, cases[0]); });
  EXPECT_EQ(other.out, " using datsav(10)=  0\n not doing a wind rotation...\n");
}

// A level that no wind record filled is turned only by rotate_pending_winds,
// after the level checks; the values of every level, the -0.0 of rotated
// zeros included, and the lines are those of one rotation of all levels.
TEST(WindRotationCall, LevelsWithoutWindRecordsWaitAndEndAsOneRotationLeavesThem) {
  const grib200 polar = polar_kgds(5, 5, 88000, -150000);  // around the north pole
  const grib200 south = lambert_kgds(5, 5, -50000, -80000, -60000, 60000, -35000, -35000, 136, 128);
  const std::pair<int32_t, grib200> grids[] = {{5, polar}, {3, south}};
  for (const auto& [type, kgds] : grids) {
    Fields all(5, 5, 3);
    for (int32_t k : {1, 3})
      for (size_t n = 0; n < 25; ++n) {
        all.level(all.u, k)[n] = 12.0f + static_cast<float>(n);
        all.level(all.v, k)[n] = -7.0f;
      }
    all.level(all.u, 2)[0] = all.level(all.v, 2)[0] = missing;
    Fields later = all;
    later.winds_unread = {false, true, false};
    const auto at_once = vt::run([&] { wind_rotation_call(all, type, kgds); });
    PendingWinds pending;
    const auto waiting = vt::run([&] { pending = wind_rotation_call(later, type, kgds); });
    EXPECT_EQ(waiting.out, at_once.out) << type;
    EXPECT_EQ(pending.levels, std::vector<int32_t>{2}) << type;
    for (size_t n = 1; n < 25; ++n) {
      EXPECT_EQ(std::bit_cast<uint32_t>(later.level(later.u, 2)[n]), 0u) << type << " " << n;
      EXPECT_EQ(std::bit_cast<uint32_t>(later.level(later.v, 2)[n]), 0u) << type << " " << n;
    }
    const auto pending_run = vt::run([&] { rotate_pending_winds(later, pending); });
    EXPECT_EQ(pending_run.out, "");
    size_t negative_zeros = 0;
    for (size_t n = 0; n < all.u.size(); ++n) {
      EXPECT_EQ(std::bit_cast<uint32_t>(later.u[n]), std::bit_cast<uint32_t>(all.u[n])) << n;
      EXPECT_EQ(std::bit_cast<uint32_t>(later.v[n]), std::bit_cast<uint32_t>(all.v[n])) << n;
      negative_zeros += std::bit_cast<uint32_t>(all.u[n]) == 0x80000000u;
      negative_zeros += std::bit_cast<uint32_t>(all.v[n]) == 0x80000000u;
    }
    EXPECT_GT(negative_zeros, 0u) << type << ": the grid turns some zeros to -0.0";
  }
}
