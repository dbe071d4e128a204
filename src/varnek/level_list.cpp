// Step "level list": the isobaric levels of a run, bottom first, in hPa.
#include "conversion.h"
#include "runtime.h"

namespace varnek {

std::vector<float> level_list(int32_t nz) {
  std::vector<float> plev(nz > 0 ? static_cast<size_t>(nz) : 0);
  if (nz == 17) {
    plev.assign(levels17.begin(), levels17.end());
  } else if (nz == 20) {
    for (int32_t k = 1; k <= nz; ++k) plev[k - 1] = 1050.0f - static_cast<float>(50 * k);
  } else {
    // 38 or more levels, and any count no program passes.
    for (int32_t k = 1; k <= nz; ++k) plev[k - 1] = 1025.0f - static_cast<float>(25 * k);
  }
  return plev;
}

std::vector<float> level_list(std::span<const float> table, bool press_lines) {
  std::vector<float> plev(table.begin(), table.end());
  if (press_lines)
    for (float p : plev) rt::Line() << "PRESS " << p;
  return plev;
}

}  // namespace varnek
