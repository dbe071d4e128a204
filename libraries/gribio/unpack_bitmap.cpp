// The bit map step of the unpacker: unpk4 decides the number of grid points
// (ksec 10) and fills lbmap, from the bit map section when there is one and
// from the predefined grids otherwise; unpk4x unpacks bits into bytes; unpk7
// compares a predefined point count with the grid description.
//
// BMS layout (octets from 1): 1-3 length, 4 unused bits at the end, 5-6
// table reference (0 = the map follows), 7 onward one bit per point, 1 = the
// point has a value.
//
// lbmap's size is the capacity: a count beyond it is refused (status 98)
// before lbmap is touched, and nothing is written past the count.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "grid_tables.h"
#include "unpack.h"

namespace {

constexpr int32_t kCapacity = 98;
constexpr int32_t kBadLength = 2;


// The eight bits of each byte value as eight bytes 0 or 1, first bit first.
constexpr std::array<std::array<uint8_t, 8>, 256> spread_bits() {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < 8; ++k)
      t[static_cast<size_t>(v)][static_cast<size_t>(k)] = (v >> (7 - k)) & 1;
  return t;
}
constexpr auto kSpread = spread_bits();

bool has_gds(grib200_ref kpds) { return (at(kpds, 4) & 128) != 0; }

// Points of the grid as its description gives them. A quasi-regular grid
// (Ni 65535, a points-per-row list read) has the list's total: Ni x Nj is
// not a count there. Kept in 64 bits: 65534 x 65535 overflows 32.
int64_t gds_points(grib200_ref kgds) {
  if (at(kgds, 2) == 65535 && row_list_octet(kgds)) return at(kgds, 21);
  return static_cast<int64_t>(at(kgds, 2)) * at(kgds, 3);
}

// Entries 1 to n of lbmap = 1, when lbmap can take them.
bool all_present(std::span<uint8_t> lbmap, int64_t n, grib200_ref ksec, int32_t& iret) {
  if (n > static_cast<int64_t>(lbmap.size())) {
    at(ksec, 10) = 0;
    iret = kCapacity;
    return false;
  }
  at(ksec, 10) = static_cast<int32_t>(n);
  if (n > 0) std::memset(lbmap.data(), 1, static_cast<size_t>(n));
  return true;
}

void copy_map(std::span<uint8_t> lbmap, int k, grib200_ref ksec, int32_t& iret) {
  std::span<const uint8_t> map = predefined_map(k);
  if (map.size() > lbmap.size()) {
    at(ksec, 10) = 0;
    iret = kCapacity;
    return;
  }
  std::memcpy(lbmap.data(), map.data(), map.size());
}

// The grid description's own count, used when no predefined count applies
// or when the count check failed; the status stays as it was, except that
// grid 211 goes on as if its count had matched.
void gds_fallback(grib200_ref ksec, grib200_ref kpds, grib200_ref kgds, std::span<uint8_t> lbmap,
                  int32_t& iret) {
  if (!all_present(lbmap, gds_points(kgds), ksec, iret)) return;
  if (at(kpds, 3) == 211) iret = 0;
}

// A predefined count: checked against the GDS, then either every point
// present or predefined map k (k 0: all present).
void predefined(int32_t count, int k, grib200_ref ksec, grib200_ref kpds, grib200_ref kgds,
                std::span<uint8_t> lbmap, int32_t& iret) {
  at(ksec, 10) = count;
  unpk7(count, kpds, kgds, iret);
  if (iret != 0) {
    gds_fallback(ksec, kpds, kgds, lbmap, iret);
    return;
  }
  if (k == 0) {
    all_present(lbmap, count, ksec, iret);
  } else {
    copy_map(lbmap, k, ksec, iret);
  }
}

void no_count(bool fallback_possible, int32_t status, grib200_ref ksec, grib200_ref kpds,
              grib200_ref kgds, std::span<uint8_t> lbmap, int32_t& iret) {
  if (fallback_possible) {
    gds_fallback(ksec, kpds, kgds, lbmap, iret);
  } else {
    iret = status;
  }
}

