// Step "polar stereographic rotation" (`rotate_str`): as rotate_lcc for a
// polar stereographic grid (true at 60 degrees), and the latitude and
// longitude of the grid's last point.
#include <cmath>

#include "rotation_common.h"
#include "runtime.h"

namespace varnek {

using namespace rotation;

bool rotate_str(const grib200& kgds, std::span<float> crot, std::span<float> srot, float& lat,
                float& lon, bool lat_lon_line) {
  unrotated(crot, srot);
  const Projection p = projection(kgds);
  const float de = std::bit_cast<float>(0x4B3568B5u);
  const float de2 = std::bit_cast<float>(0x57008D3Bu);
  const float pole = std::bit_cast<float>(0x4D06CBD4u);
  const float dr = de * std::cos(p.la1 * dtr) / (1.0f + p.h * std::sin(p.la1 * dtr));
  const float xp = 1.0f - p.h * std::sin((p.lo1 - p.orient) * dtr) * dr / p.dx;
  const float yp = 1.0f + std::cos((p.lo1 - p.orient) * dtr) * dr / p.dy;
  // A zero grid length, or a first point at the opposite pole (projected to
  // infinity), leaves the pole nowhere and the winds NaN.
  const bool degenerate = p.dx == 0.0f || p.dy == 0.0f || !std::isfinite(xp) || !std::isfinite(yp);
  auto point = [&](int64_t n, float& rlat, float& rlon) {
    const float i = static_cast<float>(n % p.nx + 1);
    const float j = static_cast<float>(n / p.nx + 1);
    const float di = (i - xp) * p.dx;
    const float dj = (j - yp) * p.dy;
    const float dr2 = di * di + dj * dj;
    if (dr2 < pole) {
      rlon = 0.0f;
      rlat = p.h * 90.0f;
    } else {
      rlon = fmod360(p.orient + p.h * dpr * std::atan2(di, -dj) + 3600.0f);
      rlat = p.h * dpr * std::asin((de2 - dr2) / (de2 + dr2));
    }
  };

  if (p.irot && !degenerate) {
    const size_t n_fill = points_to_fill(p, crot, srot);
    for (size_t n = 0; n < n_fill; ++n) {
      float rlat, rlon;
      point(static_cast<int64_t>(n), rlat, rlon);
      crot[n] = p.h * std::cos((rlon - p.orient) * dtr);
      srot[n] = std::sin((rlon - p.orient) * dtr);
    }
  }
  lat = 0.0f;
  lon = 0.0f;
  if (p.npts > 0) point(p.npts - 1, lat, lon);
  if (lon > 180.0f) lon = lon - 360.0f;
  if (lon < -180.0f) lon = lon + 360.0f;
  if (lat_lon_line) rt::Line() << "in stereo sub found lat,lon " << lat << lon;
  return !(p.irot && degenerate && p.npts > 0);
}

}  // namespace varnek
