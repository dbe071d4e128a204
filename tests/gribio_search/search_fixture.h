// Byte-built GRIB files for the retrieval tests, and the arrays a converter
// passes to gribget, preset so that every write shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bfio.h"
#include "grib1_writer.h"
#include "search.h"

namespace searchfix {

using g1w::bytes;

struct Field {
  int param = 11, level_type = 100, level = 500;
  int ni = 3, nj = 2;
  int p1 = 0;
  int centre = 7;
  int subcentre = 0;
  uint32_t base = 0;  // packed values base, base + 1, ...
  int pds_length = 28;
  bytes pds_extra;
};

// A latitude/longitude message (grid 255, GDS Ni x Nj), 8 bits per value,
// R = 0: point i holds base + i.
inline bytes message(const Field& f) {
  g1w::Pds p;
  p.param = f.param;
  p.level_type = f.level_type;
  p.level = f.level;
  p.p1 = f.p1;
  p.centre = f.centre;
  p.subcentre = f.subcentre;
  p.length = f.pds_length;
  p.extra = f.pds_extra;
  std::vector<uint32_t> x(static_cast<size_t>(f.ni * f.nj));
  for (size_t i = 0; i < x.size(); ++i) x[i] = (f.base + static_cast<uint32_t>(i)) & 255u;
  return g1w::message({.pds = g1w::pds(p),
                       .gds = g1w::gds_latlon({.ni = f.ni, .nj = f.nj, .la1 = 10000,
                                               .la2 = 9000, .lo2 = 2000, .di = 1000,
                                               .dj = 1000}),
                       .bds = g1w::bds_simple({.packed = x, .nbits = 8, .ref = 0.0})});
}

inline std::string write(std::string_view name, const std::vector<bytes>& messages,
                         size_t gap = 0) {
  g1w::FileImage img;
  for (const bytes& m : messages) {
    img.add(m);
    img.gap(gap);
  }
  std::string path = g1w::scratch_path(name);
  img.write(path);
  return path;
}

inline void open(int32_t unit, const std::string& path) {
  int32_t iret = -1;
  bfopen(unit, path, iret);
  ASSERT_EQ(iret, 0) << path;
}

constexpr float kSentinel = -777.0f;
constexpr int32_t kUntouched = -4242;

// Everything gribget sets, preset.
struct Get {
  grib200 jpds, jgds, kpds, kgds;
  std::vector<uint8_t> lb;
  std::vector<float> fld;
  int32_t kf = kUntouched, k = kUntouched, iret = kUntouched;

  explicit Get(size_t cap = 100) : lb(cap, 7), fld(cap, kSentinel) {
    jpds.fill(-1);
    jgds.fill(-1);
    kpds.fill(kUntouched);
    kgds.fill(kUntouched);
  }
  // The converters' search: parameter, level type and level value.
  Get& keys(int param, int level_type = 100, int level = 500) {
    at(jpds, 5) = param;
    at(jpds, 6) = level_type;
    at(jpds, 7) = level;
    return *this;
  }
  Get& get(int32_t unit, int32_t skip = 0, int32_t jf = -1) {
    gribget(unit, 0, jf < 0 ? static_cast<int32_t>(fld.size()) : jf, skip, jpds, jgds, kf, k,
            kpds, kgds, lb, fld, iret);
    return *this;
  }
  bool fld_untouched() const {
    for (float v : fld)
      if (v != kSentinel) return false;
    return true;
  }
  bool lb_untouched() const {
    for (uint8_t v : lb)
      if (v != 7) return false;
    return true;
  }
};

}  // namespace searchfix
