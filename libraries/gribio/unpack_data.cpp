// Data step of the unpacker: the binary data section (BDS) into fld, the
// second-order (row-by-row) unpacking and the restore of fields sent as
// second-order spatial differences.
//
// BDS, octets counted from its first:
//   1-3   length            4     flags (high nibble: 8 spherical, 4 second
//                                  order, 2 integer, 1 extra flags) | padding bits
//   5-6   E, binary scale (16-bit sign-magnitude)
//   7-10  R, reference value (IBM float)
//   11    nb, bits per packed (or first-order) value
//   12..  simple packing: the packed values, nb bits each
//   12-15 spherical: first coefficient (IBM float); packed values from 16
// Second-order (flags 4 and 1):
//   12-13 N1 (octet of the first-order values)   14 extended flags
//         (32 secondary bit map, 64 not handled)  15-16 N2 (octet of the
//         second-order values)  17-18 P1 (groups)  19-20 P2  21 unused
//   22..21+P1 group widths, one octet each; then, with the flag 32, the
//   secondary bit map (one bit per point with value, 1 = a group begins).
//
// Every value is ((X as a 32-bit real) * 2^E + R) * (1 / 10^D), each operation
// rounded by itself; the powers are formed by repeated squaring in 32-bit
// reals. The packed values are read straight from the message (no copy, no
// scratch array): every width has its own instantiation, and runs of 64
// points go through fixed-length loops that the compiler makes vector code.
// Lane by lane these are the same operations in the same order, so every
// value equals what a field-by-field read would give.
//
// Untrusted bytes: every count the section gives (packed values, groups,
// widths, bit map bits, row lists) is checked against the section before
// fld is written, so a refused message leaves fld as the caller had it.
// Second-order packing is walked twice for this: once to check, once to
// write.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "bits.h"
#include "unpack.h"

// The simple-packing loop is compiled twice on x86-64: as built, and for
// AVX2 (eight lanes instead of four), chosen when the processor has it. The
// wider code does the same IEEE operations in the same order on every value
// (no fused multiply-add: AVX2 alone does not enable it, and contraction is
// off), so both give the same bits; the helpers the loop calls are inlined
// into each copy.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__AVX2__)
#define OZV_AVX2_COPY 1
#endif
#if defined(__GNUC__) || defined(__clang__)
#define OZV_INLINE [[gnu::always_inline]] inline
#else
#define OZV_INLINE inline
#endif

