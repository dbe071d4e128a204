// Big-endian bit fields (most significant bit first) and the IBM System/360
// single-precision float.
//
// A field of width w at bit position p covers bits p .. p+w-1; bit p lies in
// byte p/8, p%8 places below its most significant bit. Values travel in
// 32-bit signed integers: a field wider than 32 bits keeps its low 32 bits,
// and a 32-bit field with its first bit set arrives negative.
//
// IBM float: bit 0 sign, bits 1-7 exponent e (excess 64, base 16), bits 8-31
// mantissa m; value (-1)^s * m * 16^(e-70).
#include "bits.h"

#include <bit>
#include <cstring>

namespace {

// Byte i of s, or 0 when i lies outside s: the trusted callers never ask for
// such a byte, but a slip must not become a read outside the buffer.
inline uint32_t byte_at(bytes_view s, int64_t i) {
  return (i >= 0 && static_cast<uint64_t>(i) < s.size()) ? s[static_cast<size_t>(i)] : 0u;
}

// One field, byte by byte: the reference form every faster path must equal.
int32_t get_bytewise(bytes_view s, int64_t pos, int32_t width) {
  int64_t b = pos >> 3;
  int f = static_cast<int>(pos & 7);
  uint32_t value = byte_at(s, b) & (0xFFu >> f);
  int h = width < 8 - f ? width : 8 - f;
  if (h <= 0) return 0;
  if (f + h < 8) value >>= 8 - f - h;
  int32_t rest = width - h;
  while (rest >= 8) {
    value = (value << 8) | byte_at(s, ++b);
    rest -= 8;
  }
  if (rest > 0) value = (value << rest) | ((byte_at(s, ++b) >> (8 - rest)) & ((1u << rest) - 1));
  return static_cast<int32_t>(value);
}

inline uint64_t load_be64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

}  // namespace

bool bits_fit(bytes_view s, int64_t pos, int32_t width, int32_t skip, int32_t count) {
  if (count <= 0) return true;
  if (pos < 0 || width < 0) return false;
  int64_t stride = static_cast<int64_t>(width) + skip;
  int64_t last = pos + (static_cast<int64_t>(count) - 1) * stride;
  int64_t first = last < pos ? last : pos;
  int64_t top = last < pos ? pos : last;
  if (first < 0) return false;
  int64_t end_bit = top + (width > 0 ? width : 1);  // width 0 still needs the byte at pos
  return end_bit <= static_cast<int64_t>(s.size()) * 8;
}

void bitget(bytes_view s, int32_t& value, int32_t pos, int32_t width) {
  bitgets(s, std::span<int32_t>(&value, 1), pos, width, 0, 1);
}

void bitgets(bytes_view s, std::span<int32_t> values, int32_t pos, int32_t width, int32_t skip,
             int32_t count) {
  if (count <= 0) return;
  size_t n = static_cast<size_t>(count) < values.size() ? static_cast<size_t>(count) : values.size();
  int64_t stride = static_cast<int64_t>(width) + skip;
  int64_t p = pos;
  const uint8_t* base = s.data();
  const int64_t size = static_cast<int64_t>(s.size());

  if (width <= 0) {
    for (size_t i = 0; i < n; ++i) values[i] = 0;
    return;
  }
  if (width > 32) {
    for (size_t i = 0; i < n; ++i, p += stride) values[i] = get_bytewise(s, p, width);
    return;
  }
  size_t i = 0;
  // Whole bytes and half-words on byte boundaries: the common GRIB packings.
  if ((width == 8 || width == 16) && skip == 0 && (p & 7) == 0 && p >= 0) {
    int64_t b = p >> 3;
    int64_t nb = width / 8;
    for (; i < n && b + nb <= size; ++i, b += nb) {
      values[i] = width == 8 ? base[b] : static_cast<int32_t>((uint32_t{base[b]} << 8) | base[b + 1]);
    }
    p = b * 8;
  }
  // Any width up to 32 at any offset fits in one 8-byte big-endian word.
  const uint32_t shift = 64u - static_cast<uint32_t>(width);
  for (; i < n; ++i, p += stride) {
    int64_t b = p >> 3;
    if (p < 0 || b + 8 > size) break;
    uint64_t w = load_be64(base + b) << (p & 7);
    values[i] = static_cast<int32_t>(static_cast<uint32_t>(w >> shift));
  }
  // The last few fields of the string, where a wide load would pass its end.
  for (; i < n; ++i, p += stride) values[i] = get_bytewise(s, p, width);
}

void bitput(std::span<uint8_t> s, int32_t value, int32_t pos, int32_t width) {
  bitputs(s, std::span<const int32_t>(&value, 1), pos, width, 0, 1);
}

namespace {

// Byte i of s takes new bits under mask; bytes outside s are left alone.
inline void merge_at(std::span<uint8_t> s, int64_t i, uint32_t bits, uint32_t mask) {
  if (i < 0 || static_cast<uint64_t>(i) >= s.size()) return;
  uint8_t& t = s[static_cast<size_t>(i)];
  t = static_cast<uint8_t>((t & ~mask) | (bits & mask));
}

}  // namespace

void bitputs(std::span<uint8_t> s, std::span<const int32_t> values, int32_t pos, int32_t width,
             int32_t skip, int32_t count) {
  if (count <= 0 || width <= 0) return;
  size_t n = static_cast<size_t>(count) < values.size() ? static_cast<size_t>(count) : values.size();
  int64_t stride = static_cast<int64_t>(width) + skip;
  int64_t p = pos;
  for (size_t i = 0; i < n; ++i, p += stride) {
    // Work from the field's last bit back to its first; bits above the
    // value's 32 (a width beyond 32) are stored as zeros.
    uint64_t v = static_cast<uint32_t>(values[i]);
    int64_t last = p + width - 1;
    int64_t b = last >> 3;
    int k = static_cast<int>(last & 7);
    int32_t remain = width;
    if (k != 7) {
      int t = k + 1 < width ? k + 1 : width;
      uint32_t mask = ((1u << t) - 1) << (7 - k);
      merge_at(s, b, static_cast<uint32_t>(v << (7 - k)), mask);
      v >>= t;
      remain -= t;
      --b;
    }
    while (remain >= 8) {
      merge_at(s, b, static_cast<uint32_t>(v), 0xFFu);
      v >>= 8;
      remain -= 8;
      --b;
    }
    if (remain > 0) merge_at(s, b, static_cast<uint32_t>(v), (1u << remain) - 1);
  }
}

int32_t byteval(uint8_t b) { return b; }

void wordlen(int32_t& n) { n = 4; }

float ibm_float(bytes_view s, int32_t pos) {
  int32_t sign = 0, e = 0, m = 0;
  bitget(s, sign, pos, 1);
  bitget(s, e, pos + 1, 7);
  bitget(s, m, pos + 8, 24);
  if (m == 0) return 0.0f;
  // 16^(e-70) as a 32-bit real: exact for e 39..101. Below, the power is
  // 2^-128 or smaller, which flush-to-zero arithmetic turns into 0; above,
  // it overflows to infinity. Both are fixed here so that the result does not
  // depend on the floating-point mode of the caller.
  float power;
  if (e <= 38) {
    power = 0.0f;
  } else if (e >= 102) {
    power = std::bit_cast<float>(0x7F800000u);
  } else {
    power = std::bit_cast<float>(static_cast<uint32_t>(127 + 4 * (e - 70)) << 23);
  }
  float value = static_cast<float>(m) * power;
  return sign == 1 ? -value : value;
}
