// Row reversal and wrap-around column over planes of nx x ny 32-bit reals
// (i fastest, then j, then plane).
#include "global_grid.h"

#include <algorithm>

namespace oprisk {

void flip_rows(std::span<float> field, int nx, int ny, std::span<float> work) {
  const size_t row = static_cast<size_t>(nx);
  const size_t plane = row * static_cast<size_t>(ny);
  if (plane == 0) return;
  for (size_t p0 = 0; p0 + plane <= field.size(); p0 += plane) {
    std::span<float> level = field.subspan(p0, plane);
    std::copy(level.begin(), level.end(), work.begin());
    for (size_t j = 0; j < static_cast<size_t>(ny); ++j) {
      const size_t from = (static_cast<size_t>(ny) - 1 - j) * row;
      std::copy_n(work.begin() + static_cast<std::ptrdiff_t>(from), row,
                  level.begin() + static_cast<std::ptrdiff_t>(j * row));
    }
  }
}

std::vector<float> with_cyclic_column(std::span<const float> field, int nx) {
  const size_t row = static_cast<size_t>(nx);
  const size_t rows = row == 0 ? 0 : field.size() / row;  // every row of every plane
  std::vector<float> out(rows * (row + 1));
  for (size_t r = 0; r < rows; ++r) {
    const float* src = field.data() + r * row;
    float* dst = out.data() + r * (row + 1);
    std::copy_n(src, row, dst);
    dst[row] = src[0];
  }
  return out;
}

}  // namespace oprisk
