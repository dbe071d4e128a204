// Search of a buffer of index records for the first record whose product
// (and grid, and extension) description matches the keys.
//
// Index record bytes used here (counted from 1; record length nlen, bytes
// beyond it read as 0):
//   1-4 message offset   21-24 message length
//   26-53 PDS octets 1-28     173-184 PDS octets 29-40    113-172 PDS octets 41-100
//   54-95 GDS octets 1-42     185-320 GDS octets 43-178
// The sections are rebuilt from these pieces in zeroed areas and unpacked by
// the section unpackers, which take a bare PDS or GDS. The areas are larger
// than the pieces: octets the record does not hold read as 0, also for a
// length field that claims more than any record can keep.
#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>

#include "bits.h"
#include "search.h"
#include "unpack.h"

namespace {

constexpr size_t kRecordMax = 320;
constexpr size_t kPdsArea = 704;  // 40 octets + the 165 words KPDS holds from entry 36 on
// Room for the 179 row counts kgds holds, also where they follow 254
// vertical coordinates (from octet 254 + 4 x 254 on).
constexpr size_t kGdsArea = 254 + 4 * 254 + 2 * 179;

struct Areas {
  std::array<uint8_t, kRecordMax> rec{};
  std::array<uint8_t, kPdsArea> pds{};
  std::array<uint8_t, kGdsArea> gds{};
  bool ext_added = false;
};

// n (1..4) octets as one big-endian field, as the bit-field reader gives it
// (a 32-bit field with its first bit set arrives negative).
int32_t be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return static_cast<int32_t>(v);
}

// Copies record bytes first..last (from 1, inclusive, cut to nlen) to dst.
void piece(const uint8_t* rec, int32_t nlen, int32_t first, int32_t last, uint8_t* dst) {
  const int32_t top = std::min(last, nlen);
  if (top >= first) std::memcpy(dst, rec + first - 1, static_cast<size_t>(top - first + 1));
}

void unpack_pds(Areas& a, int32_t nlen, grib200_ref kpds) {
  // Octets 1-40 are rewritten for every record; the rest stays zero except
  // after an extension was added (octets 41-100).
  std::memset(a.pds.data(), 0, a.ext_added ? 100 : 40);
  a.ext_added = false;
  piece(a.rec.data(), nlen, 26, 53, a.pds.data());
  piece(a.rec.data(), nlen, 173, 184, a.pds.data() + 28);
  grib200 ksec{};
  at(ksec, 2) = 0;
  at(ksec, 9) = 0;
  at(ksec, 3) = be(a.pds.data(), 3);
  at(kpds, 4) = a.pds[7];
  at(kpds, 18) = 1;
  int32_t st = 0;
  unpk2(a.pds, ksec, kpds, st);
}

int32_t unpack_gds(Areas& a, int32_t nlen, grib200_ref kgds) {
  std::memset(a.gds.data(), 0, 178);  // beyond octet 178 it stays zero
  piece(a.rec.data(), nlen, 54, 95, a.gds.data());
  piece(a.rec.data(), nlen, 185, 320, a.gds.data() + 42);
  grib200 ksec{};
  int32_t st = 0;
  unpk3(a.gds, ksec, kgds, st);
  return st;
}

// Ensemble values (PDS octets 41-45) of the PDS already rebuilt in a.pds;
// kpdsx keeps its entries when the PDS is shorter.
void unpack_ext(Areas& a, int32_t nlen, grib200_ref kpdsx) {
  piece(a.rec.data(), nlen, 113, 172, a.pds.data() + 40);
  a.ext_added = true;
  pdsext_ensemble(kpdsx, a.pds);
}

int64_t mismatch(grib200_cref keys, grib200_cref values, const int* list, int count) {
  int64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    const int n = list[i];
    sum += std::llabs(int64_t{at(keys, n)} - at(values, n));
  }
  return sum;
}

}  // namespace

void gribsrch(std::span<const uint8_t> cbuf, int32_t nlen, int32_t nnum, int32_t n,
              grib200_cref jpds, grib200_cref jgds, grib200_cref jpdsx, int32_t& k,
              grib200_ref kpds, grib200_ref kgds, grib200_ref kpdsx, int32_t& lskip,
              int32_t& lgrib, int32_t& iret) {
  k = n;
  lskip = 0;
  lgrib = 0;
  iret = 1;

  int ipi[23], ipg[22], ipx[5];
  int npi = 0, npg = 0, npx = 0;
  for (int i = 1; i <= 23; ++i)
    if (at(jpds, i) != -1) ipi[npi++] = i;
  if (at(jpds, 3) == 255)
    for (int i = 1; i <= 22; ++i)
      if (at(jgds, i) != -1) ipg[npg++] = i;
  if (at(jpds, 23) == 2)
    for (int i = 1; i <= 5; ++i)
      if (at(jpdsx, i) != -1) ipx[npx++] = i;

  if (n >= nnum || nlen <= 0) return;
  // Only whole records inside the buffer are examined.
  const int64_t whole = static_cast<int64_t>(cbuf.size()) / nlen;
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(nnum, whole));

  static Areas a;
  const size_t take = std::min<size_t>(static_cast<size_t>(nlen), kRecordMax);
  std::fill(a.rec.begin() + static_cast<std::ptrdiff_t>(take), a.rec.end(), 0);
  for (int32_t rec = std::max(n, 0) + 1; rec <= last; ++rec) {
    const uint8_t* r = cbuf.data() + static_cast<size_t>(rec - 1) * static_cast<size_t>(nlen);
    std::memcpy(a.rec.data(), r, take);
    k = rec;
    // A message that could not be indexed has an all-zero record: it describes
    // nothing, so no keys (not even all -1) may match it.
    if (be(a.rec.data() + 20, 4) <= 0) continue;
    int64_t miss = 0;
    if (npi > 0) {
      unpack_pds(a, nlen, kpds);
      miss = mismatch(jpds, kpds, ipi, npi);
    }
    if (npg > 0 && miss == 0) {
      // A grid description refused as inconsistent (2) or too long (3)
      // leaves kgds as the previous record had it; comparing the keys with
      // those values would match or miss on another message's grid.
      const int32_t st = unpack_gds(a, nlen, kgds);
      miss += (st == 2 || st == 3) ? 1 : mismatch(jgds, kgds, ipg, npg);
    }
    if (npx > 0 && miss == 0) {
      if (npi == 0) unpack_pds(a, nlen, kpds);
      unpack_ext(a, nlen, kpdsx);
      miss += mismatch(jpdsx, kpdsx, ipx, npx);
    }
    if (miss != 0) continue;

    lskip = be(a.rec.data(), 4);
    lgrib = be(a.rec.data() + 20, 4);
    if (npi == 0) unpack_pds(a, nlen, kpds);
    if (npg == 0) unpack_gds(a, nlen, kgds);
    if (npx == 0 && at(kpds, 23) == 2) unpack_ext(a, nlen, kpdsx);
    iret = 0;
    return;
  }
}

void gribsrch_kpds(std::span<const uint8_t> record, int32_t nlen, grib200_ref kpds) {
  static Areas a;
  const size_t take = std::min({static_cast<size_t>(std::max(nlen, 0)), kRecordMax, record.size()});
  std::fill(a.rec.begin(), a.rec.end(), 0);
  std::memcpy(a.rec.data(), record.data(), take);
  unpack_pds(a, static_cast<int32_t>(take), kpds);
}
