// Step "presets": every level's first point of the upper-air fields and every
// point of the surface planes start as the missing value.
#include <algorithm>

#include "steps.h"

namespace varnek {

void presets(Fields& f, bool planes_later) {
  const size_t nxny = f.nxny();
  if (nxny == 0) return;
  for (int32_t k = 1; k <= f.nz; ++k) {
    const size_t first = static_cast<size_t>(k - 1) * nxny;
    f.z[first] = f.t[first] = f.rh[first] = f.u[first] = f.v[first] = missing;
  }
  if (!planes_later) {
    std::fill(f.sfc.begin(), f.sfc.end(), missing);
    return;
  }
  for (int32_t k = 1; k <= nsfcfld; ++k) {
    f.plane(k)[0] = missing;
    f.pending_planes[static_cast<size_t>(k - 1)] = true;
  }
}

}  // namespace varnek