namespace {

// x raised to the integer power n: repeated squaring, every product a 32-bit
// real; a negative power raises 1/x.
float powi(float x, int32_t n) {
  float pow = 1.0f;
  if (n == 0) return pow;
  uint32_t u;
  if (n < 0) {
    u = 0u - static_cast<uint32_t>(n);
    x = pow / x;
  } else {
    u = static_cast<uint32_t>(n);
  }
  for (;;) {
    if (u & 1u) pow *= x;
    u >>= 1;
    if (u == 0) break;
    x *= x;
  }
  return pow;
}


int32_t sign_magnitude16(int32_t v) { return (v & 0x8000) ? -(v & 0x7FFF) : (v & 0x7FFF); }

OZV_INLINE uint64_t load_be64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// Field of nb (1..32) bits at bit position pos of p[0..len): the caller has
// checked that the field lies inside.
OZV_INLINE uint32_t field(const uint8_t* p, size_t len, uint64_t pos, int nb) {
  size_t b = static_cast<size_t>(pos >> 3);
  unsigned sh = static_cast<unsigned>(pos & 7);
  uint64_t w;
  if (b + 8 <= len) {
    w = load_be64(p + b);
  } else {
    w = 0;
    for (size_t i = 0; i < 8; ++i) w = (w << 8) | (b + i < len ? p[b + i] : 0u);
  }
  return static_cast<uint32_t>((w << sh) >> (64 - nb));
}

// The packed values of a simple or spherical field, X_k for k from 0; NB is
// the width when known at compile time (0: any width, in nb).
struct Packed {
  const uint8_t* p;
  size_t len;
  int nb;
};

template <int NB>
OZV_INLINE uint32_t packed_at(const Packed& x, int64_t k) {
  const uint8_t* p = x.p;
  if constexpr (NB == 8) {
    return p[k];
  } else if constexpr (NB == 16) {
    return (uint32_t{p[2 * k]} << 8) | p[2 * k + 1];
  } else if constexpr (NB == 24) {
    return (uint32_t{p[3 * k]} << 16) | (uint32_t{p[3 * k + 1]} << 8) | p[3 * k + 2];
  } else if constexpr (NB == 32) {
    return (uint32_t{p[4 * k]} << 24) | (uint32_t{p[4 * k + 1]} << 16) |
           (uint32_t{p[4 * k + 2]} << 8) | p[4 * k + 3];
  } else {
    const int nb = NB ? NB : x.nb;
    return field(p, x.len, static_cast<uint64_t>(k) * static_cast<uint64_t>(nb), nb);
  }
}

// A 32-bit field arrives as a signed integer (its first bit the sign), as the
// bit-field reader delivers it.
OZV_INLINE float scaled(uint32_t x, float p2, float r, float s) {
  return (static_cast<float>(static_cast<int32_t>(x)) * p2 + r) * s;
}

constexpr int kBlock = 64;

// Packed values k .. k + kBlock - 1 as integers. Away from the end of the
// data the fields are read 8 bytes at a time without a bounds test; when k
// is a multiple of 8 every run of 8 values starts on a byte, so the shifts of
// a width known at compile time are constants.
template <int NB>
OZV_INLINE void packed_block(const Packed& x, int64_t k, int32_t* xs) {
  if constexpr (NB != 8 && NB != 16) {
    const uint64_t nb = NB ? static_cast<uint64_t>(NB) : static_cast<uint64_t>(x.nb);
    const uint64_t end_byte = ((static_cast<uint64_t>(k) + kBlock) * nb + 7) / 8;
    if (end_byte + 8 <= x.len) {
      if constexpr (NB != 0) {
        if ((k & 7) == 0) {
          const uint8_t* q = x.p + static_cast<uint64_t>(k) / 8 * NB;
          for (int g = 0; g < kBlock / 8; ++g, q += NB) {
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j) {
              const uint64_t w = load_be64(q + (j * NB) / 8);
              xs[8 * g + j] = static_cast<int32_t>(
                  static_cast<uint32_t>((w << ((j * NB) % 8)) >> (64 - NB)));
            }
          }
          return;
        }
      }
      const unsigned down = 64 - static_cast<unsigned>(nb);
      for (int j = 0; j < kBlock; ++j) {
        const uint64_t pos = (static_cast<uint64_t>(k) + j) * nb;
        const uint64_t w = load_be64(x.p + (pos >> 3));
        xs[j] = static_cast<int32_t>(static_cast<uint32_t>((w << (pos & 7)) >> down));
      }
      return;
    }
  }
  for (int j = 0; j < kBlock; ++j) xs[j] = static_cast<int32_t>(packed_at<NB>(x, k + j));
}

OZV_INLINE void scale_block(const int32_t* xs, float* __restrict out, float p2, float r, float s) {
  for (int j = 0; j < kBlock; ++j) out[j] = (static_cast<float>(xs[j]) * p2 + r) * s;
}

// Packed values k .. k + kBlock - 1 scaled into out. Widths 8 and 16 go
// straight from the message to fld (one pass, no integers in between); the
// others through packed_block.
template <int NB>
OZV_INLINE void dense_block(const Packed& x, int64_t k, float* __restrict out, float p2, float r,
                            float s) {
  if constexpr (NB == 8) {
    const uint8_t* q = x.p + k;
    for (int j = 0; j < kBlock; ++j) out[j] = (static_cast<float>(int32_t{q[j]}) * p2 + r) * s;
  } else if constexpr (NB == 16) {
    const uint8_t* q = x.p + 2 * k;
    for (int j = 0; j < kBlock; ++j) {
      uint16_t v;
      std::memcpy(&v, q + 2 * j, 2);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
      out[j] = (static_cast<float>(int32_t{v}) * p2 + r) * s;
    }
  } else {
    int32_t xs[kBlock];
    packed_block<NB>(x, k, xs);
    scale_block(xs, out, p2, r, s);
  }
}

