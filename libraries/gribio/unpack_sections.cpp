// gribunpk, the driver of the unpacker, and its section steps: unpk1 (locate
// the sections and check their lengths), unpk2 (PDS into KPDS) and unpk3 (GDS
// into kgds).
//
// Message layout (octets from 1 within each section, big-endian):
//   IS   1-4 "GRIB", 5-7 total length N, 8 edition
//   PDS  1-3 length L, 4 table version, 5 centre, 6 process, 7 grid,
//        8 flags (128 GDS, 64 BMS), 9 parameter, 10 level type, 11-12 level,
//        13-17 year of century .. minute, 18 time unit, 19 P1, 20 P2,
//        21 time range, 22-23 number averaged, 24 number missing,
//        25 century, 26 sub-centre, 27-28 D (sign-magnitude), 41- local
//   GDS  1-3 length, 4 NV, 5 PV/PL, 6 data representation type, 7- per type;
//        from octet PV/PL the NV vertical coordinates (4 octets each), then
//        the points per row (2 octets each) of a quasi-regular grid
//   BMS  1-3 length ...   BDS 1-3 length ...   then "7777"
// A 50-octet PDS also carries, for a field of second-order spatial
// differences, the first value (41-44, IBM float), the first difference
// (45-48, IBM float) and the second scale (49-50, sign-magnitude).
//
// Every position is a bit position in the byte string, counted from the
// position of "GRIB" (ksec 9) plus the lengths of the sections before it
// (ksec 2 to 5), so unpk2 and unpk3 also read a bare PDS or GDS. unpk1 checks
// every section against the message once; unpk2 and unpk3 check the fields
// they read against the string they are given, so a bare section that is
// too short is never read past its end.
#include <algorithm>
#include <cstddef>

#include "unpack.h"

namespace {

constexpr int32_t kGrib = 0x47524942;    // "GRIB"
constexpr int32_t kSevens = 0x37373737;  // "7777"

// Longest PDS whose octets 41 on fit KPDS entries 36 to 200 (165 words).
constexpr int32_t kMaxPds = 700;
// Row counts kgds has room for, entries 22 to 200.
constexpr int32_t kMaxRows = 179;


int32_t sign_magnitude24(int32_t v) {
  int32_t m = v & 0x7FFFFF;
  return (v & 0x800000) ? -m : m;
}

int32_t sign_magnitude16(int32_t v) {
  int32_t m = v & 0x7FFF;
  return (v & 0x8000) ? -m : m;
}

// Octets of each type's table in the GDS; 0 for a type the library does not
// handle.
int32_t gds_table_octets(int32_t type) {
  switch (type) {
    case 0:
    case 4:
    case 201:
    case 202:
    case 203:
    case 204:
    case 205:
    case 2:
    case 5: return 32;
    case 1: return 34;
    case 3: return 42;
    case 50: return 14;
    default: return 0;
  }
}

}  // namespace

std::optional<int32_t> row_list_octet(int32_t nv, int32_t pvpl, int32_t ni) {
  if (pvpl == 255) return std::nullopt;
  if (nv == 0 || nv == 255) return pvpl;
  if (ni != 65535) return std::nullopt;
  // A location of 0 places nothing; it stays 0 so that the list is refused.
  return pvpl < 1 ? pvpl : pvpl + 4 * nv;
}

void unpk1(bytes_view msg, grib200_ref ksec, grib200_ref kpds, int32_t& iret) {
  iret = 0;
  int64_t p = -1;
  for (int64_t q = 0; q <= 104 && bits_fit(msg, 8 * q, 32); ++q) {
    if (bits_value(msg, 8 * q, 32) == kGrib) {
      p = q;
      break;
    }
  }
  if (p < 0) {
    iret = 1;
    return;
  }
  at(ksec, 9) = static_cast<int32_t>(8 * p);
  // The whole message must lie in the string: the total length is trusted
  // only once its "7777" has been seen inside it.
  if (!bits_fit(msg, 8 * p, 8, 0, 8)) {
    iret = 2;
    return;
  }
  const int64_t total = bits_value(msg, 8 * p + 32, 24);
  if (total < 12 || p + total > static_cast<int64_t>(msg.size()) ||
      bits_value(msg, 8 * (p + total) - 32, 32) != kSevens) {
    iret = 2;
    return;
  }
  at(ksec, 1) = static_cast<int32_t>(total);
  at(ksec, 2) = 8;
  at(kpds, 18) = bits_value(msg, 8 * p + 56, 8);

  // Each section must end before the "7777", and be long enough for the
  // octets its readers take unconditionally.
  const int64_t end = p + total - 4;
  int64_t o = p + 8;
  auto next_section = [&](int32_t min_octets, int32_t& length) {
    if (o + 3 > end) return false;
    length = bits_value(msg, 8 * o, 24);
    if (length < min_octets || o + length > end) return false;
    o += length;
    return true;
  };
  if (!next_section(28, at(ksec, 3))) {
    iret = 2;
    return;
  }
  at(kpds, 4) = bits_value(msg, 8 * (p + 8) + 56, 8);
  at(ksec, 4) = 0;
  at(ksec, 5) = 0;
  if ((at(kpds, 4) & 128) && !next_section(6, at(ksec, 4))) {
    iret = 2;
    return;
  }
  if ((at(kpds, 4) & 64) && !next_section(6, at(ksec, 5))) {
    iret = 2;
    return;
  }
  if (!next_section(11, at(ksec, 6))) {
    iret = 2;
    return;
  }
  at(ksec, 8) = static_cast<int32_t>(8 * o);
  // The "7777" at the end is already known; the sections must reach it.
  if (o != end) iret = 2;
}

