// Big-endian bit fields of a byte string (most significant bit first) and the
// IBM System/360 single-precision float rule.
//
// The readers and writers trust their arguments: every caller checks once, at
// its own boundary, that the fields it asks for lie inside the string
// (bits_fit below). They never touch a byte outside the span they are given.
#pragma once

#include <cstdint>
#include <span>

using bytes_view = std::span<const uint8_t>;

// True when count fields of width bits, starting at pos and width + skip bits
// apart, lie inside s (width 0 still needs the byte at pos).
bool bits_fit(bytes_view s, int64_t pos, int32_t width, int32_t skip = 0, int32_t count = 1);

void bitget(bytes_view s, int32_t& value, int32_t pos, int32_t width);
// bitget as a value, for the unpackers' octet arithmetic.
inline int32_t bits_value(bytes_view s, int64_t pos, int32_t width) {
  int32_t v = 0;
  bitget(s, v, static_cast<int32_t>(pos), width);
  return v;
}
void bitgets(bytes_view s, std::span<int32_t> values, int32_t pos, int32_t width, int32_t skip,
             int32_t count);
void bitput(std::span<uint8_t> s, int32_t value, int32_t pos, int32_t width);
void bitputs(std::span<uint8_t> s, std::span<const int32_t> values, int32_t pos, int32_t width,
             int32_t skip, int32_t count);
int32_t byteval(uint8_t b);
void wordlen(int32_t& n);

// The IBM float whose first bit is at bit position pos of s.
float ibm_float(bytes_view s, int32_t pos);