// True when all kBlock bytes at b are 1.
OZV_INLINE bool all_ones(const uint8_t* b) {
  uint64_t diff = 0;
  for (int j = 0; j < kBlock; j += 8) {
    uint64_t w;
    std::memcpy(&w, b + j, 8);
    diff |= w ^ 0x0101010101010101u;
  }
  return diff == 0;
}

// Simple packing over points 0..n-1; ones = points whose bit map byte is 1,
// or -1 when not counted (then count >= n, so every point has a packed
// value to read); count = the number of packed values. The points go in
// blocks of fixed length, which the compiler turns into vector code: lane by
// lane the same operations, so the same values. A block of the bit map that
// is all ones or all zeros takes the short road.
template <int NB>
OZV_INLINE void simple_body(const Packed& x, const uint8_t* __restrict lb, float* __restrict fld,
                            int32_t n, int64_t ones, int64_t count, float p2, float r, float s) {
  if (n <= 0) return;
  if (ones == 0) {
    for (int32_t i = 0; i < n; ++i) fld[i] = 0.0f;
    return;
  }
  const bool dense = ones == n;
  const bool counted = ones > 0;
  const int64_t last = count - 1;
  int64_t k = 0;
  int32_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    float* out = fld + i;
    const uint8_t* b = lb + i;
    uint32_t c = kBlock;
    if (!dense && (counted || !all_ones(b))) {
      c = 0;
      for (int j = 0; j < kBlock; ++j) c += b[j] == 1;
    }
    if (c == kBlock) {
      dense_block<NB>(x, k, out, p2, r, s);
      k += kBlock;
    } else if (c == 0) {
      for (int j = 0; j < kBlock; ++j) out[j] = 0.0f;
    } else {
      // Without branches on the bit map: a point without value computes from
      // the current packed value (never past the last) and keeps 0.0.
      for (int j = 0; j < kBlock; ++j) {
        const bool on = b[j] == 1;
        const float v = scaled(packed_at<NB>(x, k < last ? k : last), p2, r, s);
        out[j] = on ? v : 0.0f;
        k += on;
      }
    }
  }
  // the points after the last whole block, likewise
  for (; i < n; ++i) {
    const bool on = lb[i] == 1;
    const float v = scaled(packed_at<NB>(x, k < last ? k : last), p2, r, s);
    fld[i] = on ? v : 0.0f;
    k += on;
  }
}

template <int NB>
void simple_loop(const Packed& x, const uint8_t* lb, float* fld, int32_t n, int64_t ones,
                 int64_t count, float p2, float r, float s) {
  simple_body<NB>(x, lb, fld, n, ones, count, p2, r, s);
}

// One instantiation per width, so that every width reads with constants.
using SimpleLoop = void (*)(const Packed&, const uint8_t*, float*, int32_t, int64_t, int64_t,
                            float, float, float);
template <int... W>
constexpr std::array<SimpleLoop, sizeof...(W)> simple_loops(std::integer_sequence<int, W...>) {
  return {&simple_loop<W>...};
}
constexpr auto kSimple = simple_loops(std::make_integer_sequence<int, 33>{});

#ifdef OZV_AVX2_COPY
template <int NB>
__attribute__((target("avx2"))) void simple_loop_avx2(const Packed& x, const uint8_t* lb,
                                                      float* fld, int32_t n, int64_t ones,
                                                      int64_t count, float p2, float r, float s) {
  simple_body<NB>(x, lb, fld, n, ones, count, p2, r, s);
}
template <int... W>
constexpr std::array<SimpleLoop, sizeof...(W)> simple_loops_avx2(std::integer_sequence<int, W...>) {
  return {&simple_loop_avx2<W>...};
}
constexpr auto kSimpleAvx2 = simple_loops_avx2(std::make_integer_sequence<int, 33>{});
#endif