void unpk2(bytes_view msg, grib200_ref ksec, grib200_ref kpds, int32_t& iret) {
  iret = 0;
  const int64_t b = static_cast<int64_t>(at(ksec, 9)) + 8 * static_cast<int64_t>(at(ksec, 2));
  const int32_t len = at(ksec, 3);
  auto octet = [&](int n) { return bits_value(msg, b + 8 * (n - 1), 8); };
  auto octets2 = [&](int n) { return bits_value(msg, b + 8 * (n - 1), 16); };
  auto has = [&](int n) { return bits_fit(msg, b + 8 * (n - 1), 8); };
  if (b < 0 || !has(25)) {
    iret = 2;
    return;
  }
  at(kpds, 19) = octet(4);
  at(kpds, 1) = octet(5);
  at(kpds, 2) = octet(6);
  at(kpds, 3) = octet(7);
  at(kpds, 5) = octet(9);
  at(kpds, 6) = octet(10);
  at(kpds, 7) = octets2(11);
  for (int e = 8; e <= 16; ++e) at(kpds, e) = octet(e + 5);
  if (at(kpds, 16) == 10) {
    at(kpds, 14) = at(kpds, 14) * 256 + at(kpds, 15);
    at(kpds, 15) = 0;
  }
  at(kpds, 17) = octets2(22);
  at(kpds, 20) = octet(24);
  at(kpds, 21) = octet(25);
  at(ksec, 8) = static_cast<int32_t>(b + 8 * 25);
  if (len < 26 || !has(26)) return;
  at(kpds, 23) = octet(26);
  if (len < 28 || !has(28)) return;
  at(kpds, 22) = sign_magnitude16(octets2(27));
  // Octets 30 and 31 are taken whatever L is, from the next section when the
  // PDS is shorter.
  if (has(30)) at(kpds, 24) = octet(30);
  if (has(31)) at(kpds, 25) = octet(31);
  at(ksec, 8) = static_cast<int32_t>(b + 8 * 28);
  if (len > 40) {
    int32_t word = 0;
    wordlen(word);
    int64_t words = (len - 40) / word + ((len - 40) % word != 0 ? 1 : 0);
    words = std::min<int64_t>(words, 200 - 35);
    const int64_t from = b + 8 * 40;
    const int64_t room = (static_cast<int64_t>(msg.size()) * 8 - from) / 32;
    words = std::max<int64_t>(0, std::min(words, room));
    bitgets(msg, kpds.subspan(35), static_cast<int32_t>(from), 32, 0, static_cast<int32_t>(words));
    at(ksec, 8) = static_cast<int32_t>(from + 32 * words);
  }
}

