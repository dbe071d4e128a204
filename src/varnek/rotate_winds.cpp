// The grid-relative winds of every level turned into earth-relative ones,
// u' = u crot + v srot and v' = v crot - u srot, with the lines of every
// point whose wind speed the rotation changes by more than 3 m/s (which it
// should not: the magnitudes are compared as a check of crot and srot).
//
// Four points at a time in SSE registers: per point the same IEEE
// operations in the same order as one point at a time (products, then the
// sum or difference; square roots, which SSE rounds as the scalar unit
// does), so every stored bit and every line is the same. A point whose u or
// v holds the missing value keeps both.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime.h"
#include "steps.h"

namespace varnek {

namespace {

void magnitude_lines(size_t n, int32_t k, float old_speed, float new_speed, float u, float v,
                     float u2, float v2, float c, float s) {
  rt::Line() << "MAG, I,K,old,new==> " << static_cast<int32_t>(n + 1) << k << old_speed
             << new_speed;
  rt::Line() << "original components.." << u << v;
  rt::Line() << "new components.." << u2 << v2;
  rt::Line() << "rotation cosines " << c << s;
  rt::Line() << std::string(33, '.');
}

void rotate_point(float* uk, float* vk, const float* crot, const float* srot, size_t n,
                  int32_t k) {
  const float u = uk[n], v = vk[n], c = crot[n], s = srot[n];
  if (u == missing || v == missing) return;
  const float u2 = u * c + v * s;
  const float v2 = v * c - u * s;
  uk[n] = u2;
  vk[n] = v2;
  const float old_speed = std::sqrt(u * u + v * v);
  const float new_speed = std::sqrt(u2 * u2 + v2 * v2);
  if (std::fabs(new_speed - old_speed) > 3.0f)
    magnitude_lines(n, k, old_speed, new_speed, u, v, u2, v2, c, s);
}

void rotate_level(float* uk, float* vk, const float* crot, const float* srot, size_t nxny,
                  int32_t k) {
  const __m128 miss = _mm_set1_ps(missing);
  const __m128 limit = _mm_set1_ps(3.0f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  size_t n = 0;
  for (; n + 4 <= nxny; n += 4) {
    const __m128 u = _mm_loadu_ps(uk + n), v = _mm_loadu_ps(vk + n);
    const __m128 c = _mm_loadu_ps(crot + n), s = _mm_loadu_ps(srot + n);
    const __m128 keep = _mm_or_ps(_mm_cmpeq_ps(u, miss), _mm_cmpeq_ps(v, miss));
    const __m128 u2 = _mm_add_ps(_mm_mul_ps(u, c), _mm_mul_ps(v, s));
    const __m128 v2 = _mm_sub_ps(_mm_mul_ps(v, c), _mm_mul_ps(u, s));
    _mm_storeu_ps(uk + n, _mm_or_ps(_mm_and_ps(keep, u), _mm_andnot_ps(keep, u2)));
    _mm_storeu_ps(vk + n, _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, v2)));
    const __m128 old_speed = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v)));
    const __m128 new_speed = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u2, u2), _mm_mul_ps(v2, v2)));
    const __m128 change = _mm_andnot_ps(sign, _mm_sub_ps(new_speed, old_speed));
    const int lines = _mm_movemask_ps(_mm_andnot_ps(keep, _mm_cmpgt_ps(change, limit)));
    if (lines == 0) continue;
    alignas(16) float lane[8][4];
    const __m128 all[8] = {old_speed, new_speed, u, v, u2, v2, c, s};
    for (int i = 0; i < 8; ++i) _mm_store_ps(lane[i], all[i]);
    for (int i = 0; i < 4; ++i)
      if (lines & (1 << i))
        magnitude_lines(n + static_cast<size_t>(i), k, lane[0][i], lane[1][i], lane[2][i],
                        lane[3][i], lane[4][i], lane[5][i], lane[6][i], lane[7][i]);
  }
  for (; n < nxny; ++n) rotate_point(uk, vk, crot, srot, n, k);
}

}  // namespace

void rotate_winds(Fields& f, std::span<const float> crot, std::span<const float> srot,
                  std::span<const int32_t> levels) {
  const size_t nxny = std::min({f.nxny(), crot.size(), srot.size()});
  for (const int32_t k : levels) {
    if (k < 1 || k > f.nz) continue;
    rotate_level(f.level(f.u, k).data(), f.level(f.v, k).data(), crot.data(), srot.data(), nxny,
                 k);
  }
}

void rotate_winds(Fields& f, std::span<const float> crot, std::span<const float> srot) {
  std::vector<int32_t> all(static_cast<size_t>(f.nz));
  for (int32_t k = 1; k <= f.nz; ++k) all[static_cast<size_t>(k - 1)] = k;
  rotate_winds(f, crot, srot, all);
}

}  // namespace varnek
