// Shared pieces of the unpacker tests: sentinel-filled arrays, a runner that
// hands gribunpk an exact-size copy of the message (so the sanitizer build
// catches a read one byte past it), and checks of what a call left untouched.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "grib1_writer.h"
#include "unpack.h"

namespace unpk_test {

using g1w::bytes;

constexpr int32_t kKeep = -777;        // KPDS / kgds entries a call must not write
constexpr uint8_t kLbKeep = 0xEE;      // lbmap bytes a call must not write
constexpr float kFldKeep = -12345.5f;  // fld values a call must not write

// A message in a heap block of exactly its size.
struct ExactBytes {
  explicit ExactBytes(const bytes& b) : size(b.size()), data(new uint8_t[b.size() ? b.size() : 1]) {
    std::copy(b.begin(), b.end(), data.get());
  }
  bytes_view view() const { return {data.get(), size}; }
  size_t size;
  std::unique_ptr<uint8_t[]> data;
};

struct Unpacked {
  grib200 kpds{}, kgds{}, ksec{};
  std::vector<uint8_t> lb;
  std::vector<float> fld;
  int32_t iret = -1;

  int32_t npoints() const { return at(ksec, 10); }
  bool kpds_untouched() const {
    return std::all_of(kpds.begin(), kpds.end(), [](int32_t v) { return v == kKeep; });
  }
  bool kgds_untouched() const {
    return std::all_of(kgds.begin(), kgds.end(), [](int32_t v) { return v == kKeep; });
  }
  bool lb_untouched(size_t from = 0) const {
    return std::all_of(lb.begin() + static_cast<long>(from), lb.end(),
                       [](uint8_t v) { return v == kLbKeep; });
  }
  bool fld_untouched(size_t from = 0) const {
    return std::all_of(fld.begin() + static_cast<long>(from), fld.end(),
                       [](float v) { return v == kFldKeep; });
  }
};

inline Unpacked unpack(const bytes& msg, size_t capacity = 5000, size_t fld_capacity = 0) {
  Unpacked u;
  u.kpds.fill(kKeep);
  u.kgds.fill(kKeep);
  u.ksec.fill(kKeep);
  u.lb.assign(capacity, kLbKeep);
  u.fld.assign(fld_capacity ? fld_capacity : capacity, kFldKeep);
  ExactBytes m(msg);
  gribunpk(m.view(), u.kpds, u.kgds, u.lb, u.fld, u.ksec, u.iret);
  return u;
}

// A regular latitude/longitude GDS of ni x nj points.
inline bytes latlon(int ni, int nj) {
  return g1w::gds_latlon({.ni = ni,
                          .nj = nj,
                          .la1 = 60000,
                          .lo1 = -10000,
                          .la2 = 50000,
                          .lo2 = 0,
                          .di = 1000,
                          .dj = 1000});
}

// Simple packing, 8 bits per value: value i is i % 256 (with E 0, R 0, D 0 the
// unpacked field is the packed integers).
inline bytes ramp_bds(size_t count, int nbits = 8) {
  g1w::Bds d;
  d.nbits = nbits;
  for (size_t i = 0; i < count; ++i)
    d.packed.push_back(static_cast<uint32_t>(i % (1u << std::min(nbits, 16))));
  return g1w::bds_simple(d);
}

struct Recipe {
  int centre = 7, grid = 255;
  std::optional<bytes> gds;
  std::optional<bytes> bms;
  size_t values = 0;  // packed values in the BDS
  int pds_length = 28;
  int edition = 1;
};

inline bytes build(const Recipe& s) {
  g1w::Pds p;
  p.centre = s.centre;
  p.grid = s.grid;
  p.length = s.pds_length;
  return g1w::message({.pds = g1w::pds(p),
                       .gds = s.gds,
                       .bms = s.bms,
                       .bds = ramp_bds(s.values),
                       .edition = s.edition});
}

inline std::vector<bool> bits_of(size_t n, bool (*rule)(size_t)) {
  std::vector<bool> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = rule(i);
  return b;
}

}  // namespace unpk_test
