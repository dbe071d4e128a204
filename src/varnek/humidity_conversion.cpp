// Step "humidity conversion": relative humidity (%) becomes the water-vapour
// mixing ratio (kg/kg) in place, with the Goff-Gratch saturation pressure
// looked up at the temperature in hundredths of a kelvin; potential
// temperature is computed on the way for the dumps.
//
// Four points at a time in SSE registers, with per point the operations of
// the one-point form below in the same order (the table index clamped with
// max and min, which also send a NaN to 15000, then truncated), so every
// bit is the same.
#include <immintrin.h>

#include <bit>
#include <cmath>

#include "conversion.h"

namespace varnek {

namespace {

int32_t table_index(float t) {
  const float x = 100.0f * t;
  if (x >= 45000.0f) return 45000;
  if (x >= 15000.0f) return static_cast<int32_t>(x);  // truncation
  return 15000;  // also NaN
}

struct Level {
  float p, factor;
  const float* es;  // es_gg from index 15000 on
};

void convert_point(const Level& l, const float* t, float* rh, float* theta, size_t n) {
  if (theta) theta[n] = t[n] * l.factor;
  const float es = l.es[table_index(t[n]) - 15000];
  rh[n] = rh[n] * 0.00622f * es / (l.p - es);
}

void convert_level(const Level& l, const float* t, float* rh, float* theta, size_t nxny) {
  const __m128 factor = _mm_set1_ps(l.factor), p = _mm_set1_ps(l.p);
  const __m128 hundred = _mm_set1_ps(100.0f), lo = _mm_set1_ps(15000.0f),
               hi = _mm_set1_ps(45000.0f), ratio = _mm_set1_ps(0.00622f);
  size_t n = 0;
  for (; n + 4 <= nxny; n += 4) {
    const __m128 tn = _mm_loadu_ps(t + n);
    if (theta) _mm_storeu_ps(theta + n, _mm_mul_ps(tn, factor));
    // max takes its second operand when the first is NaN.
    const __m128 x = _mm_min_ps(_mm_max_ps(_mm_mul_ps(hundred, tn), lo), hi);
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(x));
    const __m128 es = _mm_setr_ps(l.es[index[0] - 15000], l.es[index[1] - 15000],
                                  l.es[index[2] - 15000], l.es[index[3] - 15000]);
    const __m128 r = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(rh + n), ratio), es);
    _mm_storeu_ps(rh + n, _mm_div_ps(r, _mm_sub_ps(p, es)));
  }
  for (; n < nxny; ++n) convert_point(l, t, rh, theta, n);
}

}  // namespace

float theta_factor(float p) {
  const float kappa = std::bit_cast<float>(0x3E925BCBu);  // 287/1004
  const float r = 1.0f / p;
  return std::pow(1000.0f * r, kappa);
}

void humidity_conversion(Fields& f, std::span<float> theta) {
  const size_t nxny = f.nxny();
  const bool with_theta = theta.size() >= f.size3() && !theta.empty();
  for (int32_t k = 1; k <= f.nz; ++k) {
    const float p = f.plev[k - 1];
    const Level l{p, theta_factor(p), es_gg_entries().data()};
    const size_t base = static_cast<size_t>(k - 1) * nxny;
    convert_level(l, f.t.data() + base, f.rh.data() + base, with_theta ? theta.data() + base : nullptr,
                  nxny);
  }
}

}  // namespace varnek
