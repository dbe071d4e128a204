// Field retrieval by search keys: gribget with the process's one index cache,
// and gribgetm, which keeps its index in the caller's buffer.
//
// The cache belongs to one unit number at a time and is keyed by that number
// alone: reopening the unit on another file does not invalidate it. The
// search then goes on with the first file's index records and reads the
// message from the file now open at the kept offset and length; the
// unpacker's status tells the caller what it found there. A negative skip
// count, a search on another unit or a failed index-file load rebuild it.
//
// First-record number (mnum): the number of the file's records in front of
// the buffer's first record, stored as -1 - n while the buffer holds only a
// part of the index and more records follow it.
#include <algorithm>
#include <array>

#include "index.h"
#include "search.h"

namespace {

constexpr int32_t kIndexBytes = 262144;
constexpr int32_t kFirstWindow = 32000;
constexpr int32_t kNextWindow = 4000;

struct IndexCache {
  std::array<uint8_t, kIndexBytes> buf{};
  int32_t nlen = 0;  // record length
  int32_t nnum = 0;  // records in the buffer
  int32_t mnum = 0;  // first-record number
  int32_t unit = 0;  // 0: none
};

IndexCache& cache() {
  static IndexCache c;
  return c;
}

}  // namespace

void gribget(int32_t lugb, int32_t lugi, int32_t jf, int32_t j, grib200_cref jpds,
             grib200_cref jgds, int32_t& kf, int32_t& k, grib200_ref kpds, grib200_ref kgds,
             std::span<uint8_t> lb, std::span<float> f, int32_t& iret) {
  IndexCache& c = cache();
  const int32_t lux = lugi > 0 ? lugi : lugb;
  int32_t jj = j;
  if (j < 0 || lux != c.unit) {
    c.unit = lux;
    jj = std::min(j, -1 - j);  // 0 or -1: from the first record; n or -1 - n: past n
  }
  gribgetm(lugb, lugi, jf, jj, jpds, jgds, kIndexBytes, c.buf, c.nlen, c.nnum, c.mnum, kf, k,
           kpds, kgds, lb, f, iret);
  if (iret == 96) c.unit = 0;
}

void gribgetm(int32_t lugb, int32_t lugi, int32_t jf, int32_t j, grib200_cref jpds,
              grib200_cref jgds, int32_t mbuf, std::span<uint8_t> cbuf, int32_t& nlen,
              int32_t& nnum, int32_t& mnum, int32_t& kf, int32_t& k, grib200_ref kpds,
              grib200_ref kgds, std::span<uint8_t> lb, std::span<float> f, int32_t& iret) {
  // The caller's arrays bound what any message may write.
  int64_t cap = std::max(0, jf);
  cap = std::min<int64_t>({cap, static_cast<int64_t>(lb.size()), static_cast<int64_t>(f.size())});
  mbuf = static_cast<int32_t>(std::clamp<int64_t>(mbuf, 0, static_cast<int64_t>(cbuf.size())));

  grib200 jpdsx;
  jpdsx.fill(-1);
  grib200 kpdsx{};
  int32_t kr = 0, lskip = 0, lgrib = 0;
  int32_t irgi = 0;  // load status
  int32_t irgs = 1;  // search status: 0 found
  bool load = false;

  if (j < 0) {
    mnum = -1 - j;
    load = true;
  } else {
    const bool partial = mnum < 0;
    if (partial) mnum = -1 - mnum;
    const int64_t r = int64_t{j} - mnum;
    if (r < 0 || (partial && r >= nnum)) {
      mnum = j;
      load = true;
    } else {
      gribsrch(cbuf, nlen, nnum, static_cast<int32_t>(r), jpds, jgds, jpdsx, kr, kpds, kgds,
               kpdsx, lskip, lgrib, irgs);
      if (irgs == 0) {
        k = mnum + kr;
        if (partial) mnum = -1 - mnum;
      } else if (partial) {
        mnum += nnum;
        load = true;
      }
    }
  }

  while (load && irgs != 0) {
    if (lugi > 0)
      ixload(lugi, mnum, mbuf, cbuf, nlen, nnum, irgi);
    else
      ixscan(lugb, kFirstWindow, kNextWindow, mnum, mbuf, cbuf, nlen, nnum, irgi);
    if (irgi >= 2) break;
    if (irgi == 1 && nnum <= 0) {
      irgi = 2;  // a buffer that cannot take one record would never get past it
      break;
    }
    gribsrch(cbuf, nlen, nnum, 0, jpds, jgds, jpdsx, kr, kpds, kgds, kpdsx, lskip, lgrib, irgs);
    if (irgs == 0) k = mnum + kr;
    if (irgi == 1) {
      if (irgs == 0)
        mnum = -1 - mnum;
      else
        mnum += nnum;
    } else {
      load = false;
    }
  }

  if (irgi >= 2) {
    iret = 96;
  } else if (irgs != 0) {
    iret = 99;
  } else if (lengds(kgds) > cap) {
    iret = 98;
  } else {
    const auto n = static_cast<size_t>(cap);
    gribread(lugb, lskip, lgrib, kf, kpds, kgds, kpdsx, lb.first(n), f.first(n), iret);
  }
}

int32_t lengds(grib200_cref kgds) {
  int64_t n;
  switch (at(kgds, 1)) {
    case 202:
      n = int64_t{at(kgds, 7)} * at(kgds, 8);
      break;
    case 201:
      n = int64_t{at(kgds, 7)} * at(kgds, 8) - at(kgds, 8) / 2;
      break;
    default:
      if (at(kgds, 19) != 0 || at(kgds, 20) == 255)
        n = int64_t{at(kgds, 2)} * at(kgds, 3);
      else
        n = at(kgds, 21);
      break;
  }
  // A product beyond 32 bits (65535 x 65535) stays beyond every capacity.
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}
