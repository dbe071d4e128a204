// Index records of GRIB messages, built by scanning a GRIB file.
//
// Index record (big-endian, at most 320 bytes, every byte not filled is 0):
//   1-4     offset of the message in the file     5-8    PDS offset (8)
//   9-12    GDS offset in the message (0: none)   13-16  BMS offset (0: none)
//   17-20   BDS offset                            21-24  message length
//   25      edition                               26-53  PDS octets 1-28
//   54-95   GDS octets 1-42                       96-101 BMS octets 1-6
//   102-112 BDS octets 1-11                       113-172 PDS octets 41-100
//   173-184 PDS octets 29-40                      185-320 GDS octets 43-178
// Record length: 112, or 172 + PDS octets beyond 28 (at most 12), or
// 184 + GDS octets beyond 42 (at most 136), whichever is largest. One index
// uses one record length, fixed by the file's first message.
//
// A message whose sections cannot all be read inside it (cut by the end of
// the file, or lengths pointing past its end) gets a record of zeros: its
// message length reads 0, which no search takes for a field. So does a
// message of another edition (the scanner also finds edition 2 messages):
// read with the edition 1 layout its record would describe nothing, yet keys
// could match those bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "bfio.h"
#include "bits.h"
#include "index.h"

namespace {

constexpr int32_t kMaxRecord = 320;

struct MessageReader {
  int32_t lugb;
  int64_t start;   // file offset of the message
  int64_t length;  // its total length

  // n bytes at offset off of the message into dst; `keep` of them (from the
  // first) must lie inside the message, as they go into the record.
  bool read(int64_t off, int32_t n, int64_t keep, uint8_t* dst) const {
    if (off < 0 || off + keep > length || start + off + n > INT32_MAX) return false;
    int32_t got = 0;
    bfread(lugb, static_cast<int32_t>(start + off), n, got, std::span<uint8_t>(dst, static_cast<size_t>(n)));
    return got == n;
  }
};

int32_t be24(const uint8_t* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }

// Builds the record in w; false when a section cannot be read inside the
// message.
bool build(const MessageReader& m, std::array<uint8_t, kMaxRecord>& w, int32_t& lrecact) {
  std::span<uint8_t> rec(w);
  auto put32 = [&](int byte1, int64_t v) { bitput(rec, static_cast<int32_t>(v), (byte1 - 1) * 8, 32); };
  put32(1, m.start);
  put32(21, m.length);

  std::array<uint8_t, 42> head{};
  if (!m.read(0, 36, 8 + 3, head.data()) || head[7] != 1) return false;
  w[24] = head[7];
  put32(5, 8);
  const int32_t lpds = be24(&head[8]);
  const bool has_gds = head[8 + 7] & 128;
  const bool has_bms = head[8 + 7] & 64;
  const int32_t pds_head = std::min(lpds, 28);
  if (8 + pds_head > m.length) return false;
  std::memcpy(&w[25], &head[8], static_cast<size_t>(pds_head));

  if (lpds > 28) {
    int32_t n = std::min(lpds - 28, 12);
    if (!m.read(8 + 28, n, n, &w[172])) return false;
    if (lpds > 40) {
      int32_t n2 = std::min(lpds - 40, 60);
      if (!m.read(8 + 40, n2, n2, &w[112])) return false;
    }
    lrecact = 172 + n;
  }
  int64_t off = 8 + static_cast<int64_t>(lpds);

  if (has_gds) {
    put32(9, off);
    if (!m.read(off, 42, 3, head.data())) return false;
    const int32_t lgds = be24(head.data());
    const int32_t keep = std::min(lgds, 42);
    if (off + keep > m.length) return false;
    std::memcpy(&w[53], head.data(), static_cast<size_t>(keep));
    if (lgds > 42) {
      int32_t n = std::min(lgds - 42, 136);
      if (!m.read(off + 42, n, n, &w[184])) return false;
      lrecact = std::max(lrecact, 184 + n);
    }
    off += lgds;
  }
  if (has_bms) {
    put32(13, off);
    if (!m.read(off, 6, 3, head.data())) return false;
    const int32_t keep = std::min(be24(head.data()), 6);
    if (off + keep > m.length) return false;
    std::memcpy(&w[95], head.data(), static_cast<size_t>(keep));
    off += be24(head.data());
  }
  put32(17, off);
  if (!m.read(off, 11, 3, head.data())) return false;
  const int32_t keep = std::min(be24(head.data()), 11);
  if (off + keep > m.length) return false;
  std::memcpy(&w[101], head.data(), static_cast<size_t>(keep));
  return true;
}

}  // namespace

