// The predefined grids of the unpacker: centre 7's table of point counts,
// the seven predefined bit maps and the octant grids' added counts.
//
// The centre-7 table is kept as published, one row per grid or run of grids
// with the same count (first grid, last grid, points), and spread into a
// lookup by grid number at compile time. The bit maps are built by their
// rules at compile time as well: constant, read-only, shared by all calls.
#include "grid_tables.h"

#include <array>

namespace {

struct GridRun {
  int32_t first, last, points;
};

constexpr GridRun centre7_runs[] = {
    {1, 1, 1679},        {2, 2, 10512},       {3, 3, 65160},       {4, 4, 259920},
    {5, 5, 3021},        {6, 6, 2385},        {8, 8, 5104},        {10, 10, 25020},
    {11, 11, 223920},    {12, 12, 99631},     {13, 13, 36391},     {14, 14, 153811},
    {15, 15, 74987},     {16, 16, 214268},    {17, 17, 387136},    {18, 18, 281866},
    {27, 28, 4225},      {29, 30, 5365},      {33, 34, 8326},      {45, 45, 41760},
    {53, 53, 5967},      {55, 56, 6177},      {67, 71, 13689},     {72, 72, 406},
    {73, 73, 13056},     {74, 74, 10800},     {75, 77, 12321},     {83, 83, 429786},
    {85, 86, 32400},     {87, 87, 5022},      {88, 88, 317840},    {90, 90, 11807617},
    {91, 91, 1822145},   {92, 92, 7283073},   {93, 93, 111723},    {94, 94, 196305},
    {95, 95, 36062},     {96, 96, 646602},    {97, 97, 12727},     {98, 98, 18048},
    {99, 99, 779385},    {100, 100, 6889},    {101, 101, 10283},   {103, 103, 3640},
    {104, 104, 16170},   {105, 105, 6889},    {106, 106, 19305},   {107, 107, 11040},
    {110, 110, 103936},  {120, 120, 2020800}, {122, 122, 162750},  {123, 123, 100800},
    {124, 124, 75360},   {125, 125, 102000},  {126, 126, 72960},   {127, 127, 294912},
    {128, 128, 663552},  {130, 130, 151987},  {138, 138, 134784},  {139, 139, 4160},
    {140, 140, 32437},   {145, 145, 24505},   {146, 146, 23572},   {147, 147, 69412},
    {148, 148, 117130},  {150, 150, 806010},  {151, 151, 205062},  {160, 160, 28080},
    {161, 161, 13974},   {163, 163, 727776},  {170, 170, 131072},  {171, 171, 716100},
    {172, 172, 489900},  {173, 173, 9331200}, {174, 174, 4147200}, {175, 175, 185704},
    {176, 176, 76845},   {180, 180, 267168},  {181, 181, 102860},  {182, 182, 64218},
    {183, 183, 180144},  {184, 184, 2953665}, {190, 190, 12972},   {192, 192, 91719},
    {194, 194, 12727},   {195, 195, 22833},   {196, 196, 72225},   {197, 197, 739297},
    {198, 198, 456225},  {199, 199, 37249},   {201, 201, 4225},    {202, 202, 2795},
    {203, 203, 1755},    {204, 204, 6324},    {205, 205, 1755},    {206, 206, 2091},
    {207, 207, 1715},    {208, 208, 783},     {209, 209, 61325},   {210, 210, 625},
    {211, 211, 6045},    {212, 212, 23865},   {213, 213, 10965},   {214, 214, 6693},
    {215, 215, 94833},   {216, 216, 14873},   {217, 217, 59001},   {218, 218, 262792},
    {219, 219, 179025},  {220, 220, 122475},  {221, 221, 96673},   {222, 222, 15456},
    {223, 223, 16641},   {224, 224, 4225},    {225, 225, 24975},   {226, 226, 381029},
    {227, 227, 1509825}, {228, 228, 10512},   {229, 229, 65160},   {230, 230, 259920},
    {231, 231, 130320},  {232, 232, 32760},   {233, 233, 45216},   {234, 234, 16093},
    {235, 235, 259200},  {236, 236, 17063},   {237, 237, 2538},    {238, 238, 55825},
    {239, 239, 19065},   {240, 240, 987601},  {241, 241, 244305},  {242, 242, 235025},
    {243, 243, 12726},   {244, 244, 55825},   {245, 245, 124992},  {246, 246, 123172},
    {247, 247, 124992},  {248, 248, 13635},   {249, 249, 125881},  {250, 250, 13635},
    {251, 251, 69720},   {252, 252, 67725},   {253, 253, 83552},   {254, 254, 110700},
};

constexpr std::array<int32_t, 256> spread_centre7() {
  std::array<int32_t, 256> t{};
  for (const GridRun& r : centre7_runs)
    for (int32_t g = r.first; g <= r.last; ++g) t[static_cast<size_t>(g)] = r.points;
  return t;
}

constexpr std::array<int32_t, 256> centre7_table = spread_centre7();

// Octant grid maps: the shared row is sent as one point; its other `added`
// points carry no value of their own.
template <size_t N>
constexpr std::array<uint8_t, N> octant_map(int32_t added, bool shared_first) {
  std::array<uint8_t, N> m{};
  for (size_t i = 0; i < N; ++i) m[i] = 1;
  if (shared_first) {
    for (size_t i = 1; i <= static_cast<size_t>(added); ++i) m[i] = 0;
  } else {
    for (size_t i = N - static_cast<size_t>(added); i < N; ++i) m[i] = 0;
  }
  return m;
}

// Grid 50: 33 rows of 36 points; for k = 0..6 four rows of 7-k zeros,
// 22+2k ones and 7-k zeros, then five full rows.
constexpr std::array<uint8_t, 1188> grid50_map() {
  std::array<uint8_t, 1188> m{};
  size_t i = 0;
  for (int k = 0; k <= 6; ++k) {
    for (int row = 0; row < 4; ++row) {
      for (int c = 0; c < 7 - k; ++c) m[i++] = 0;
      for (int c = 0; c < 22 + 2 * k; ++c) m[i++] = 1;
      for (int c = 0; c < 7 - k; ++c) m[i++] = 0;
    }
  }
  while (i < m.size()) m[i++] = 1;
  return m;
}

constexpr auto map1 = octant_map<1369>(36, false);
constexpr auto map2 = octant_map<1369>(36, true);
constexpr auto map3 = octant_map<1368>(71, false);
constexpr auto map4 = octant_map<1368>(71, true);
constexpr auto map5 = grid50_map();
constexpr auto map6 = octant_map<4186>(90, false);
constexpr auto map7 = octant_map<4186>(90, true);

}  // namespace

int32_t centre7_points(int32_t grid) {
  if (grid < 0 || grid > 255) return 0;
  return centre7_table[static_cast<size_t>(grid)];
}

std::span<const uint8_t> predefined_map(int k) {
  switch (k) {
    case 1: return map1;
    case 2: return map2;
    case 3: return map3;
    case 4: return map4;
    case 5: return map5;
    case 6: return map6;
    case 7: return map7;
    default: return {};
  }
}

int32_t octant_added(int32_t grid) {
  if (grid >= 21 && grid <= 24) return 36;
  if (grid == 25 || grid == 26) return 71;
  if (grid >= 61 && grid <= 64) return 90;
  return 0;
}

bool octant_shared_first(int32_t grid) {
  return grid == 23 || grid == 24 || grid == 26 || grid == 63 || grid == 64;
}
