// Predefined grids of the unpacker: the point counts and bit maps used when a
// message carries no bit map section, and the octant grids whose shared row
// is sent as a single point. Private to the library (and its tests).
#pragma once

#include <cstdint>
#include <span>

// Points of grid `grid` of originating centre 7 when the message carries no
// BMS; 0 for a grid the centre-7 table does not list.
int32_t centre7_points(int32_t grid);

// Predefined bit map k (1 to 7): 1 = the point has a value. Empty for any
// other k.
//   1 grids 21, 22 (1369)   2 grids 23, 24 (1369)   3 grid 25 (1368)
//   4 grid 26 (1368)        5 grid 50 of centre 7 (1188)
//   6 grids 61, 62 (4186)   7 grids 63, 64 (4186)
std::span<const uint8_t> predefined_map(int k);

// Octant grids 21-26 and 61-64: the number A of points of the shared row
// that the message does not send (0 for every other grid), and whether the
// shared row is the grid's first (23, 24, 26, 63, 64) or its last.
int32_t octant_added(int32_t grid);
bool octant_shared_first(int32_t grid);
