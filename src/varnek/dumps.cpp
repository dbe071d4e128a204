// Step "diagnostic dumps": the "ua :" lines of the centre column and five
// subsampled tables of one level (mixing ratio in g/kg, height, U, V, theta)
// in the fixed 7-column format. Grids smaller than the sampling steps print
// every row or column they have; nothing outside the arrays is read.
#include <string>

#include "conversion.h"
#include "runtime.h"

namespace varnek {

namespace {
// Calls point(n) for each value of a table row, n being the 0-based index
// into a size3() array, then row_end(); the sampling of the tables, shared by
// the printing and by theta_at_dumps.
template <class Point, class RowEnd>
void table_points(const Fields& f, int32_t level, Point point, RowEnd row_end) {
  if (level < 1 || level > f.nz) return;
  const int32_t s = std::max(f.ny / 15, 1);
  const int32_t t = std::max(f.nx / 9, 1);
  const size_t base = static_cast<size_t>(level - 1) * f.nxny();
  for (int32_t j = f.ny; j >= 1; j -= s) {
    for (int32_t i = 1; i <= f.nx; i += t)
      point(base + static_cast<size_t>(j - 1) * f.nx + static_cast<size_t>(i - 1));
    row_end();
  }
}

void table(const Fields& f, std::span<const float> a, int32_t level, float scale) {
  if (a.size() < f.size3()) return;
  std::vector<float> row;
  table_points(
      f, level, [&](size_t n) { row.push_back(scale == 1.0f ? a[n] : a[n] * scale); },
      [&] {
        rt::fixed_rows(row);
        row.clear();
      });
}

// The point of the "ua :" line of level k (the centre column), if it exists.
bool ua_point(const Fields& f, int32_t k, size_t& n) {
  const int32_t ic = f.nx / 2, jc = f.ny / 2;
  if (ic < 1 || jc < 1 || k < 1 || k > f.nz) return false;
  n = static_cast<size_t>(k - 1) * f.nxny() + static_cast<size_t>(jc - 1) * f.nx +
      static_cast<size_t>(ic - 1);
  return true;
}
}  // namespace

void dump_ua(const Fields& f, std::span<const float> theta, int32_t k) {
  rt::Line line;
  line << "ua :";
  size_t n = 0;
  if (!ua_point(f, k, n)) return;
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

void theta_at_dumps(const Fields& f, std::span<float> theta, int32_t level) {
  const int32_t ua_levels[] = {f.nz, 1};
  theta_at_dumps(f, theta, level, ua_levels);
}

void theta_at_dumps(const Fields& f, std::span<float> theta, int32_t level,
                    std::span<const int32_t> ua_levels) {
  if (theta.size() < f.size3()) return;
  const auto at = [&](size_t n) {
    const int32_t k = static_cast<int32_t>(n / f.nxny()) + 1;
    theta[n] = f.t[n] * theta_factor(f.plev[static_cast<size_t>(k - 1)]);
  };
  size_t n = 0;
  for (const int32_t k : ua_levels)
    if (ua_point(f, k, n)) at(n);
  table_points(f, level, at, [] {});
}

}  // namespace varnek
