// `smooth`: an in-place five-point smoother. Each value is stored as soon as
// it is computed, so the left and lower neighbours are already smoothed: the
// sweep order (i fastest, then j) is part of the result.
#include <span>

#include "steps.h"

namespace varnek {

void smooth(std::span<float> a, int32_t nx, int32_t ny, int32_t nz, int32_t npass) {
  if (npass < 1 || nz < 1 || nx < 3 || ny < 3) return;
  const size_t sx = static_cast<size_t>(nx);
  const size_t plane = sx * static_cast<size_t>(ny);
  if (a.size() < plane * static_cast<size_t>(nz)) return;
  for (int32_t pass = 0; pass < npass; ++pass)
    for (int32_t k = 0; k < nz; ++k) {
      float* p = a.data() + static_cast<size_t>(k) * plane;
      for (int32_t j = 1; j < ny - 1; ++j)
        for (int32_t i = 1; i < nx - 1; ++i) {
          const size_t n = static_cast<size_t>(j) * sx + static_cast<size_t>(i);
          p[n] = (4.0f * p[n] + p[n - 1] + p[n + 1] + p[n - sx] + p[n + sx]) * 0.125f;
        }
    }
}

}  // namespace varnek