// The loop for width nb (0..32) on this processor.
SimpleLoop simple_for(int32_t nb) {
#ifdef OZV_AVX2_COPY
  static const bool avx2 = [] {
    __builtin_cpu_init();  // harmless when already done; needed before constructors ran
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (avx2) return kSimpleAvx2[static_cast<size_t>(nb)];
#endif
  return kSimple[static_cast<size_t>(nb)];
}

template <int NB>
void spherical_loop(const Packed& x, float* __restrict fld, int64_t k, float p2, float r) {
  for (int64_t i = 0; i < k; ++i)
    fld[i] = static_cast<float>(static_cast<int32_t>(packed_at<NB>(x, i))) * p2 + r;
}

// Points whose bit map byte is 1: runs of 16 bytes counted in 16 byte-wide
// counters (vector code), emptied before they can overflow.
int64_t count_ones(const uint8_t* lb, int32_t n) {
  int64_t ones = 0;
  int64_t i = 0;
  while (i + 16 <= n) {
    const int64_t runs = std::min<int64_t>((n - i) / 16, 255);
    uint8_t acc[16] = {};
    for (int64_t r = 0; r < runs; ++r) {
      const uint8_t* b = lb + i + 16 * r;
      for (int j = 0; j < 16; ++j) acc[j] = static_cast<uint8_t>(acc[j] + (b[j] == 1));
    }
    for (int j = 0; j < 16; ++j) ones += acc[j];
    i += 16 * runs;
  }
  for (; i < n; ++i) ones += lb[i] == 1;
  return ones;
}

// Octant grids: the shared row is sent as one point; the others take its value.
void widen_octant(int32_t grid, std::span<float> fld, int32_t n) {
  int32_t a = 0;
  bool last = false;
  switch (grid) {
    case 21: case 22: a = 36; last = true; break;
    case 25: a = 71; last = true; break;
    case 61: case 62: a = 90; last = true; break;
    case 23: case 24: a = 36; break;
    case 26: a = 71; break;
    case 63: case 64: a = 90; break;
    default: return;
  }
  // A field too short to hold the shared row widens only what it holds.
  if (last) {
    if (n - a < 1) return;
    float v = fld[n - a - 1];
    for (int32_t i = n - a; i < n; ++i) fld[i] = v;
  } else {
    if (n < 1) return;
    int32_t top = std::min(a + 1, n);
    for (int32_t i = 1; i < top; ++i) fld[i] = fld[0];
  }
}

// ---- second-order packing ----------------------------------------------------

// Source of the bits that start a group: the secondary bit map of the
// message, or the row-start map (one bit per grid point, 1 at each row's first
// point) generated as it is read instead of being stored.
struct StartMap {
  enum Kind { kSecondary, kRegular, kQuasi, kNone } kind = kNone;
  // secondary bit map
  const uint8_t* sp = nullptr;
  uint64_t spos = 0;
  // row-start map
  int64_t bits = 0;      // bits in the map
  int64_t row_len = 0;   // regular rows
  const uint8_t* rows = nullptr;  // quasi-regular: 16-bit counts, one per row
  int64_t nrows = 0;
  // reading state
  int64_t read = 0;      // bits read so far
  int64_t left = 0;      // row-start map: points left in the current row
  int64_t row = 0;       // quasi-regular: next row to start

  // Next bit; false in *ok when the map holds no more bits.
  int next(bool* ok) {
    switch (kind) {
      case kSecondary: {
        uint64_t p = spos + static_cast<uint64_t>(read++);
        return (sp[p >> 3] >> (7 - (p & 7))) & 1;
      }
      case kRegular:
        if (read >= bits) { *ok = false; return 0; }
        ++read;
        if (left == 0) { left = row_len - 1; return 1; }
        --left;
        return 0;
      case kQuasi:
        if (read >= bits) { *ok = false; return 0; }
        ++read;
        if (left > 0) { --left; return 0; }
        // rows of 0 points start no group and take no bit
        for (;;) {
          int64_t m = (int64_t{rows[2 * row]} << 8) | rows[2 * row + 1];
          ++row;
          if (m > 0) { left = m - 1; return 1; }
        }
      case kNone:
        break;
    }
    *ok = false;
    return 0;
  }
};

constexpr int64_t kRowStartMapPoints = 8000000;

struct SecondOrder {
  const uint8_t* m;    // whole message
  size_t mlen;
  int64_t bds_end;     // bit position after the BDS
  int64_t width_pos;   // group widths (8 bits each)
  int64_t first_pos;   // first-order values (nb bits each)
  int64_t second_pos;  // second-order values
  int32_t nb, p1;
};

// One walk over the points. Checking: validates every read against the
// section and returns false on the first fault, writing nothing. Decoding:
// the same walk on a message already checked, writing fld.
template <bool kDecode>
bool second_order_walk(const SecondOrder& so, StartMap map, std::span<const uint8_t> lb,
                       std::span<float> fld, int32_t n, float p2, float r, float s) {
  int64_t groups = 0;
  int64_t fpos = so.first_pos, wpos = so.width_pos, spos = so.second_pos;
  uint32_t f = 0;
  int32_t w = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (lb[i] != 1) {
      if constexpr (kDecode) fld[i] = 0.0f;
      continue;
    }
    bool ok = true;
    int bit = map.next(&ok);
    if constexpr (!kDecode) {
      if (!ok) return false;                   // more points with value than map bits
      if (groups == 0 && bit == 0) return false;  // first point starts no group
    }
    if (bit) {
      if constexpr (!kDecode) {
        if (groups >= so.p1) return false;     // more groups than P1
        if (wpos + 8 > so.bds_end || fpos + so.nb > so.bds_end) return false;
      }
      f = so.nb ? field(so.m, so.mlen, static_cast<uint64_t>(fpos), so.nb) : 0u;
      w = static_cast<int32_t>(field(so.m, so.mlen, static_cast<uint64_t>(wpos), 8));
      fpos += so.nb;
      wpos += 8;
      ++groups;
      if constexpr (!kDecode) {
        if (w > 32) return false;
      }
    }
    if constexpr (kDecode) {
      uint32_t sv = w ? field(so.m, so.mlen, static_cast<uint64_t>(spos), w) : 0u;
      fld[i] = scaled(f + sv, p2, r, s);  // F + S in 32-bit integers
    }
    spos += w;
  }
  if constexpr (!kDecode) {
    if (spos > so.bds_end) return false;
  }
  return true;
}

