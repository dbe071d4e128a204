// What the two rotation routines share: their 32-bit constants (bit
// patterns), the mod-360 they use (a - trunc(a/360) 360, in 32-bit steps) and
// the grid values they take from kgds. Private to the rotation files.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "steps.h"

namespace varnek::rotation {

inline const float dtr = std::bit_cast<float>(0x3C8EFA36u);
inline const float half = std::bit_cast<float>(0x3C0EFA36u);
inline const float dpr = std::bit_cast<float>(0x42652EE0u);
inline const float milli = std::bit_cast<float>(0x3A83126Fu);
inline const float earth_r = std::bit_cast<float>(0x4AC26F00u);

// The result keeps the sign of a, so callers add a large offset first: a longitude difference of
// -90 plus 3780 is 3690, reduced to 90, and their final minus 180 restores -90.
inline float fmod360(float a) { return a - std::trunc(a / 360.0f) * 360.0f; }

struct Projection {
  int64_t npts;
  int32_t nx;
  float la1, lo1, orient, lat1, lat2, dx, dy, h;
  bool irot;
};

inline Projection projection(const grib200& kgds) {
  Projection p{};
  p.nx = at(kgds, 2);
  const int32_t ny = at(kgds, 3);
  // Widened before multiplying so a large grid cannot overflow 32 bits; a dimension of 0 or less
  // gives 0, which also keeps callers from dividing by nx.
  p.npts = p.nx > 0 && ny > 0 ? static_cast<int64_t>(p.nx) * ny : 0;
  p.la1 = milli * static_cast<float>(at(kgds, 4));
  p.lo1 = milli * static_cast<float>(at(kgds, 5));
  p.orient = milli * static_cast<float>(at(kgds, 7));
  p.lat1 = milli * static_cast<float>(at(kgds, 12));
  p.lat2 = milli * static_cast<float>(at(kgds, 13));
  // Without this bit the winds are already earth-relative, and both rotations leave cosine 1 and
  // sine 0.
  p.irot = (at(kgds, 6) & 8) != 0;
  p.dx = static_cast<float>(at(kgds, 8));
  if (at(kgds, 11) & 128) p.dx = -p.dx;
  p.dy = static_cast<float>(at(kgds, 9));
  // Rows run towards decreasing y unless bit 64 is set.
  if (!(at(kgds, 11) & 64)) p.dy = -p.dy;
  p.h = (at(kgds, 10) & 128) ? -1.0f : 1.0f;
  return p;
}

inline void unrotated(std::span<float> crot, std::span<float> srot) {
  std::fill(crot.begin(), crot.end(), 1.0f);
  std::fill(srot.begin(), srot.end(), 0.0f);
}

// Points past the returned count keep their values from unrotated, which must run first.
inline size_t points_to_fill(const Projection& p, std::span<float> crot, std::span<float> srot) {
  const size_t room = std::min(crot.size(), srot.size());
  return static_cast<size_t>(std::min<int64_t>(p.npts, static_cast<int64_t>(room)));
}

}  // namespace varnek::rotation