void ixrec(int32_t lugb, int32_t lskip, int32_t lgrib, int32_t lrec, int32_t nrec, int32_t& lrecact,
           std::span<uint8_t> buf) {
  lrecact = 112;
  std::array<uint8_t, kMaxRecord> w{};
  const bool complete = build({lugb, lskip, lgrib}, w, lrecact);

  const int64_t first = (static_cast<int64_t>(nrec) - 1) * lrec;
  if (lrec <= 0 || nrec < 1 || first + lrec > static_cast<int64_t>(buf.size())) return;
  std::span<uint8_t> slot = buf.subspan(static_cast<size_t>(first), static_cast<size_t>(lrec));
  std::fill(slot.begin(), slot.end(), uint8_t{0});
  if (!complete) return;  // the slot keeps nothing of any other message
  lrecact = std::min(lrecact, lrec);
  std::memcpy(slot.data(), w.data(), static_cast<size_t>(lrecact));
}

void ixscan(int32_t lugb, int32_t msk1, int32_t msk2, int32_t nskip, int32_t mbuf, std::span<uint8_t> buf,
            int32_t& lrec, int32_t& nrec, int32_t& iret) {
  const int64_t capacity = std::min<int64_t>(std::max(mbuf, 0), static_cast<int64_t>(buf.size()));
  ScanPos pos;
  ixscan_first(lugb, msk1, capacity >= kMaxRecord ? buf : std::span<uint8_t>{}, pos, lrec);
  for (int32_t k = 0; k < nskip; ++k) {
    if (pos.lgrib <= 0) break;
    const int64_t from = static_cast<int64_t>(pos.lskip) + pos.lgrib;
    gribseek(lugb, pos.lskip + pos.lgrib, msk2, pos.lskip, pos.lgrib);
    if (pos.lgrib <= 0) note_scan_end(lugb, from, msk2);
  }
  nrec = 0;
  ixscan_more(lugb, msk2, pos, lrec, capacity, buf, nrec, iret);
}

void ixscan_first(int32_t lugb, int32_t msk1, std::span<uint8_t> work, ScanPos& pos, int32_t& lrec) {
  pos = {};
  gribseek(lugb, 0, msk1, pos.lskip, pos.lgrib);
  if (pos.lgrib <= 0) note_scan_end(lugb, 0, msk1);
  // The first message of the file fixes the record length of every load,
  // whatever the number of messages skipped.
  if (pos.lgrib > 0 && work.size() >= static_cast<size_t>(kMaxRecord)) {
    ixrec(lugb, pos.lskip, pos.lgrib, kMaxRecord, 1, lrec, work);
  } else {
    lrec = kMaxRecord;
  }
}

void ixscan_more(int32_t lugb, int32_t msk2, ScanPos& pos, int32_t lrec, int64_t capacity,
                 std::span<uint8_t> buf, int32_t& nrec, int32_t& iret) {
  capacity = std::min<int64_t>(capacity, static_cast<int64_t>(buf.size()));
  iret = 0;
  while (pos.lgrib > 0) {
    if (capacity < static_cast<int64_t>(lrec) * (nrec + 1)) {
      iret = 1;
      return;
    }
    ++nrec;
    int32_t lrecact = 0;
    ixrec(lugb, pos.lskip, pos.lgrib, lrec, nrec, lrecact, buf);
    if (static_cast<int64_t>(pos.lskip) + pos.lgrib > INT32_MAX) {
      pos.lgrib = 0;
      return;
    }
    const int64_t from = static_cast<int64_t>(pos.lskip) + pos.lgrib;
    gribseek(lugb, pos.lskip + pos.lgrib, msk2, pos.lskip, pos.lgrib);
    if (pos.lgrib <= 0) note_scan_end(lugb, from, msk2);
  }
}
