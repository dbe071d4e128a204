// Step "centre values": the twelve surface planes at the centre of the grid
// (and, for the variants that ask, at three quarters of it).
#include "conversion.h"
#include "runtime.h"

namespace varnek {

void centre_values(std::span<const float> sfc, int32_t nx, int32_t ny,
                   const CentreValueSettings& s) {
  for (const std::string& h : s.header) rt::Line() << h;
  const size_t nxny = nx > 0 && ny > 0 ? static_cast<size_t>(nx) * static_cast<size_t>(ny) : 0;
  auto at_point = [&](int32_t i, int32_t j) {
    for (int32_t k = 1; k <= nsfcfld; ++k) {
      rt::Line line;
      line << "field, value " << k;
      if (i < 1 || j < 1 || i > nx || j > ny) continue;
      const size_t n = static_cast<size_t>(k - 1) * nxny + static_cast<size_t>(j - 1) * nx +
                       static_cast<size_t>(i - 1);
      if (n < sfc.size()) line << sfc[n];
    }
  };
  at_point(nx / 2, ny / 2);
  if (s.three_quarters) at_point(3 * nx / 4, 3 * ny / 4);
}

}  // namespace varnek