void from_bms(bytes_view msg, grib200_ref ksec, grib200_ref kpds, std::span<uint8_t> lbmap,
              int32_t& iret) {
  const int64_t b = static_cast<int64_t>(at(ksec, 9)) +
                    8 * (static_cast<int64_t>(at(ksec, 2)) + at(ksec, 3) + at(ksec, 4));
  if (b < 0 || !bits_fit(msg, b, 8, 0, 6)) {
    iret = kBadLength;
    return;
  }
  at(ksec, 11) = bits_value(msg, b + 24, 8);
  at(ksec, 12) = bits_value(msg, b + 32, 16);
  if (at(ksec, 12) != 0) {
    iret = 12;
    return;
  }
  const int64_t bits = 8 * static_cast<int64_t>(at(ksec, 5)) - at(ksec, 11) - 48;
  const int64_t map = b + 48;
  if (bits < 0 || bits > INT32_MAX || !bits_fit(msg, map, 1, 0, static_cast<int32_t>(bits))) {
    iret = kBadLength;
    return;
  }
  const int32_t nbits = static_cast<int32_t>(bits);
  const int32_t grid = at(kpds, 3);
  const int32_t added = octant_added(grid);
  auto refuse = [&](int64_t n) {
    if (n <= static_cast<int64_t>(lbmap.size())) return false;
    at(ksec, 10) = 0;
    iret = kCapacity;
    return true;
  };
  if (added > 0) {
    // The shared row is sent as one point: at least that point must be sent.
    if (nbits < 1) {
      iret = kBadLength;
      return;
    }
    const int64_t n = static_cast<int64_t>(nbits) + added;
    if (refuse(n)) return;
    if (octant_shared_first(grid)) {
      unpk4x(1, static_cast<int32_t>(map), msg, lbmap);
      std::memset(lbmap.data() + 1, 0, static_cast<size_t>(added));
      unpk4x(nbits - 1, static_cast<int32_t>(map + 1), msg,
             lbmap.subspan(static_cast<size_t>(added) + 1));
    } else {
      unpk4x(nbits, static_cast<int32_t>(map), msg, lbmap);
      std::memset(lbmap.data() + nbits, 0, static_cast<size_t>(added));
    }
    at(ksec, 10) = static_cast<int32_t>(n);
  } else if (grid == 50) {
    // 33 rows of 36 points; the BMS sends only the points inside the
    // grid's outline: 964 bits.
    if (nbits < 964) {
      iret = kBadLength;
      return;
    }
    if (refuse(1188)) return;
    size_t i = 0;
    int64_t pos = map;
    for (int k = 0; k <= 6; ++k) {
      const int32_t edge = 7 - k;
      const int32_t inner = 22 + 2 * k;
      for (int row = 0; row < 4; ++row) {
        std::memset(lbmap.data() + i, 0, static_cast<size_t>(edge));
        i += static_cast<size_t>(edge);
        unpk4x(inner, static_cast<int32_t>(pos), msg, lbmap.subspan(i));
        i += static_cast<size_t>(inner);
        pos += inner;
        std::memset(lbmap.data() + i, 0, static_cast<size_t>(edge));
        i += static_cast<size_t>(edge);
      }
    }
    for (int row = 0; row < 5; ++row) {
      unpk4x(36, static_cast<int32_t>(pos), msg, lbmap.subspan(i));
      i += 36;
      pos += 36;
    }
    at(ksec, 10) = 1188;
  } else {
    if (refuse(nbits)) return;
    unpk4x(nbits, static_cast<int32_t>(map), msg, lbmap);
    at(ksec, 10) = nbits;
  }
  at(ksec, 8) = static_cast<int32_t>(map + nbits);
}

}  // namespace

void unpk4x(int32_t n, int32_t pos, bytes_view msg, std::span<uint8_t> lbmap) {
  // The callers check the bounds; a request that does not fit stores nothing.
  if (n <= 0 || static_cast<size_t>(n) > lbmap.size() || !bits_fit(msg, pos, 1, 0, n)) return;
  uint8_t* out = lbmap.data();
  int64_t p = pos;
  int32_t i = 0;
  auto bit = [&](int64_t q) {
    return static_cast<uint8_t>((msg[static_cast<size_t>(q >> 3)] >> (7 - (q & 7))) & 1);
  };
  // Single bits up to a byte boundary, then whole bytes eight points at a
  // time, then the tail.
  for (; i < n && (p & 7) != 0; ++i, ++p) out[i] = bit(p);
  for (; i + 8 <= n; i += 8, p += 8) {
    std::memcpy(out + i, kSpread[msg[static_cast<size_t>(p >> 3)]].data(), 8);
  }
  for (; i < n; ++i, ++p) out[i] = bit(p);
}

