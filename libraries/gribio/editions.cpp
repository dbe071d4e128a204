// Which GRIB editions a file holds, counted over the messages the index scan
// finds: a search that finds nothing can then tell a file of edition 2
// messages, which the index never matches, from one that lacks a field.
#include <array>
#include <cstdint>

#include "bfio.h"
#include "index.h"

void count_editions(int32_t lugb, int32_t& ned1, int32_t& ned2) {
  ned1 = 0;
  ned2 = 0;
  int32_t lskip = 0, lgrib = 0;
  gribseek(lugb, 0, kScanFirstWindow, lskip, lgrib);
  while (lgrib > 0) {
    std::array<uint8_t, 1> edition{};
    int32_t got = 0;
    bfread(lugb, lskip + 7, 1, got, edition);
    if (got == 1 && edition[0] == 1) ++ned1;
    if (got == 1 && edition[0] == 2) ++ned2;
    if (static_cast<int64_t>(lskip) + lgrib > INT32_MAX) return;
    gribseek(lugb, lskip + lgrib, kScanNextWindow, lskip, lgrib);
  }
}