// Second-order unpacking with its status: 0, or 11 when the section cannot
// be unpacked within its own bounds (fld untouched).
void unpk6_status(std::span<float> fld, bytes_view msg, std::span<const uint8_t> lbmap, float r,
                  grib200_ref ksec, grib200_ref kpds, grib200_ref kgds, int32_t& iret) {
  const int64_t bds = int64_t{at(ksec, 9)} +
                      8 * (int64_t{at(ksec, 2)} + at(ksec, 3) + at(ksec, 4) + at(ksec, 5));
  const int64_t bds_len = at(ksec, 6);
  const int64_t bds_end = bds + 8 * bds_len;
  const int32_t n = at(ksec, 10);
  if (bds < 0 || bds_len < 21 || bds_end > static_cast<int64_t>(msg.size()) * 8) {
    iret = 11;
    return;
  }
  if (n > 0 && (static_cast<size_t>(n) > lbmap.size() || static_cast<size_t>(n) > fld.size())) {
    iret = 98;
    return;
  }
  const int32_t e = sign_magnitude16(bits_value(msg, bds + 32, 16));
  const int32_t nb = bits_value(msg, bds + 80, 8);
  const int32_t n1 = bits_value(msg, bds + 88, 16);
  const int32_t ext = bits_value(msg, bds + 104, 8);
  const int32_t n2 = bits_value(msg, bds + 112, 16);
  const int32_t p1 = bits_value(msg, bds + 128, 16);
  if (nb > 32 || n1 < 1 || n2 < 1 || n1 > bds_len + 1 || n2 > bds_len + 1) {
    iret = 11;
    return;
  }
  SecondOrder so{msg.data(), msg.size(), bds_end, bds + 8 * 21, bds + 8 * int64_t{n1 - 1},
                 bds + 8 * int64_t{n2 - 1}, nb, p1};

  StartMap map;
  if (ext & 32) {
    map.kind = StartMap::kSecondary;
    map.sp = msg.data();
    map.spos = static_cast<uint64_t>(bds + 8 * (21 + int64_t{p1}));
    if (static_cast<int64_t>(map.spos) + count_ones(lbmap.data(), n) > bds_end) {
      iret = 11;
      return;
    }
  } else {
    const int64_t ni = at(kgds, 2), nj = at(kgds, 3);
    if (ni == 65535) {
      const int64_t gds = int64_t{at(ksec, 9)} + 8 * (int64_t{at(ksec, 2)} + at(ksec, 3));
      const int64_t gds_end = gds + 8 * int64_t{at(ksec, 4)};
      const int64_t pl = row_list_octet(kgds).value_or(0);
      if (nj > 0 && pl >= 1 && gds + 8 * (pl - 1) + 16 * nj <= gds_end &&
          gds_end <= static_cast<int64_t>(msg.size()) * 8) {
        map.kind = StartMap::kQuasi;
        map.rows = msg.data() + (gds + 8 * (pl - 1)) / 8;
        map.nrows = nj;
        for (int64_t j = 0; j < nj; ++j) map.bits += (int64_t{map.rows[2 * j]} << 8) | map.rows[2 * j + 1];
      }
    } else {
      const bool by_columns = (at(kgds, 11) & 32) != 0;
      const int64_t rows = by_columns ? ni : nj, len = by_columns ? nj : ni;
      if (rows > 0 && len > 0) {
        map.kind = StartMap::kRegular;
        map.row_len = len;
        map.bits = rows * len;
      }
    }
    if (map.bits > kRowStartMapPoints) {
      iret = 11;
      return;
    }
  }

  const float p2 = powi(2.0f, e);
  const float s = 1.0f / powi(10.0f, at(kpds, 22));
  if (!second_order_walk<false>(so, map, lbmap, fld, n, p2, r, s)) {
    iret = 11;
    return;
  }
  second_order_walk<true>(so, map, lbmap, fld, n, p2, r, s);
}

}  // namespace

