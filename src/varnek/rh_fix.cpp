// Step "humidity repair" (`rh_fix`): fills missing relative-humidity levels at
// the bottom and the top of the column from the nearest valid level, one
// level at a time; a gap between valid levels cannot be repaired.
#include <algorithm>

#include "conversion.h"
#include "runtime.h"

namespace varnek {

namespace {
struct Column {
  std::span<float> rh;
  size_t nxny;
  bool missing_at(int32_t k) const { return rh[static_cast<size_t>(k - 1) * nxny] == missing; }
  void copy(int32_t from, int32_t to, std::span<const float> plev) const {
    rt::Line() << "Copying" << nint(plev[from - 1]) << " mb to" << nint(plev[to - 1]) << " mb.";
    auto src = rh.subspan(static_cast<size_t>(from - 1) * nxny, nxny);
    std::copy(src.begin(), src.end(), rh.begin() + static_cast<ptrdiff_t>((to - 1) * nxny));
  }
};

[[noreturn]] void patch_failed() {
  rt::Line() << "RH patch did not work.";
  missing_data_stop();
}
}  // namespace

void rh_fix(int32_t nx, int32_t ny, int32_t nz, std::span<float> rh, std::span<const float> plev,
            RhFixForm form) {
  const size_t nxny = static_cast<size_t>(std::max(nx, 0)) * static_cast<size_t>(std::max(ny, 0));
  if (nz < 1 || nxny == 0) patch_failed();
  const Column c{rh, nxny};

  if (c.missing_at(1)) {
    int32_t j = 2;
    while (j <= nz && c.missing_at(j)) ++j;
    if (j > nz) patch_failed();
    for (int32_t k = j; k >= 2; --k) c.copy(k, k - 1, plev);
  }

  if (nz > 1 && c.missing_at(nz)) {
    for (int32_t l = nz - 1; l >= 1; --l) {
      if (form == RhFixForm::full) rt::Line() << "checking RH at lev= " << plev[l - 1];
      if (!c.missing_at(l)) {
        for (int32_t k = l; k <= nz - 1; ++k) c.copy(k, k + 1, plev);
        break;
      }
    }
  }

  for (int32_t k = 1; k <= nz; ++k)
    if (c.missing_at(k)) patch_failed();
}

}  // namespace varnek
