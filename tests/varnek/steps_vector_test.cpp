// The wind rotation and the humidity conversion, which work on several
// points at a time, against one point at a time as the formulas read: every
// bit and every line the same, on grids whose point count leaves a tail, on
// values that include the missing value, zeros of both signs, subnormals,
// infinities and NaN.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "capture.h"
#include "runtime.h"
#include "steps.h"

using namespace varnek;

namespace {

// Deterministic values, one in eight taken from the list of special ones.
struct Values {
  uint32_t state = 12345;
  std::vector<float> special;
  float lo, hi;
  float next() {
    state = state * 1664525u + 1013904223u;
    if ((state >> 24) % 8 == 0) return special[(state >> 8) % special.size()];
    return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
  }
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kSub = std::numeric_limits<float>::denorm_min();

bool same_bits(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  return true;
}

TEST(RotateWinds, EqualsThePointByPointRotationBitForBit) {
  for (int32_t nx : {1, 3, 4, 7, 33}) {
    Fields f(nx, 3, 2);
    Values w{.special = {missing, 0.0f, -0.0f, kSub, -kSub, kInf, -kInf, kNaN, 1e30f}, .lo = -60,
             .hi = 60};
    for (float& x : f.u) x = w.next();
    for (float& x : f.v) x = w.next();
    // Cosines and sines, some far from a rotation so that lines are written.
    Values r{.special = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, kNaN, kSub}, .lo = -1, .hi = 1};
    std::vector<float> c(f.nxny()), s(f.nxny());
    for (float& x : c) x = r.next();
    for (float& x : s) x = r.next();

    Fields want = f;
    const auto expected = vt::run([&] {
      for (int32_t k = 1; k <= want.nz; ++k) {
        auto uk = want.level(want.u, k);
        auto vk = want.level(want.v, k);
        for (size_t n = 0; n < want.nxny(); ++n) {
          const float u = uk[n], v = vk[n];
          if (u == missing || v == missing) continue;
          uk[n] = u * c[n] + v * s[n];
          vk[n] = v * c[n] - u * s[n];
          const float old_speed = std::sqrt(u * u + v * v);
          const float new_speed = std::sqrt(uk[n] * uk[n] + vk[n] * vk[n]);
          if (std::fabs(new_speed - old_speed) > 3.0f) {
            rt::Line() << "MAG, I,K,old,new==> " << static_cast<int32_t>(n + 1) << k
                       << old_speed << new_speed;
            rt::Line() << "original components.." << u << v;
            rt::Line() << "new components.." << uk[n] << vk[n];
            rt::Line() << "rotation cosines " << c[n] << s[n];
            rt::Line() << std::string(33, '.');
          }
        }
      }
    });
    const auto got = vt::run([&] { rotate_winds(f, c, s); });
    EXPECT_TRUE(same_bits(f.u, want.u)) << nx;
    EXPECT_TRUE(same_bits(f.v, want.v)) << nx;
    EXPECT_EQ(got.out, expected.out) << nx;
    EXPECT_NE(got.out, "") << nx;
  }
}

TEST(HumidityConversion, EqualsThePointByPointConversionBitForBit) {
  es_ini();
  const float kappa = std::bit_cast<float>(0x3E925BCBu);
  for (int32_t nx : {1, 2, 5, 8, 37}) {
    Fields f(nx, 2, 3);
    f.plev = {1000.0f, 500.0f, 50.0f};
    Values t{.special = {149.99f, 150.0f, 449.995f, 450.0f, 450.01f, 0.0f, -0.0f, -5.0f, kInf, -kInf,
                         kNaN, kSub, 1e30f},
             .lo = 120,
             .hi = 480};
    Values h{.special = {0.0f, -0.0f, missing, kNaN, kInf, kSub, 100.0f}, .lo = 0, .hi = 110};
    for (float& x : f.t) x = t.next();
    for (float& x : f.rh) x = h.next();
    std::vector<float> theta(f.size3()), want_theta(f.size3());
    std::vector<float> want_rh(f.rh.begin(), f.rh.end());
    for (int32_t k = 1; k <= f.nz; ++k) {
      const float p = f.plev[k - 1];
      const float factor = std::pow(1000.0f * (1.0f / p), kappa);
      for (size_t n = (k - 1) * f.nxny(); n < k * f.nxny(); ++n) {
        const float x = 100.0f * f.t[n];
        const int32_t index = x >= 45000.0f ? 45000 : x >= 15000.0f ? static_cast<int32_t>(x) : 15000;
        const float es = es_gg(index);
        want_theta[n] = f.t[n] * factor;
        want_rh[n] = want_rh[n] * 0.00622f * es / (p - es);
      }
    }
    Fields g = f;
    humidity_conversion(f, theta);
    EXPECT_TRUE(same_bits(f.rh, want_rh)) << nx;
    EXPECT_TRUE(same_bits(theta, want_theta)) << nx;
    humidity_conversion(g, {});  // without theta: the same mixing ratio
    EXPECT_TRUE(same_bits(g.rh, want_rh)) << nx;
  }
}

}  // namespace
