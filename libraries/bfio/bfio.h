// Byte-addressed file access by unit number (1 to 999): a core that opens,
// reads or writes at an offset, and closes under mode bits, and the wrappers
// the rest of the system calls. Status codes only; never stops the process.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum : int32_t {
  BFIO_OPENRO = 1,
  BFIO_OPENWO = 2,
  BFIO_OPENRW = 4,
  BFIO_CLOSEFD = 8,
  BFIO_READAT = 16,
  BFIO_WRITEAT = 32,
  BFIO_ATPOS = 64,
};

// Core call. `data` is the buffer of a read or write (an empty span with
// size 0 stands for "no data buffer"); count must not exceed its size, a
// larger count is refused (-10 with actual count -1) rather than overrun it.
int32_t bfio(int32_t mode, int32_t start, int32_t& newpos, int32_t elsize, int32_t count,
             int32_t& actual, int32_t& fd, std::string_view name, std::span<uint8_t> data);
// Twin of bfio that counts in elements of elsize bytes.
int32_t bfnio(int32_t mode, int32_t start, int32_t& newpos, int32_t elsize, int32_t count,
              int32_t& actual, int32_t& fd, std::string_view name, std::span<uint8_t> data);

void bfopen(int32_t lu, std::string_view name, int32_t& iret);
void bfopenr(int32_t lu, std::string_view name, int32_t& iret);
void bfopenw(int32_t lu, std::string_view name, int32_t& iret);
void bfclose(int32_t lu, int32_t& iret);
void bfread(int32_t lu, int32_t offset, int32_t count, int32_t& actual, std::span<uint8_t> buf);
void bfwrite(int32_t lu, int32_t offset, int32_t count, int32_t& actual, std::span<const uint8_t> buf);
void wryte(int32_t lu, int32_t count, std::span<const uint8_t> buf);
void baseto(int32_t n, int32_t value);

// What a caller that reports on a file needs to name it: the name of the
// file open on unit lu as its open used it (up to the first blank or control
// character; empty when the unit holds no open file), and the file's size in
// bytes now (-1 when the unit holds no open file or the size cannot be had).
std::string_view bfname(int32_t lu);
int64_t bfsize(int32_t lu);

// Read-ahead for a caller that reads many small pieces close together in
// one pass (the message scanner reads a few octets of every section of every
// message): while on, bfread at an offset goes through the read cache as
// with option 1. Turning it on or off empties the cache, so no byte read
// before or after (another file may be opened on the unit) comes from it.
void bfreadahead(bool on);

// Test seam: when set, called with the unit, offset and count of every
// bfread before it reads (nullptr: none), so a test can count what a search
// reads of a file.
using bfread_observer = void (*)(int32_t lu, int32_t offset, int32_t count);
void set_bfread_observer(bfread_observer observer);