void unpk6(std::span<float> fld, bytes_view msg, std::span<const uint8_t> lbmap, float r,
           grib200_ref ksec, grib200_ref kpds, grib200_ref kgds) {
  int32_t iret = 0;
  unpk6_status(fld, msg, lbmap, r, ksec, kpds, kgds, iret);
}

void unpk5(bytes_view msg, grib200_ref ksec, grib200_ref kpds, grib200_ref kgds,
           std::span<const uint8_t> lbmap, std::span<float> fld, int32_t& iret) {
  const int64_t bds = int64_t{at(ksec, 9)} +
                      8 * (int64_t{at(ksec, 2)} + at(ksec, 3) + at(ksec, 4) + at(ksec, 5));
  const int64_t bds_len = at(ksec, 6);
  if (bds < 0 || bds_len < 0 || bds + 8 * bds_len > static_cast<int64_t>(msg.size()) * 8) {
    iret = 2;  // the BDS does not lie inside the message
    return;
  }
  if (bds_len < 11) {
    iret = 11;  // not even the head of a data section
    return;
  }
  const int32_t oct4 = bits_value(msg, bds + 24, 8);
  const int32_t flags = oct4 >> 4, pad = oct4 & 15;
  const int32_t e = sign_magnitude16(bits_value(msg, bds + 32, 16));
  const float r = ibm_float(msg, static_cast<int32_t>(bds + 48));
  const int32_t nb = bits_value(msg, bds + 80, 8);
  at(ksec, 14) = flags;
  at(ksec, 15) = pad;
  at(ksec, 19) = e;
  at(ksec, 20) = nb;
  const int32_t ext = (flags & 1) && bds_len >= 14 ? bits_value(msg, bds + 104, 8) : 0;
  const int32_t n = at(ksec, 10);
  const int32_t d = at(kpds, 22);
  const bool fits = n <= 0 || (static_cast<size_t>(n) <= lbmap.size() &&
                               static_cast<size_t>(n) <= fld.size());

  if (nb == 0) {  // constant field, whatever the flags
    if (!fits) { iret = 98; return; }
    const float c = r / powi(10.0f, d);
    for (int32_t i = 0; i < n; ++i) fld[i] = lbmap[i] == 1 ? c : 0.0f;
    return;
  }
  if (nb > 32) { iret = 11; return; }

  const float p2 = powi(2.0f, e);
  if (flags & 8) {  // spherical harmonic coefficients
    if ((flags & 4) || (flags & 1) || bds_len < 15) { iret = 11; return; }
    const int64_t k = std::max<int64_t>(0, (8 * bds_len - pad - 120) / nb);
    if (static_cast<size_t>(k) + 1 > fld.size()) { iret = 98; return; }
    fld[0] = ibm_float(msg, static_cast<int32_t>(bds + 88));
    const Packed x{msg.data() + bds / 8 + 15, static_cast<size_t>(bds_len - 15), nb};
    spherical_loop<0>(x, fld.data() + 1, k, p2, r);
    return;
  }
  if (flags & 4) {  // second-order packing
    if (!(flags & 1) || (ext & 64)) { iret = 11; return; }
    int32_t st = 0;
    unpk6_status(fld, msg, lbmap, r, ksec, kpds, kgds, st);
    if (st != 0) iret = st;
    return;
  }
  if (flags & 1) { iret = 11; return; }

  // simple packing
  if (!fits) { iret = 98; return; }
  const int64_t count = std::max<int64_t>(0, (8 * bds_len - pad - 88) / nb);
  // With a packed value for every point the bit map is read only while
  // unpacking; otherwise its ones are counted first, to refuse a section
  // with fewer packed values than points with value.
  const int64_t ones = count >= n ? -1 : count_ones(lbmap.data(), n);
  if (count < ones) { iret = 11; return; }
  const float s = 1.0f / powi(10.0f, d);
  const Packed x{msg.data() + bds / 8 + 11, static_cast<size_t>(bds_len - 11), nb};
  simple_for(nb)(x, lbmap.data(), fld.data(), n, ones, count, p2, r, s);
  widen_octant(at(kpds, 3), fld, n);
}

