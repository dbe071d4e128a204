// Finding the next GRIB message of a file within a window of bytes.
//
// A message begins with "GRIB", its total length (octets 5-7, 24 bits) and
// its edition (octet 8: 1; an edition 2 message, whose length is the low
// half of the 64-bit total length in octets 13-16, is accepted too) and ends
// with "7777". The window is read in 128-byte blocks that overlap by 7 bytes,
// so a message is found when its first 8 bytes lie inside the window.
#include <algorithm>
#include <array>
#include <cstdint>

#include "bfio.h"
#include "bits.h"
#include "index.h"

namespace {

constexpr int32_t kBlock = 128;

bool is_text(const uint8_t* p, const char* text) {
  return p[0] == text[0] && p[1] == text[1] && p[2] == text[2] && p[3] == text[3];
}

// The candidate's total length, or -1 when it cannot be had.
int64_t candidate_length(int32_t lugb, bytes_view block, int32_t i, int64_t at) {
  int32_t len = 0;
  if (block[static_cast<size_t>(i) + 7] == 1) {
    bitget(block, len, (i + 4) * 8, 24);
    return len;
  }
  if (static_cast<size_t>(i) + 16 <= block.size()) {
    bitget(block, len, (i + 12) * 8, 32);
    return static_cast<uint32_t>(len);
  }
  // The length octets lie past this block: take them from the file itself.
  std::array<uint8_t, 4> word{};
  int32_t got = 0;
  if (at + 12 > INT32_MAX) return -1;
  bfread(lugb, static_cast<int32_t>(at + 12), 4, got, word);
  if (got != 4) return -1;
  bitget(word, len, 0, 32);
  return static_cast<uint32_t>(len);
}

bool ends_with_7777(int32_t lugb, int64_t at, int64_t len) {
  int64_t tail = at + len - 4;
  if (len <= 0 || tail < 0 || tail > INT32_MAX - 4) return false;
  std::array<uint8_t, 4> end{};
  int32_t got = 0;
  bfread(lugb, static_cast<int32_t>(tail), 4, got, end);
  return got == 4 && is_text(end.data(), "7777");
}

}  // namespace

void gribseek(int32_t lugb, int32_t iseek, int32_t mseek, int32_t& lskip, int32_t& lgrib) {
  lgrib = 0;
  if (mseek < 8 || iseek < 0) return;
  std::array<uint8_t, kBlock> block{};
  const int64_t window_end = static_cast<int64_t>(iseek) + mseek;
  int64_t ks = iseek;
  int64_t kn = std::min<int64_t>(kBlock, mseek);
  int32_t lread = 0;
  do {
    if (ks > INT32_MAX) return;
    bfread(lugb, static_cast<int32_t>(ks), static_cast<int32_t>(kn), lread, block);
    bytes_view got(block.data(), lread > 0 ? static_cast<size_t>(lread) : 0);
    for (int32_t i = 0; i + 8 <= lread && lgrib == 0; ++i) {
      const uint8_t* p = block.data() + i;
      if (!is_text(p, "GRIB") || (p[7] != 1 && p[7] != 2)) continue;
      int64_t len = candidate_length(lugb, got, i, ks + i);
      if (len <= 0 || len > INT32_MAX) continue;
      if (ends_with_7777(lugb, ks + i, len)) {
        lskip = static_cast<int32_t>(ks + i);
        lgrib = static_cast<int32_t>(len);
      }
    }
    ks += lread - 7;
    kn = std::min<int64_t>(kBlock, window_end - ks);
  } while (lgrib == 0 && lread == kBlock && kn > 7);
}
