// The converter's arrays for one forecast time and the small helpers every
// step shares (nearest integer, record size limit).
#include <algorithm>
#include <cmath>
#include <limits>

#include "conversion.h"

namespace varnek {

int32_t nint(float x) {
  if (!(x > -2147483648.0f)) return std::numeric_limits<int32_t>::min();
  if (!(x < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::lround(x));
}

namespace {
size_t extent(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }
}  // namespace

// A run that converts writes every array whole, so huge pages save most of
// the kernel's work of touching them. A header may claim a grid the file
// does not fill, though, and a run that then stops early should cost what it
// wrote: in huge pages a first point preset on every level would cost 2 MiB
// each. So only the arrays of a modest grid get them; a run on such a grid
// holds at most what a converting run holds anyway.
bool Fields::huge_arrays() const {
  constexpr size_t modest = size_t{256} << 20;
  return (size3() * 5 + nxny() * nsfcfld) * sizeof(float) <= modest;
}

Fields::Fields(int32_t nx_, int32_t ny_, int32_t nz_)
    : nx(nx_ > 0 ? nx_ : 0), ny(ny_ > 0 ? ny_ : 0), nz(nz_ > 0 ? nz_ : 0),
      plev(extent(nz)), z(size3(), huge_arrays()), t(size3(), huge_arrays()),
      rh(size3(), huge_arrays()), u(size3(), huge_arrays()), v(size3(), huge_arrays()),
      sfc(nxny() * nsfcfld, huge_arrays()) {}

void Fields::complete_presets() {
  for (int32_t k = 1; k <= nsfcfld; ++k) {
    if (!pending_planes[static_cast<size_t>(k - 1)]) continue;
    auto p = plane(k);
    std::fill(p.begin(), p.end(), missing);
    pending_planes[static_cast<size_t>(k - 1)] = false;
  }
}

std::span<float> Fields::plane(int32_t k) {
  return std::span<float>(sfc).subspan(static_cast<size_t>(k - 1) * nxny(), nxny());
}
std::span<const float> Fields::plane(int32_t k) const {
  return std::span<const float>(sfc).subspan(static_cast<size_t>(k - 1) * nxny(), nxny());
}

bool fits_one_record(int64_t nx, int64_t ny, int64_t nz) {
  constexpr int64_t limit = 2147483640;  // 2^31 - 8 data bytes
  if (nx < 1 || ny < 1 || nz < 1) return false;
  if (nx > limit || ny > limit) return false;
  const int64_t plane = nx * ny;
  if (plane > limit / 48) return false;
  return 4 * plane <= (limit - 1) / nz;
}

}  // namespace varnek
