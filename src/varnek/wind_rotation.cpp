// Step "wind rotation call": grid-relative winds turned into earth-relative
// ones, u' = u crot + v srot and v' = v crot - u srot, on Lambert conformal
// (data representation type 3) and polar stereographic (5) grids. A grid
// whose winds cannot be rotated (cone constant 0, grid length 0, a first
// point that cannot be projected) stops the run instead of producing NaN or
// infinite winds.
#include <algorithm>
#include <cmath>
#include <string>

#include "runtime.h"
#include "steps.h"

namespace varnek {

void rotate_winds(Fields& f, std::span<const float> crot, std::span<const float> srot) {
  const size_t nxny = std::min({f.nxny(), crot.size(), srot.size()});
  for (int32_t k = 1; k <= f.nz; ++k) {
    auto uk = f.level(f.u, k);
    auto vk = f.level(f.v, k);
    for (size_t n = 0; n < nxny; ++n) {
      const float u = uk[n], v = vk[n], c = crot[n], s = srot[n];
      if (u == missing || v == missing) continue;
      const float u2 = u * c + v * s;
      const float v2 = v * c - u * s;
      uk[n] = u2;
      vk[n] = v2;
      const float old_speed = std::sqrt(u * u + v * v);
      const float new_speed = std::sqrt(u2 * u2 + v2 * v2);
      if (std::fabs(new_speed - old_speed) > 3.0f) {
        rt::Line() << "MAG, I,K,old,new==> " << static_cast<int32_t>(n + 1) << k << old_speed
                   << new_speed;
        rt::Line() << "original components.." << u << v;
        rt::Line() << "new components.." << uk[n] << vk[n];
        rt::Line() << "rotation cosines " << c << s;
        rt::Line() << std::string(33, '.');
      }
    }
  }
}

namespace {
[[noreturn]] void cannot_rotate(std::string_view why) {
  rt::Line() << "cannot rotate the winds to earth-relative components: " << why;
  rt::stop();
}
}  // namespace

void lambert_rotation(Fields& f, const grib200& kgds) {
  std::vector<float> crot(f.nxny()), srot(f.nxny());
  if (!rotate_lcc(kgds, crot, srot))
    cannot_rotate(
        "the Lambert conformal grid has a cone constant of 0, a grid length of 0 or a first point "
        "that cannot be projected");
  rotate_winds(f, crot, srot);
}

void wind_rotation_call(Fields& f, int32_t rep_type, const grib200& kgds) {
  rt::Line() << "using datsav(10)= " << rep_type;
  if (rep_type == 3) {
    rt::Line() << "rotating a lambert projection";
    lambert_rotation(f, kgds);
  } else if (rep_type == 5) {
    std::vector<float> crot(f.nxny()), srot(f.nxny());
    float lat = 0.0f, lon = 0.0f;
    if (!rotate_str(kgds, crot, srot, lat, lon))
      cannot_rotate(
          "the polar stereographic grid has a grid length of 0 or a first point that cannot be "
          "projected");
    rotate_winds(f, crot, srot);
  } else {
    rt::Line() << "not doing a wind rotation...";
  }
}

}  // namespace varnek
