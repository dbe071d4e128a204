// Step "diagnostic dumps": the "ua :" lines of the centre column and five
// subsampled tables of one level (mixing ratio in g/kg, height, U, V, theta)
// in the fixed 7-column format. Grids smaller than the sampling steps print
// every row or column they have; nothing outside the arrays is read.
#include <string>

#include "conversion.h"
#include "runtime.h"

namespace varnek {

namespace {
void table(const Fields& f, std::span<const float> a, int32_t level, float scale) {
  if (level < 1 || level > f.nz || a.size() < f.size3()) return;
  const int32_t s = std::max(f.ny / 15, 1);
  const int32_t t = std::max(f.nx / 9, 1);
  const size_t base = static_cast<size_t>(level - 1) * f.nxny();
  std::vector<float> row;
  for (int32_t j = f.ny; j >= 1; j -= s) {
    row.clear();
    for (int32_t i = 1; i <= f.nx; i += t) {
      const float x = a[base + static_cast<size_t>(j - 1) * f.nx + static_cast<size_t>(i - 1)];
      row.push_back(scale == 1.0f ? x : x * scale);
    }
    rt::fixed_rows(row);
  }
}
}  // namespace

void dump_ua(const Fields& f, std::span<const float> theta, int32_t k) {
  rt::Line line;
  line << "ua :";
  const int32_t ic = f.nx / 2, jc = f.ny / 2;
  if (ic < 1 || jc < 1 || k < 1 || k > f.nz) return;
  const size_t n = static_cast<size_t>(k - 1) * f.nxny() + static_cast<size_t>(jc - 1) * f.nx +
                   static_cast<size_t>(ic - 1);
  line << f.z[n];
  if (n < theta.size()) line << theta[n];
  line << f.rh[n] << f.u[n] << f.v[n];
}

void dump_level_tables(const Fields& f, std::span<const float> theta, int32_t level) {
  rt::Line() << "level " + std::to_string(level) << f.nx << f.ny;
  rt::Line() << "mixr * 1000.";
  table(f, f.rh, level, 1000.0f);
  rt::Line() << "HT";
  table(f, f.z, level, 1.0f);
  rt::Line() << "UW";
  table(f, f.u, level, 1.0f);
  rt::Line() << "VW";
  table(f, f.v, level, 1.0f);
  rt::Line() << "TH";
  table(f, theta, level, 1.0f);
}

void diagnostic_dumps(const Fields& f, std::span<const float> theta, int32_t level) {
  dump_ua(f, theta, f.nz);
  dump_ua(f, theta, 1);
  dump_level_tables(f, theta, level);
}

}  // namespace varnek
