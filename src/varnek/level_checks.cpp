// Step "level checks": every level, bottom first, is tested on its first
// point in the order height, temperature, relative humidity, U, V; the first
// missing field of a level decides. Missing height, temperature or wind stops
// the run; missing humidity is repaired (rh_fix, or on grid 104 from the
// neighbouring levels).
#include <algorithm>

#include "conversion.h"
#include "runtime.h"

namespace varnek {

namespace {
bool missing_level(const Fields& f, const FieldArray& a, int32_t k) {
  return a[static_cast<size_t>(k - 1) * f.nxny()] == missing;
}

[[noreturn]] void missing_stop(std::string_view what, float p) {
  rt::Line() << what << p;
  missing_data_stop();
}

// Grid 104 keeps its odd humidity levels missing and takes the even ones
// (and the top one) from their neighbours.
void grid104_repair(Fields& f, int32_t k) {
  const int32_t nz = f.nz;
  if (!(k % 2 == 0 || k == nz)) return;
  if (k < 2) return;  // a one-level column has no neighbour to take from
  auto target = f.level(f.rh, k);
  if (k >= nz - 1) {
    rt::Line() << "copying value from " << f.plev[k - 2] << (k - 1);
    auto below = f.level(f.rh, k - 1);
    std::copy(below.begin(), below.end(), target.begin());
  } else {
    rt::Line() << "ave value from " << f.plev[k] << f.plev[k - 2] << (k + 1) << (k - 1);
    auto above = f.level(f.rh, k + 1);
    auto below = f.level(f.rh, k - 1);
    for (size_t n = 0; n < target.size(); ++n) target[n] = (above[n] + below[n]) * 0.5f;
  }
}
}  // namespace

void level_checks(Fields& f, int32_t grid, const LevelCheckSettings& s) {
  if (f.nxny() == 0) return;
  for (int32_t k = 1; k <= f.nz; ++k) {
    const float p = f.plev[k - 1];
    if (missing_level(f, f.z, k)) missing_stop("Height data missing at level: ", p);
    if (missing_level(f, f.t, k)) missing_stop("Temperature data missing at level: ", p);
    if (missing_level(f, f.rh, k)) {
      if (s.rh_line_with_level)
        rt::Line() << "RH data missing at level: " << k << p;
      else
        rt::Line() << "RH data missing at level: " << p;
      if (s.grid104_rule && grid == 104) {
        grid104_repair(f, k);
      } else {
        rt::Line() << "Calling RH patch.";
        rh_fix(f.nx, f.ny, f.nz, f.rh, f.plev, s.rh_form);
      }
      continue;  // the winds of this level are not tested
    }
    if (missing_level(f, f.u, k)) missing_stop("U-wind data missing at level: ", p);
    if (missing_level(f, f.v, k)) missing_stop("V-wind data missing at level: ", p);
  }
}

}  // namespace varnek
