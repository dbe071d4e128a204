// Step "Lambert conformal rotation" (`rotate_lcc`): for every point of the
// Lambert conformal grid in kgds (nx 2, ny 3, La1 4, Lo1 5, LoV 7, Dx 8, Dy 9,
// projection centre flag 10, scanning mode 11, Latin1/2 12/13; millidegrees
// and metres) the cosine and sine of the angle between the grid's y axis and
// local north, in 32-bit arithmetic in the order written.
#include <cmath>

#include "rotation_common.h"

namespace varnek {

using namespace rotation;

bool rotate_lcc(const grib200& kgds, std::span<float> crot, std::span<float> srot) {
  unrotated(crot, srot);
  const Projection p = projection(kgds);
  if (!p.irot || p.npts == 0) return true;

  auto t = [&](float phi) { return std::tan((p.h * phi + 90.0f) * half); };
  float an;
  if (p.lat1 == p.lat2)
    an = std::sin(p.h * p.lat1 * dtr);
  else
    an = std::log(std::cos(p.lat1 * dtr) / std::cos(p.lat2 * dtr)) / std::log(t(p.lat2) / t(p.lat1));
  const float de = earth_r * std::cos(p.lat1 * dtr) * std::pow(t(p.lat1), an) / an;
  // A cone constant of 0 (or none at all) or a zero grid length turns every
  // rotated wind into NaN or infinity.
  if (!(an != 0.0f) || !std::isfinite(an) || !std::isfinite(de) || p.dx == 0.0f || p.dy == 0.0f)
    return false;

  // The first point is the projection pole when its latitude is the pole's:
  // 0.001 x 90000 rounds to a float just above 90, whose colatitude term has
  // no real power, so the pole is recognised on the millidegrees as well.
  const int64_t h_la1_milli = p.h > 0.0f ? int64_t{at(kgds, 4)} : -int64_t{at(kgds, 4)};
  float xp = 1.0f, yp = 1.0f;
  if (!(p.h * p.la1 == 90.0f || h_la1_milli == 90000)) {
    const float dr = de / std::pow(t(p.la1), an);
    const float dlon1 = fmod360(p.lo1 - p.orient + 3780.0f) - 180.0f;
    xp = 1.0f - p.h * std::sin(an * dlon1 * dtr) * dr / p.dx;
    yp = 1.0f + std::cos(an * dlon1 * dtr) * dr / p.dy;
  }
  // A first point that cannot be projected (beyond the pole, or at the
  // opposite one) leaves the pole nowhere and every wind NaN.
  if (!std::isfinite(xp) || !std::isfinite(yp)) return false;
  // With no room for the points (a caller that only asks whether the grid
  // can be rotated) the tests above are all there is to do.
  const size_t n_fill = points_to_fill(p, crot, srot);
  const float pole = de * de * std::bit_cast<float>(0x358637BDu);
  const float h_over_an = p.h / an;
  for (size_t n = 0; n < n_fill; ++n) {
    const float i = static_cast<float>(n % static_cast<size_t>(p.nx) + 1);
    const float j = static_cast<float>(n / static_cast<size_t>(p.nx) + 1);
    const float di = (i - xp) * p.dx;
    const float dj = (j - yp) * p.dy;
    const float dr2 = di * di + dj * dj;
    float rlon = 0.0f;
    if (!(dr2 < pole)) rlon = fmod360(p.orient + h_over_an * dpr * std::atan2(di, -dj) + 3600.0f);
    const float dlon = fmod360(rlon - p.orient + 3780.0f) - 180.0f;
    crot[n] = p.h * std::cos(an * dlon * dtr);
    srot[n] = std::sin(an * dlon * dtr);
  }
  return true;
}

}  // namespace varnek
