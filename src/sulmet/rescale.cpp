// The gdsinfo record sulmet writes carries first-point latitude/longitude
// (kgds 4, 5) and kgds 7, 8 in hundred-thousandths (of a degree, or
// centimetres for a grid length) instead of GRIB's millidegrees and metres.
// The product goes through a 32-bit real on purpose: above |671088| it is
// rounded to the real's 24-bit mantissa, and that rounded value (not 100
// times the entry) is what the record holds.
#include <limits>

#include "sulmet.h"

namespace sulmet {

int32_t times100(int32_t entry) {
  const float product = static_cast<float>(entry) * 100.0f;
  // GRIB fields are at most 24 bits, so the product always fits; an entry the
  // unpacker did not set could hold anything, and converting an out-of-range
  // real to an integer is undefined, so such a value is held at the bounds.
  constexpr float two31 = 2147483648.0f;
  if (product >= two31) return std::numeric_limits<int32_t>::max();
  if (product < -two31) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(product);
}

void rescale_kgds(grib200& kgds) {
  for (int n : {4, 5, 7, 8}) at(kgds, n) = times100(at(kgds, n));
}

}  // namespace sulmet
