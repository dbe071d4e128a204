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
// gribget's index of a scanned GRIB file holds every record of the file: the
// first load takes what the 262144-byte buffer of gribgetm would hold, and a
// search that finds nothing there goes on scanning from the message after
// the last one indexed, growing the index, so a run scans its file once
// whatever the number of messages. The product keys of every record are
// unpacked once, when it is indexed, and kept beside it (one column per
// KPDS entry), so a search compares numbers instead of unpacking each
// record again.
//
// First-record number (mnum, gribgetm only): the number of the file's
// records in front of the buffer's first record, stored as -1 - n while the
// buffer holds only a part of the index and more records follow it.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bfio.h"
#include "bits.h"
#include "index.h"
#include "search.h"
#include "unpack.h"

namespace {

constexpr int32_t kIndexBytes = 262144;
constexpr int kProductKeys = 23;

// Index storage that reads as zero without having been written: calloc
// leaves the pages of a large block unmapped until they are first written,
// so an index sized for many records costs the memory of the records a file
// has, not of the capacity.
class ZeroedBytes {
 public:
  uint8_t* data() { return p_.get(); }
  const uint8_t* data() const { return p_.get(); }
  size_t size() const { return n_; }
  operator std::span<uint8_t>() { return {p_.get(), n_}; }
  // At least n bytes, the first size() kept, the rest zero.
  void grow(size_t n) {
    if (n <= n_) return;
    void* q = std::calloc(n, 1);
    if (!q) throw std::bad_alloc();
    if (n_ > 0) std::memcpy(q, p_.get(), n_);
    p_.reset(static_cast<uint8_t*>(q));
    n_ = n;
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> p_;
  size_t n_ = 0;
};

// The whole index of one scanned GRIB file.
struct ScanIndex {
  ZeroedBytes buf;  // records 1..nnum of nlen bytes
  int32_t nlen = 0;
  int32_t nnum = 0;
  ScanPos pos;        // the next message to index
  bool more = false;  // the scan stopped with a full buffer, not at its end
  // KPDS entries 1..23 of each record as gribsrch unpacks them.
  std::array<std::vector<int32_t>, kProductKeys> keys;
  // Record describes a message (an all-zero record of a message that could
  // not be indexed matches nothing).
  std::vector<uint8_t> valid;
  // The kept keys stand for a search alone when every record's unpacking
  // writes the same KPDS entries (one PDS length class, at least 28 octets):
  // gribsrch leaves in KPDS what the last record compared wrote, over what
  // the records before it wrote.
  int32_t pds_class = -1;
  bool uniform = true;
};

// File index cache of gribget with an index file: gribgetm's buffer.
struct FileIndexCache {
  std::vector<uint8_t> buf;
  int32_t nlen = 0, nnum = 0, mnum = 0;
};

struct IndexCache {
  int32_t unit = 0;  // 0: none
  bool from_file = false;
  ScanIndex scan;
  FileIndexCache file;
};

IndexCache& cache() {
  static IndexCache c;
  return c;
}

// Which KPDS entries the PDS unpacker writes for a PDS of `len` octets:
// below 28 octets entries 22 to 25 depend on it, above 40 the number of
// extension words.
int32_t pds_class(int32_t len) {
  if (len < 28) return 0;
  if (len <= 40) return 1;
  return 2 + std::min((len - 40 + 3) / 4, 165);
}

const uint8_t* record(const ScanIndex& x, int32_t n) {
  return x.buf.data() + static_cast<size_t>(n - 1) * static_cast<size_t>(x.nlen);
}

void keep_keys(ScanIndex& x, int32_t from) {
  for (auto& col : x.keys) col.resize(static_cast<size_t>(x.nnum));
  x.valid.resize(static_cast<size_t>(x.nnum));
  grib200 kpds{};
  for (int32_t n = from + 1; n <= x.nnum; ++n) {
    const uint8_t* r = record(x, n);
    const bytes_view rec(r, static_cast<size_t>(x.nlen));
    const auto i = static_cast<size_t>(n - 1);
    x.valid[i] = bits_value(rec, 8 * 20, 32) > 0;
    if (!x.valid[i]) continue;
    gribsrch_kpds(rec, x.nlen, kpds);
    for (int e = 1; e <= kProductKeys; ++e) x.keys[static_cast<size_t>(e - 1)][i] = at(kpds, e);
    const int32_t c = pds_class(bits_value(rec, 8 * 25, 24));
    if (x.pds_class < 0) x.pds_class = c;
    if (c == 0 || c != x.pds_class) x.uniform = false;
  }
}

// The scan reads the first octets of each section of each message and the
// end of each message: a few dozen bytes here and there, which the file
// layer's read-ahead serves from blocks of 4096 bytes.
struct ReadAhead {
  ReadAhead() { bfreadahead(true); }
  ~ReadAhead() { bfreadahead(false); }
};

void build(ScanIndex& x, int32_t lugb) {
  const ReadAhead ahead;
  x = ScanIndex{};
  x.buf.grow(kIndexBytes);
  ixscan_first(lugb, kScanFirstWindow, x.buf, x.pos, x.nlen);
  int32_t st = 0;
  ixscan_more(lugb, kScanNextWindow, x.pos, x.nlen, kIndexBytes, x.buf, x.nnum, st);
  x.more = st == 1;
  keep_keys(x, 0);
}

// Indexes the next part of the file: as many records again as it holds.
void grow(ScanIndex& x, int32_t lugb) {
  const ReadAhead ahead;
  const int32_t before = x.nnum;
  x.buf.grow(x.buf.size() * 2);
  int32_t st = 0;
  ixscan_more(lugb, kScanNextWindow, x.pos, x.nlen, static_cast<int64_t>(x.buf.size()), x.buf,
              x.nnum, st);
  x.more = st == 1;
  keep_keys(x, before);
}

// gribsrch over records from+1..last of the index.
void search_records(const ScanIndex& x, int32_t from, int32_t last, grib200_cref jpds,
                    grib200_cref jgds, grib200_cref jpdsx, int32_t& k, grib200_ref kpds,
                    grib200_ref kgds, grib200_ref kpdsx, int32_t& lskip, int32_t& lgrib,
                    int32_t& found) {
  gribsrch(std::span<const uint8_t>(x.buf.data(), static_cast<size_t>(last) * x.nlen), x.nlen,
           last, from, jpds, jgds, jpdsx, k, kpds, kgds, kpdsx, lskip, lgrib, found);
}

// gribsrch over records from+1..nnum, with the same results; the kept keys
// find the record when they can, and gribsrch then examines only that one
// (or, without a match, only the last record gribsrch would have compared).
void search_index(const ScanIndex& x, int32_t from, grib200_cref jpds, grib200_cref jgds,
                  grib200_cref jpdsx, int32_t& k, grib200_ref kpds, grib200_ref kgds,
                  grib200_ref kpdsx, int32_t& lskip, int32_t& lgrib, int32_t& found) {
  bool grid_keys = false;
  if (at(jpds, 3) == 255)
    for (int i = 1; i <= 22; ++i) grid_keys = grid_keys || at(jgds, i) != -1;
  if (grid_keys || !x.uniform || from < 0) {
    search_records(x, from, x.nnum, jpds, jgds, jpdsx, k, kpds, kgds, kpdsx, lskip, lgrib, found);
    return;
  }
  std::array<int, kProductKeys> list{};
  int n = 0;
  for (int e = 1; e <= kProductKeys; ++e)
    if (at(jpds, e) != -1) list[static_cast<size_t>(n++)] = e;

  int32_t hit = 0;
  const auto first = static_cast<size_t>(from);
  const auto end = static_cast<size_t>(x.nnum);
  if (n == 0) {
    for (size_t r = first; r < end && hit == 0; ++r)
      if (x.valid[r]) hit = static_cast<int32_t>(r + 1);
  } else {
    const int32_t* lead = x.keys[static_cast<size_t>(list[0] - 1)].data();
    const int32_t want = at(jpds, list[0]);
    for (size_t r = first; r < end && hit == 0; ++r) {
      if (lead[r] != want || !x.valid[r]) continue;
      bool all = true;
      for (int i = 1; i < n && all; ++i) {
        const int e = list[static_cast<size_t>(i)];
        all = x.keys[static_cast<size_t>(e - 1)][r] == at(jpds, e);
      }
      if (all) hit = static_cast<int32_t>(r + 1);
    }
  }
  if (hit > 0) {
    search_records(x, hit - 1, x.nnum, jpds, jgds, jpdsx, k, kpds, kgds, kpdsx, lskip, lgrib,
                   found);
    return;
  }
  int32_t last = x.nnum;
  while (last > from && !x.valid[static_cast<size_t>(last - 1)]) --last;
  k = x.nnum;
  lskip = lgrib = 0;
  found = 1;
  if (last > from) {
    int32_t kr = 0;
    search_records(x, last - 1, last, jpds, jgds, jpdsx, kr, kpds, kgds, kpdsx, lskip, lgrib,
                   found);
  }
}

// Status and delivery of the record found (or not), as gribgetm ends.
void deliver(int32_t lugb, int64_t cap, int32_t irgi, int32_t irgs, int32_t lskip, int32_t lgrib,
             int32_t& kf, grib200_ref kpds, grib200_ref kgds, grib200_ref kpdsx,
             std::span<uint8_t> lb, std::span<float> f, int32_t& iret) {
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

// The caller's arrays bound what any message may write.
int64_t capacity(int32_t jf, std::span<uint8_t> lb, std::span<float> f) {
  const int64_t cap = std::max(0, jf);
  return std::min<int64_t>({cap, static_cast<int64_t>(lb.size()), static_cast<int64_t>(f.size())});
}

}  // namespace

void gribget(int32_t lugb, int32_t lugi, int32_t jf, int32_t j, grib200_cref jpds,
             grib200_cref jgds, int32_t& kf, int32_t& k, grib200_ref kpds, grib200_ref kgds,
             std::span<uint8_t> lb, std::span<float> f, int32_t& iret) {
  IndexCache& c = cache();
  const int32_t lux = lugi > 0 ? lugi : lugb;
  const bool from_file = lugi > 0;
  const bool rebuild = j < 0 || lux != c.unit || from_file != c.from_file;
  int32_t jj = j;
  if (rebuild) {
    c.unit = lux;
    c.from_file = from_file;
    jj = std::min(j, -1 - j);  // 0 or -1: from the first record; n or -1 - n: past n
  }
  if (from_file) {
    FileIndexCache& x = c.file;
    if (x.buf.empty()) x.buf.resize(kIndexBytes);
    gribgetm(lugb, lugi, jf, jj, jpds, jgds, kIndexBytes, x.buf, x.nlen, x.nnum, x.mnum, kf, k,
             kpds, kgds, lb, f, iret);
    if (iret == 96) c.unit = 0;
    return;
  }

  ScanIndex& x = c.scan;
  if (rebuild) build(x, lugb);
  const int32_t skip = jj < 0 ? -1 - jj : jj;  // records passed over
  grib200 jpdsx;
  jpdsx.fill(-1);
  grib200 kpdsx{};
  int32_t kr = 0, lskip = 0, lgrib = 0, irgs = 1;
  int32_t from = skip;
  while (true) {
    if (from < x.nnum) {
      search_index(x, from, jpds, jgds, jpdsx, kr, kpds, kgds, kpdsx, lskip, lgrib, irgs);
      if (irgs == 0) break;
    }
    if (!x.more) break;
    from = std::max(from, x.nnum);
    grow(x, lugb);
  }
  if (irgs == 0) k = kr;
  deliver(lugb, capacity(jf, lb, f), 0, irgs, lskip, lgrib, kf, kpds, kgds, kpdsx, lb, f, iret);
}

void gribgetm(int32_t lugb, int32_t lugi, int32_t jf, int32_t j, grib200_cref jpds,
              grib200_cref jgds, int32_t mbuf, std::span<uint8_t> cbuf, int32_t& nlen,
              int32_t& nnum, int32_t& mnum, int32_t& kf, int32_t& k, grib200_ref kpds,
              grib200_ref kgds, std::span<uint8_t> lb, std::span<float> f, int32_t& iret) {
  const int64_t cap = capacity(jf, lb, f);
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
      ixscan(lugb, kScanFirstWindow, kScanNextWindow, mnum, mbuf, cbuf, nlen, nnum, irgi);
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

  deliver(lugb, cap, irgi, irgs, lskip, lgrib, kf, kpds, kgds, kpdsx, lb, f, iret);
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
      // The total of the points-per-row list, where the GDS has one; with NV
      // 255 the product Ni x Nj stands all the same.
      if (at(kgds, 19) != 255 && row_list_octet(kgds))
        n = at(kgds, 21);
      else
        n = int64_t{at(kgds, 2)} * at(kgds, 3);
      break;
  }
  // A product beyond 32 bits (65535 x 65535) stays beyond every capacity.
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}
