// The two layout changes of the global output: the north-south row reversal
// of the 1-degree grid (written last GRIB row first) and the wrap-around
// column of the 2.5-degree grid.
// Fields are planes of nx x ny 32-bit reals, i fastest, then j, then plane.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace oprisk {

// Reverses the rows of every plane of `field` in place, through `work`
// (nx x ny reals).
void flip_rows(std::span<float> field, int nx, int ny, std::span<float> work);

// A copy of `field` with one more column per row: column nx + 1 repeats
// column 1.
std::vector<float> with_cyclic_column(std::span<const float> field, int nx);

}  // namespace oprisk