void unsord(std::span<float> fld, int32_t n, float first, float firstdiff, int32_t scale2,
            int32_t d, grib200_ref kpds, grib200_ref kgds) {
  if (n <= 0) return;
  if (static_cast<size_t>(n) > fld.size()) n = static_cast<int32_t>(fld.size());
  if (n <= 0) return;
  float* a = fld.data();
  const float big_s = powi(10.0f, d);
  float f;
  if (big_s == 0.0f) {
    for (int32_t i = 0; i < n; ++i) a[i] = 1.0f;
    f = 0.0f;
  } else {
    if (big_s != 1.0f)
      for (int32_t i = 0; i < n; ++i) a[i] = a[i] * big_s;
    f = powi(2.0f, scale2) / big_s;
  }
  a[0] = first;
  if (n >= 2) a[1] = firstdiff;
  for (int32_t i = 2; i < n; ++i) a[i] = a[i] + a[i - 1];
  for (int32_t i = 1; i < n; ++i) a[i] = a[i] + a[i - 1];
  for (int32_t i = 0; i < n; ++i) a[i] = a[i] * f;

  // Alternate rows were sent in the opposite direction. Only whole rows
  // inside the field are turned; a quasi-regular grid has no fixed row length.
  const int64_t ni = at(kgds, 2), nj = at(kgds, 3);
  if ((at(kpds, 4) & 128) && nj >= 2 && ni > 0 && ni != 65535) {
    for (int64_t row = 2; row <= nj && row * ni <= n; row += 2)
      std::reverse(a + (row - 1) * ni, a + row * ni);
  }
}
