// Step "humidity conversion": relative humidity (%) becomes the water-vapour
// mixing ratio (kg/kg) in place, with the Goff-Gratch saturation pressure
// looked up at the temperature in hundredths of a kelvin; potential
// temperature is computed on the way for the dumps.
#include <bit>
#include <cmath>

#include "conversion.h"

namespace varnek {

namespace {
int32_t table_index(float t) {
  const float x = 100.0f * t;
  if (x >= 45000.0f) return 45000;
  if (x >= 15000.0f) return static_cast<int32_t>(x);  // truncation
  return 15000;  // also NaN
}
}  // namespace

void humidity_conversion(Fields& f, std::span<float> theta) {
  const float kappa = std::bit_cast<float>(0x3E925BCBu);  // 287/1004
  const size_t nxny = f.nxny();
  const bool with_theta = theta.size() >= f.size3() && !theta.empty();
  for (int32_t k = 1; k <= f.nz; ++k) {
    const float p = f.plev[k - 1];
    const float r = 1.0f / p;
    const float factor = std::pow(1000.0f * r, kappa);
    const size_t base = static_cast<size_t>(k - 1) * nxny;
    for (size_t n = 0; n < nxny; ++n) {
      const float t = f.t[base + n];
      if (with_theta) theta[base + n] = t * factor;
      const float es = es_gg(table_index(t));
      f.rh[base + n] = f.rh[base + n] * 0.00622f * es / (p - es);
    }
  }
}

}  // namespace varnek
