// Reading and unpacking the message an index record points at.
//
// The message is read into one work buffer that only grows, so a run of
// retrievals allocates once. The record may come from another file than the
// one now open on the unit (the index cache is kept per unit number), so the
// length is not trusted to size the buffer up front: the message is read in
// pieces that double in size, and a file that ends early costs no more
// memory than the bytes it holds.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "bfio.h"
#include "search.h"
#include "unpack.h"

namespace {

constexpr int64_t kFirstPiece = int64_t{1} << 20;

std::vector<uint8_t>& work() {
  static std::vector<uint8_t> w;
  return w;
}

// True when all len bytes at off arrived. Files are addressed up to byte
// 2^31 - 1: a message may end on that byte, and no piece then starts past it.
bool read_whole(int32_t lu, int64_t off, int64_t len, std::vector<uint8_t>& w) {
  if (off < 0 || len < 0 || off + len > int64_t{INT32_MAX} + 1) return false;
  int64_t got = 0;
  while (got < len) {
    const int64_t piece = std::min(len - got, std::max(got, kFirstPiece));
    if (w.size() < static_cast<size_t>(got + piece)) w.resize(static_cast<size_t>(got + piece));
    int32_t actual = 0;
    bfread(lu, static_cast<int32_t>(off + got), static_cast<int32_t>(piece), actual,
           std::span<uint8_t>(w.data() + got, static_cast<size_t>(piece)));
    if (actual != piece) return false;
    got += piece;
  }
  return true;
}

}  // namespace

void gribread(int32_t lugb, int32_t lskip, int32_t lgrib, int32_t& kf, grib200_ref kpds,
              grib200_ref kgds, grib200_ref kpdsx, std::span<uint8_t> lb, std::span<float> f,
              int32_t& iret) {
  std::vector<uint8_t>& w = work();
  if (!read_whole(lugb, lskip, lgrib, w)) {
    kf = 0;
    iret = 97;
    return;
  }
  const bytes_view msg(w.data(), static_cast<size_t>(lgrib));
  grib200 ksec{};
  gribunpk(msg, kpds, kgds, lb, f, ksec, iret);
  if (iret == 0 && at(kpds, 23) == 2) {
    const int64_t pds = at(ksec, 9) / 8 + 8;
    const int64_t len = std::min<int64_t>(at(ksec, 3), static_cast<int64_t>(msg.size()) - pds);
    if (pds >= 0 && len > 0) {
      pdsext_ensemble(kpdsx, msg.subspan(static_cast<size_t>(pds), static_cast<size_t>(len)));
    }
  }
  kf = iret == 0 ? at(ksec, 10) : 0;
}