void unpk7(int32_t& count, grib200_ref kpds, grib200_ref kgds, int32_t& iret) {
  if (!has_gds(kpds) || at(kgds, 2) == 65535) {
    iret = 0;
    return;
  }
  const int64_t n = static_cast<int64_t>(at(kgds, 2)) * at(kgds, 3);
  const int32_t grid = at(kpds, 3);
  const int32_t centre = at(kpds, 1);
  if ((grid >= 21 && grid <= 26) || (grid >= 37 && grid <= 44) || grid == 50 ||
      (grid >= 61 && grid <= 64)) {
    iret = count == n ? 0 : 1;
  } else if (centre == 7 && grid == 83) {
    // Grid 83 is the one grid of the centre-7 table the check does not know.
    iret = 5;
  } else if (centre == 98 && count != n && grid == 2 && n == 10512) {
    count = 10512;
    iret = 0;
  } else {
    iret = count == n ? 0 : 9;
  }
}

void unpk4(bytes_view msg, grib200_ref ksec, grib200_ref kpds, grib200_ref kgds,
           std::span<uint8_t> lbmap, int32_t& iret) {
  if (at(kpds, 4) & 64) {
    from_bms(msg, ksec, kpds, lbmap, iret);
    return;
  }
  iret = 0;
  const int32_t grid = at(kpds, 3);
  const int32_t centre = at(kpds, 1);
  const bool gds = has_gds(kpds);
  if (grid >= 21 && grid <= 26) {
    const int k = grid <= 22 ? 1 : grid <= 24 ? 2 : grid == 25 ? 3 : 4;
    predefined(grid <= 24 ? 1369 : 1368, k, ksec, kpds, kgds, lbmap, iret);
  } else if (grid == 255) {
    // Without a GDS, the dimensions would be whatever the caller's kgds
    // held from an earlier message.
    if (!gds) {
      iret = 10;
      return;
    }
    all_present(lbmap, gds_points(kgds), ksec, iret);
  } else if (grid >= 37 && grid <= 44) {
    predefined(3447, 0, ksec, kpds, kgds, lbmap, iret);
  } else if (centre == 7 && grid == 50) {
    predefined(1188, 5, ksec, kpds, kgds, lbmap, iret);
  } else if (grid >= 61 && grid <= 64) {
    predefined(4186, grid <= 62 ? 6 : 7, ksec, kpds, kgds, lbmap, iret);
  } else if (centre == 7) {
    const int32_t count = centre7_points(grid);
    if (count > 0) {
      predefined(count, 0, ksec, kpds, kgds, lbmap, iret);
    } else {
      no_count(gds, grid == 200 ? 5 : 10, ksec, kpds, kgds, lbmap, iret);
    }
  } else if (centre == 98) {
    if ((grid >= 1 && grid <= 16)) {
      int32_t count = grid >= 13 ? 361 : (grid >= 5 && grid <= 8) ? 1073 : 1369;
      at(ksec, 10) = count;
      unpk7(count, kpds, kgds, iret);
      if (iret != 0) {
        gds_fallback(ksec, kpds, kgds, lbmap, iret);
      } else {
        all_present(lbmap, count, ksec, iret);
      }
    } else {
      no_count(gds, 5, ksec, kpds, kgds, lbmap, iret);
    }
  } else if (centre == 58 && (grid == 220 || grid == 221 || grid == 223)) {
    // No count check for these, even with a GDS.
    all_present(lbmap, grid == 223 ? 10512 : 3969, ksec, iret);
  } else {
    // Centres 34, 54, 74, 58 (other grids) and every other centre.
    no_count(gds, 10, ksec, kpds, kgds, lbmap, iret);
  }
}