void unpk3(bytes_view msg, grib200_ref ksec, grib200_ref kgds, int32_t& iret) {
  iret = 0;
  const int64_t g =
      static_cast<int64_t>(at(ksec, 9)) + 8 * (static_cast<int64_t>(at(ksec, 2)) + at(ksec, 3));
  if (g < 0 || !bits_fit(msg, g, 8, 0, 6)) {
    iret = 2;
    return;
  }
  auto octs = [&](int n, int count) { return bits_value(msg, g + 8 * (n - 1), 8 * count); };
  auto sm24 = [&](int n) { return sign_magnitude24(octs(n, 3)); };
  const int32_t nv = octs(4, 1);
  const int32_t pv = octs(5, 1);
  const int32_t type = octs(6, 1);
  const int32_t table = gds_table_octets(type);
  if (table == 0) {
    at(kgds, 19) = nv;
    at(kgds, 20) = pv;
    at(kgds, 1) = type;
    iret = 4;
    return;
  }
  // Everything is checked before kgds is touched, so a refused GDS leaves
  // the caller's values.
  if (!bits_fit(msg, g, 8, 0, table)) {
    iret = 2;
    return;
  }
  const std::optional<int32_t> list = row_list_octet(nv, pv, octs(7, 2));
  const bool row_list = list.has_value();
  const int32_t rows = octs(9, 2);
  if (row_list && rows > 0) {
    if (*list < 1 || !bits_fit(msg, g + 8 * int64_t{*list - 1}, 16, 0, rows)) {
      iret = 2;
      return;
    }
    if (rows > kMaxRows) {
      iret = 3;
      return;
    }
  }

  at(kgds, 19) = nv;
  at(kgds, 20) = pv;
  at(kgds, 1) = type;
  if (type == 50) {
    at(kgds, 2) = octs(7, 2);
    at(kgds, 3) = octs(9, 2);
    at(kgds, 4) = octs(11, 2);
    at(kgds, 5) = octs(13, 1);
    at(kgds, 6) = octs(14, 1);
  } else {
    at(kgds, 2) = octs(7, 2);
    at(kgds, 3) = octs(9, 2);
    at(kgds, 4) = sm24(11);
    at(kgds, 5) = sm24(14);
    at(kgds, 6) = octs(17, 1);
    at(kgds, 7) = sm24(18);
    if (type == 1) {
      at(kgds, 8) = sm24(21);
      at(kgds, 9) = sm24(24);
      at(kgds, 10) = octs(27, 1);
      at(kgds, 11) = octs(28, 1);
      at(kgds, 12) = sm24(29);
      at(kgds, 13) = sm24(32);
    } else if (type == 2 || type == 5) {
      at(kgds, 8) = sm24(21);
      at(kgds, 9) = sm24(24);
      at(kgds, 10) = octs(27, 1);
      at(kgds, 11) = octs(28, 1);
      at(kgds, 12) = octs(29, 4);
    } else if (type == 3) {
      // Dx and Dy of a Lambert conformal grid are unsigned.
      at(kgds, 8) = octs(21, 3);
      at(kgds, 9) = octs(24, 3);
      at(kgds, 10) = octs(27, 1);
      at(kgds, 11) = octs(28, 1);
      at(kgds, 12) = sm24(29);
      at(kgds, 13) = sm24(32);
      at(kgds, 14) = sm24(35);
      at(kgds, 15) = sm24(38);
      at(kgds, 16) = octs(41, 2);
    } else {
      at(kgds, 8) = sm24(21);
      at(kgds, 9) = octs(24, 2);
      at(kgds, 10) = octs(26, 2);
      at(kgds, 11) = octs(28, 1);
      at(kgds, 12) = octs(29, 4);
    }
  }
  at(ksec, 8) = static_cast<int32_t>(g + 8 * table);
  if (row_list) {
    int32_t sum = 0;
    if (rows > 0) {
      const int64_t from = g + 8 * int64_t{*list - 1};
      std::span<int32_t> counts = kgds.subspan(21, static_cast<size_t>(rows));
      bitgets(msg, counts, static_cast<int32_t>(from), 16, 0, rows);
      for (int32_t r : counts) sum += r;
      at(ksec, 8) = static_cast<int32_t>(from + 16 * rows);
    }
    at(kgds, 21) = sum;
  }
}

void gribunpk(bytes_view msg, grib200_ref kpds, grib200_ref kgds, std::span<uint8_t> lbmap,
              std::span<float> fld, grib200_ref ksec, int32_t& iret) {
  at(ksec, 10) = 0;
  unpk1(msg, ksec, kpds, iret);
  if (iret != 0) return;
  unpk2(msg, ksec, kpds, iret);
  if (iret != 0) return;
  if (at(ksec, 3) > kMaxPds) {
    iret = 3;
    return;
  }
  if (at(kpds, 4) & 128) {
    // unpk3 sees the message only up to the end of the GDS, so nothing it
    // reads (the points-per-row list included) can come from another section.
    const size_t gds_end = static_cast<size_t>(at(ksec, 9) / 8) +
                           static_cast<size_t>(at(ksec, 2) + at(ksec, 3) + at(ksec, 4));
    unpk3(msg.first(gds_end), ksec, kgds, iret);
    if (iret != 0) return;
  }
  // The capacity is what both arrays can take.
  const size_t capacity = std::min(lbmap.size(), fld.size());
  std::span<uint8_t> lb = lbmap.first(capacity);
  std::span<float> f = fld.first(capacity);
  unpk4(msg, ksec, kpds, kgds, lb, iret);
  if (iret != 0 && iret != 9) return;
  if (at(kpds, 18) != 1) {
    iret = 7;
    return;
  }
  // A grid without points has no field to deliver.
  if (at(ksec, 10) <= 0) {
    iret = 11;
    return;
  }
  unpk5(msg, ksec, kpds, kgds, lb, f, iret);
  // Only a delivered field may be restored: any refusal leaves fld as it was.
  if (iret != 0 && iret != 9) return;
  if (at(ksec, 3) == 50) {
    const int64_t b = static_cast<int64_t>(at(ksec, 9)) + 8 * static_cast<int64_t>(at(ksec, 2));
    const float first = ibm_float(msg, static_cast<int32_t>(b + 8 * 40));
    const float firstdiff = ibm_float(msg, static_cast<int32_t>(b + 8 * 44));
    const int32_t scale2 = sign_magnitude16(bits_value(msg, b + 8 * 48, 16));
    unsord(f, at(ksec, 10), first, firstdiff, scale2, at(kpds, 22), kpds, kgds);
  }
}
