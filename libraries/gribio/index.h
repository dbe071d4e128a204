// GRIB message scanning, index records and index files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The windows in which gribget's index scan looks for the first message and
// for each next one after the end of the one before.
constexpr int32_t kScanFirstWindow = 32000;
constexpr int32_t kScanNextWindow = 4000;

void gribseek(int32_t lugb, int32_t iseek, int32_t mseek, int32_t& lskip, int32_t& lgrib);
void ixrec(int32_t lugb, int32_t lskip, int32_t lgrib, int32_t lrec, int32_t nrec,
           int32_t& lrecact, std::span<uint8_t> buf);
void ixscan(int32_t lugb, int32_t msk1, int32_t msk2, int32_t nskip, int32_t mbuf,
            std::span<uint8_t> buf, int32_t& lrec, int32_t& nrec, int32_t& iret);
// A scan in steps, as ixscan makes it: ixscan_first finds the first message
// within msk1 bytes and fixes the record length from it (work: room for one
// record of 320 bytes, or empty to take 320); ixscan_more appends the records
// of the message at pos and the ones after it (each within msk2 bytes of the
// end of the one before) to records 1..nrec of buf, up to capacity bytes:
// status 0 when the scan reached its end (pos.lgrib 0), 1 when the buffer
// filled up and pos holds the next message.
struct ScanPos {
  int32_t lskip = 0;  // offset of the next message to index
  int32_t lgrib = 0;  // its length; 0: none
};
void ixscan_first(int32_t lugb, int32_t msk1, std::span<uint8_t> work, ScanPos& pos, int32_t& lrec);
void ixscan_more(int32_t lugb, int32_t msk2, ScanPos& pos, int32_t lrec, int64_t capacity,
                 std::span<uint8_t> buf, int32_t& nrec, int32_t& iret);
void ixload(int32_t lugi, int32_t nskip, int32_t mbuf, std::span<uint8_t> buf, int32_t& lrec,
            int32_t& nrec, int32_t& iret);
// The messages a scan of the file finds (as the index scan does: the first
// within 32000 bytes of the start, each next within 4000 bytes after the end
// of the one before), counted by edition: ned1 of edition 1, ned2 of
// edition 2. Nothing else is read.
void count_editions(int32_t lugb, int32_t& ned1, int32_t& ned2);

// A GRIB file whose index scan ended inside a message: a message header
// ("GRIB", its length, its edition) lies where the scan looked for the next
// message, but the length it claims runs past the end of the file.
struct CutMessage {
  std::string path;    // the name the file was opened on
  int64_t offset = 0;  // where that message begins
  int64_t length = 0;  // the length it claims
  int64_t size = 0;    // the size of the file
};
// The end of a scan of the file on unit lugb that looked for a message from
// offset `from` within `window` bytes and found none: the file is kept as
// cut when a header there claims more bytes than the file has left, and
// forgotten as cut otherwise (the latest scan of a name decides).
void note_scan_end(int32_t lugb, int64_t from, int32_t window);
// Every file scanned in this process whose latest scan ended inside a
// message, in the order they were first found so. Nothing is read.
void cut_messages(std::vector<CutMessage>& cuts);
