// Step "lowest-level height correction": where the mean temperature of the
// lowest layer implied by the heights is more than 2.5 K colder than that of
// the layer above, the level-1 height is rebuilt from the level-2 height and
// the warmest of the four lowest temperatures.
#include <algorithm>
#include <bit>

#include "conversion.h"
#include "runtime.h"

namespace varnek {

void height_correction(Fields& f) {
  if (f.nz < 4) return;
  // 287/9.81 written to seven digits; one unit in the last place below the
  // nearest float of the quotient itself.
  const float r = std::bit_cast<float>(0x41EA0C00u);
  const float c12 = (f.plev[0] - f.plev[1]) / f.plev[0] * r;
  const float c23 = (f.plev[1] - f.plev[2]) / f.plev[1] * r;
  auto z1 = f.level(f.z, 1);
  auto z2 = f.level(f.z, 2);
  auto z3 = f.level(f.z, 3);
  auto t1 = f.level(f.t, 1), t2 = f.level(f.t, 2), t3 = f.level(f.t, 3), t4 = f.level(f.t, 4);
  float counter = 0.0f;
  for (size_t n = 0; n < f.nxny(); ++n) {
    const float t12 = (z2[n] - z1[n]) / c12;
    const float t23 = (z3[n] - z2[n]) / c23;
    if (t23 - t12 > 2.5f) {
      const float tmax = std::max(std::max(std::max(t1[n], t2[n]), t3[n]), t4[n]);
      z1[n] = z2[n] - tmax * c12;
      counter = counter + 1.0f;
    }
  }
  rt::Line() << "modified Z1000 at " << counter << " points";
}

}  // namespace varnek
