// How a fuzz input is read by both targets: octet 1 picks the capacity of
// the caller's arrays, the rest is the byte string handed to the library
// (for the unpacker a message that may start up to 104 octets in, for the
// retrieval the whole content of a GRIB file).
//
//   octet 1 (low 3 bits) -> capacity: 0, 1, 4, 12, 37, 1369, 3969, 16384
//                           (small odd sizes meet the point counts of the
//                           seeds: 4 and 12 points, 3969 = J x K of a T63
//                           spectrum whose BDS holds 4160 coefficients)
//   octet 1 (bits 3-7)   -> free for the targets (key set choice)
//   octets 2..           -> message / file bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzin {

inline int32_t capacity(uint8_t selector) {
  static constexpr int32_t caps[8] = {0, 1, 4, 12, 37, 1369, 3969, 16384};
  return caps[selector & 7];
}

// The bytes after the selector, copied into a buffer of exactly their size so
// that the address sanitizer sees any read one octet past the end.
inline std::vector<uint8_t> body(const uint8_t* data, size_t size) {
  if (size <= 1) return {};
  return std::vector<uint8_t>(data + 1, data + size);
}

}  // namespace fuzzin
