// Calling the data step directly on a byte-built message: the section work
// array is filled from the message's own section lengths, as the section
// locator would leave it, and the point count and bit map are set by hand.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "grib1_writer.h"
#include "unpack.h"

namespace datafix {

using g1w::bytes;

inline int32_t u24(const bytes& m, size_t i) { return (m[i] << 16) | (m[i + 1] << 8) | m[i + 2]; }

// ksec entries 2 to 6 and 9 of a message that begins at byte 0.
inline grib200 locate(const bytes& m) {
  grib200 ksec{};
  at(ksec, 9) = 0;
  at(ksec, 2) = 8;
  size_t p = 8;
  at(ksec, 3) = u24(m, p);
  const int flags = m[p + 7];
  p += static_cast<size_t>(at(ksec, 3));
  if (flags & 128) {
    at(ksec, 4) = u24(m, p);
    p += static_cast<size_t>(at(ksec, 4));
  }
  if (flags & 64) {
    at(ksec, 5) = u24(m, p);
    p += static_cast<size_t>(at(ksec, 5));
  }
  at(ksec, 6) = u24(m, p);
  return ksec;
}

// A message of a PDS (no GDS unless given) and the BDS.
inline bytes with_bds(const bytes& bds, int grid = 255, const std::optional<bytes>& gds = {}) {
  g1w::Pds p;
  p.grid = grid;
  return g1w::message({.pds = g1w::pds(p), .gds = gds, .bds = bds});
}

constexpr float kSentinel = -12345.0f;

struct DataRun {
  bytes msg;
  grib200 ksec{}, kpds{}, kgds{};
  std::vector<uint8_t> lb;
  std::vector<float> fld;
  int32_t iret = 0;

  // n points, all with value unless a bit map is given; fld of capacity cap
  // (n when 0) filled with the sentinel.
  DataRun(bytes m, int32_t n, std::vector<uint8_t> bitmap = {}, size_t cap = 0) : msg(std::move(m)) {
    ksec = locate(msg);
    at(ksec, 10) = n;
    lb = bitmap.empty() ? std::vector<uint8_t>(static_cast<size_t>(n), 1) : std::move(bitmap);
    fld.assign(cap ? cap : static_cast<size_t>(n), kSentinel);
  }
  DataRun& go() {
    unpk5(msg, ksec, kpds, kgds, lb, fld, iret);
    return *this;
  }
  bool untouched() const {
    for (float v : fld)
      if (v != kSentinel) return false;
    return true;
  }
};

// Exact reference: 2^E by ldexp, 10^D exact for D from 0 to 10.
inline float reference(uint32_t x, int e, float r, int d) {
  const float s = 1.0f / static_cast<float>(std::pow(10.0, d));
  return (static_cast<float>(static_cast<int32_t>(x)) * std::ldexp(1.0f, e) + r) * s;
}

}  // namespace datafix
