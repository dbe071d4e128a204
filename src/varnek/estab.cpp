// Saturation-vapour-pressure tables `estab`: Goff-Gratch over water (hPa) and
// a Tetens-type table (Pa), 30001 entries each for 150.00 K to 450.00 K in
// hundredths of a kelvin. Filled once, read by every humidity conversion.
#include <bit>
#include <cmath>

#include "conversion.h"

namespace varnek {

namespace {
constexpr int32_t lo = 15000, hi = 45000;
float es_gg_table[hi - lo + 1];
float es_tetens_table[hi - lo + 1];
float f32(uint32_t bits) { return std::bit_cast<float>(bits); }
int32_t clamp_index(int32_t i) { return i < lo ? lo : (i > hi ? hi : i); }
}  // namespace

void es_ini() {
  const float c0 = f32(0x41BEA86Eu), c1 = f32(0x40A0E608u), c2 = f32(0xB4145922u),
              c3 = f32(0x41358106u), c4 = f32(0x3CF90900u), c5 = f32(0x3C053F70u),
              c6 = f32(0x405F7492u), c7 = f32(0x44A2DC4Du), c8 = f32(0x45385137u),
              t0 = f32(0x4418B1ECu), t1 = f32(0x418A26E9u), t2 = f32(0x4388947Bu),
              t3 = f32(0x420F70A4u), hundredth = f32(0x3C23D70Au);
  for (int32_t i = lo; i <= hi; ++i) {
    const float t = static_cast<float>(i) * hundredth;
    float x = c0 - c1 * std::log10(t);
    x = x + c2 * std::pow(10.0f, c3 - c4 * t);
    x = x + c5 * std::pow(10.0f, c6 - c7 / t);
    x = x - c8 / t;
    es_gg_table[i - lo] = std::pow(10.0f, x);
    es_tetens_table[i - lo] = t0 * std::exp(t1 * (t - t2) / (t - t3));
  }
}

std::span<const float> es_gg_entries() { return es_gg_table; }
float es_gg(int32_t index) { return es_gg_table[clamp_index(index) - lo]; }
float es_tetens(int32_t index) { return es_tetens_table[clamp_index(index) - lo]; }

}  // namespace varnek
