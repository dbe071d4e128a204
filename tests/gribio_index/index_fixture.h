// Files of GRIB messages for the scanner and index tests, and readers of the
// index records they give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bfio.h"
#include "grib1_writer.h"
#include "index.h"

namespace index_test {

using g1w::bytes;

// A small message: PDS of pds_len octets, optional lat/lon GDS, n 8-bit values.
inline bytes small_message(int param = 11, int pds_len = 28, bool with_gds = true, size_t n = 6,
                           uint8_t fill = 1) {
  g1w::Pds p;
  p.param = param;
  p.length = pds_len;
  for (int k = 29; k <= pds_len; ++k) p.extra.push_back(static_cast<uint8_t>(k));
  g1w::Msg m;
  m.pds = g1w::pds(p);
  if (with_gds) {
    m.gds = g1w::gds_latlon({.ni = static_cast<int>(n), .nj = 1, .la1 = 10000, .lo1 = 0, .la2 = 10000,
                             .lo2 = 5000, .di = 1000, .dj = 1000});
  }
  g1w::Bds d;
  d.packed.assign(n, fill);
  d.nbits = 8;
  d.ref = 250.0;
  m.bds = g1w::bds_simple(d);
  return g1w::message(m);
}

inline int32_t be32(const uint8_t* p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

// Record bytes counted from 1, as the layout table counts them.
struct Record {
  const uint8_t* p;
  int32_t byte(int k) const { return p[k - 1]; }
  int32_t word(int k) const { return be32(p + k - 1); }
  bool zero(int from, int to) const {
    for (int k = from; k <= to; ++k) {
      if (p[k - 1] != 0) return false;
    }
    return true;
  }
};

struct Scan {
  int32_t lrec = 0, nrec = 0, iret = -1;
  std::vector<uint8_t> buf;
  Record record(int n) const { return {buf.data() + static_cast<size_t>((n - 1) * lrec)}; }
  // (offset, length) of every record.
  std::vector<std::pair<int32_t, int32_t>> places() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int n = 1; n <= nrec; ++n) out.emplace_back(record(n).word(1), record(n).word(21));
    return out;
  }
};

// Opens the file on unit lu (read-only, no lines), scans it, closes it.
inline Scan scan_file(const std::string& path, int32_t lu, int32_t nskip = 0, int32_t mbuf = 262144) {
  Scan s;
  s.buf.assign(static_cast<size_t>(mbuf), 0xCC);
  int32_t iret = 0;
  bfopenr(lu, path, iret);
  EXPECT_EQ(iret, 0) << path;
  ixscan(lu, 32000, 4000, nskip, mbuf, s.buf, s.lrec, s.nrec, s.iret);
  bfclose(lu, iret);
  return s;
}

}  // namespace index_test
