// Step "wind rotation call": grid-relative winds turned into earth-relative
// ones (rotate_winds.cpp) on Lambert conformal (data representation type 3)
// and polar stereographic (5) grids. A grid
// whose winds cannot be rotated (cone constant 0, grid length 0, a first
// point that cannot be projected) stops the run instead of producing NaN or
// infinite winds.
#include <algorithm>
#include <cmath>
#include <string>

#include "runtime.h"
#include "steps.h"

namespace varnek {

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
