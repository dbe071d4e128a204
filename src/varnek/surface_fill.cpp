// Step "surface fill": reports missing surface planes, fills missing deeper
// soil layers from the layers above, then replaces exact zeros of the soil
// planes (5 to 12) by 0.14 (moisture) or 273.15 K (temperature).
#include <algorithm>

#include "conversion.h"
#include "runtime.h"

namespace varnek {

void surface_fill(std::span<float> sfc, size_t nxny, int32_t grid, const SurfaceFillSettings& s) {
  if (nxny == 0 || sfc.size() < nxny * nsfcfld) return;
  auto plane = [&](int32_t k) { return sfc.subspan(static_cast<size_t>(k - 1) * nxny, nxny); };
  const bool g104 = s.grid104_rule && grid == 104;
  for (int32_t k = std::max(s.first_plane, 1); k <= nsfcfld; ++k) {
    auto p = plane(k);
    if (p[0] == missing) {
      rt::Line() << "SURFACE DATA MISSING... " << k;
      int32_t from = 0;
      if (g104) {
        if (k == 7 || k == 9 || k == 11) from = 5;
        if (k == 8 || k == 10 || k == 12) from = 6;
      } else {
        if (k == 9 || k == 11) from = 7;
        if (k == 10 || k == 12) from = 8;
      }
      if (from != 0) {
        if (s.fill_lines)
          rt::Line() << (k % 2 == 1 ? "filling soil temp data..." : "filling soil moisture data...");
        auto src = plane(from);
        std::copy(src.begin(), src.end(), p.begin());
      }
    }
    if (s.zero_defaults && k >= 5) {
      const float fill = k % 2 == 0 ? 0.14f : 273.15f;
      for (float& x : p)
        if (x == 0.0f) x = fill;
    }
  }
}

}  // namespace varnek
