// `lambert`: latitude and longitude of the lower-left and upper-right corners
// of the Lambert conformal grid in gdsinfo, logged step by step; 64-bit steps
// from 32-bit starting values and constants widened from their 32-bit bit
// patterns.
#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime.h"
#include "steps.h"

namespace varnek {

// Works out two opposite corners of the grid on a cone plane centred on the pole. The first point
// is projected to x and y, the far corner is reached by adding whole grid steps, and both are
// projected back to degrees. Only the upper-right corner goes back to the caller through the
// reference arguments; the lower-left one is just logged.
void lambert(const GdsInfo& g, float& latitude, float& longitude) {
  rt::Line() << "values in lambert ";
  rt::Line() << g(8) << g(9) << g(3) << g(4) << g(6) << g(7) << g(1) << g(2) << g(5);
  // Longitudes are in millidegrees: -190000 becomes 170000, and 180000 becomes -180000.
  auto normalise = [](int32_t v) {
    if (v == 180000) v = -180000;
    if (v < -180000) v += 360000;
    return v;
  };
  const float rpm = std::bit_cast<float>(0x379268A9u);     // radians per millidegree
  const float rpd = std::bit_cast<float>(0x3C8EFA35u);     // radians per degree
  const float milli = std::bit_cast<float>(0x3A83126Fu);
  const float half_pi_f = std::bit_cast<float>(0x3FC90FDBu);
  const float dpr_f = std::bit_cast<float>(0x42652EE0u);
  const double half_pi = half_pi_f;
  // Widened from 32 bits, so it differs from a 64-bit pi in about the eighth digit; a library
  // constant would change the results.
  const double pi = std::bit_cast<float>(0x40490FDBu);
  const double two_pi = std::bit_cast<float>(0x40C90FDBu);
  const double dpr = dpr_f;

  const float lon1 = static_cast<float>(normalise(g(4))) * rpm;
  const float lov = static_cast<float>(normalise(g(5))) * rpm;
  const float lat1 = static_cast<float>(g(3)) * rpm;
  const float c1 = half_pi_f - std::fabs(milli * static_cast<float>(g(8))) * rpd;
  const float c2 = half_pi_f - std::fabs(milli * static_cast<float>(g(9))) * rpd;

  const double d1 = c1, d2 = c2;
  double n;
  // With equal standard latitudes the quotient below would be 0/0, so its limit is used: 25000
  // twice gives cos(65 degrees), about 0.4226.
  if (g(8) == g(9))
    n = std::cos(d1);
  else
    n = (std::log(std::sin(d2)) - std::log(std::sin(d1))) /
        (std::log(std::tan(d2 / 2)) - std::log(std::tan(d1 / 2)));
  rt::Line() << "const_cone= " << n;

  const double k = 6370000.0 / n;
  // The radii below leave out the constant factor sin(d1) / tan(d1/2)^n, so grid lengths are
  // divided by it to match.
  const double s = std::pow(std::tan(d1 / 2), n) / std::sin(d1);
  const double r1 = k * std::pow(std::tan((half_pi - static_cast<double>(lat1)) / 2), n);
  const double a1 = n * (static_cast<double>(lon1) - static_cast<double>(lov));
  const double x1 = r1 * std::sin(a1);
  const double y1 = -r1 * std::cos(a1);
  // 93 points span 92 steps.
  const double x2 = x1 + (g(1) - 1) * s * g(6);
  const double y2 = y1 + (g(2) - 1) * s * g(7);
  // A negative step puts the far corner left of or below the first point, hence the sorting.
  const double xll = std::min(x1, x2), yll = std::min(y1, y2);
  const double xur = std::max(x1, x2), yur = std::max(y1, y2);
  rt::Line() << "xll, yll, xll**2., yll**2. " << xll << yll << xll * xll << yll * yll;
  rt::Line() << "lat pieces: " << half_pi_f << xll * xll + yll * yll << k << dpr_f;

  auto corner = [&](double x, double y, float& lat, float& lon) {
    lat = static_cast<float>((half_pi - 2 * std::atan(std::pow(std::sqrt(x * x + y * y) / k, 1 / n))) *
                             dpr);
    // Undoes a1 = n * (lon - lov); the sum may pass half a turn, so one full turn is taken off or
    // added.
    double lam = std::atan2(x, -y) / n + static_cast<double>(lov);
    if (lam > pi)
      lam -= two_pi;
    else if (lam < -pi)
      lam += two_pi;
    lon = static_cast<float>(lam * dpr);
  };
  float lat_ll, lon_ll;
  corner(xll, yll, lat_ll, lon_ll);
  corner(xur, yur, latitude, longitude);
  rt::Line() << "output==> ";
  rt::Line() << "LL points " << lat_ll << lon_ll;
  rt::Line() << "UR points " << latitude << longitude;
}

}  // namespace varnek
