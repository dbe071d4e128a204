// Loading index records from a GRIB index file.
//
// Header, 162 bytes: two lines of 81 bytes. Line 1 holds "GB1IX1" in bytes
// 42-47. Line 2, columns 9-18, 19-28 and 29-38: three integers of ten columns
// (blanks ignored, a blank field reads 0): the byte offset of the first index
// record, the record length and the number of records. The records follow
// one after another from that offset.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bfio.h"
#include "index.h"

namespace {

constexpr int32_t kHeader = 162;

// A ten-column integer field; nullopt when it holds anything but blanks, an
// optional sign and digits, or a number beyond 32 bits.
std::optional<int32_t> int_field(std::string_view f) {
  int64_t value = 0;
  bool negative = false, sign_allowed = true;
  for (char c : f) {
    if (c == ' ') continue;
    if (sign_allowed && (c == '+' || c == '-')) {
      negative = c == '-';
      sign_allowed = false;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    sign_allowed = false;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX + int64_t{1}) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

void ixload(int32_t lugi, int32_t nskip, int32_t mbuf, std::span<uint8_t> buf, int32_t& lrec, int32_t& nrec,
            int32_t& iret) {
  lrec = 0;
  nrec = 0;
  iret = 3;
  std::array<uint8_t, kHeader> head{};
  int32_t got = 0;
  bfread(lugi, 0, kHeader, got, head);
  if (got < kHeader) return;
  std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  if (text.substr(41, 6) != "GB1IX1") return;
  std::string_view line2 = text.substr(81, 81);
  auto first = int_field(line2.substr(8, 10));
  auto length = int_field(line2.substr(18, 10));
  auto count = int_field(line2.substr(28, 10));
  if (!first || !length || !count) return;

  iret = 0;
  lrec = *length;
  const int64_t capacity = std::min<int64_t>(std::max(mbuf, 0), static_cast<int64_t>(buf.size()));
  int64_t n = static_cast<int64_t>(*count) - nskip;
  const int64_t start = *first + static_cast<int64_t>(nskip) * lrec;
  int64_t nbytes = n * lrec;
  if (nbytes > capacity) {
    n = lrec != 0 ? capacity / lrec : 0;
    iret = 1;
    nbytes = n * lrec;
  }
  nrec = static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
  if (nbytes <= 0) return;
  // An offset before the file's start or past what the library can address
  // delivers nothing.
  if (start < 0 || start > INT32_MAX || nbytes > INT32_MAX) {
    iret = 2;
    return;
  }
  bfread(lugi, static_cast<int32_t>(start), static_cast<int32_t>(nbytes), got,
         buf.first(static_cast<size_t>(nbytes)));
  if (got < nbytes) iret = 2;
}
