// Saturation vapour pressure over water (Goff-Gratch, hPa) in double
// precision: the oracle the converters' 32-bit tables are checked against.
#pragma once

#include <cmath>

namespace e2e {

inline double goff_gratch(double t) {
  const double x = 23.832241 - 5.02808 * std::log10(t) -
                   1.3816e-7 * std::pow(10.0, 11.344 - 0.0303998 * t) +
                   8.1328e-3 * std::pow(10.0, 3.49149 - 1302.8844 / t) - 2949.076 / t;
  return std::pow(10.0, x);
}

}  // namespace e2e
