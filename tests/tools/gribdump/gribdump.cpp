// gribdump: decodes every message of a GRIB edition 1 file through gribget,
// the retrieval the converters use, and prints what it delivers, so that the
// library can be compared with an independent decoder. Test support only.
//
// Usage: gribdump [-v VALUES] [-m BITMAP] [-t] FILE
//
// FILE is opened on unit 11 with bfopen; gribget is called with no index
// file and every search key -1, first with the skip count 0, then each time
// with the record number the call before delivered, so that the search goes
// on after that record. The file's index also holds its GRIB edition 2
// messages, which no search matches: a search passes over them to the next
// edition 1 record, and record numbers then skip the edition 2 places. Each
// edition 1 record is thus delivered once, in file order; the walk ends at
// the first status 99 (no record left). One line per record on standard
// output, fields separated by single blanks:
//
//   msg <m> status <s> record <r> points <n> kpds <25 integers> kgds <200 integers>
//
// m counts the lines from 1 (in a file of edition 1 messages only it equals
// r), s is gribget's status, r the record number it set, n the point count it
// delivered (0 unless s is 0), then KPDS entries 1 to 25 and kgds entries 1
// to 200 as gribget left them (all of them: a quasi-regular grid lists its
// points per row from entry 22 on). For every line with n > 0:
//   -v VALUES  appends the n field values to VALUES as little-endian IEEE
//              754 32-bit floats (message after message, nothing between);
//   -m BITMAP  appends the n bit map bytes (1 value present, 0 none) to BITMAP;
//   -t         prints n lines "<bit map byte> <value>" after the line, the
//              value with "%.9g" (enough digits to give back the same float).
// The point order is the message's own scanning order; points without a
// value hold 0.0, as gribget delivers them.
//
// The capacity starts at 2^20 points and grows (up to 2^28) when a message
// is refused with status 98; the message is then asked for again.
// The file layer's lines on opening the file go to standard error.
// Exit status: 0 after the walk, 2 when FILE or an output file cannot be
// opened or written, 64 for a usage error.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bfio.h"
#include "runtime.h"
#include "search.h"

namespace {

constexpr int32_t kUnit = 11;
constexpr int64_t kFirstCapacity = int64_t{1} << 20;
constexpr int64_t kMaxCapacity = int64_t{1} << 28;

int usage() {
  std::fprintf(stderr, "usage: gribdump [-v VALUES] [-m BITMAP] [-t] FILE\n");
  return 64;
}

bool append(std::FILE* out, const void* data, size_t bytes) {
  return out == nullptr || std::fwrite(data, 1, bytes, out) == bytes;
}

}  // namespace

int main(int argc, char** argv) {
  rt::startup();
  std::string values_path, bitmap_path, grib_path;
  bool text = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "-v" || a == "-m") && i + 1 < argc) {
      (a == "-v" ? values_path : bitmap_path) = argv[++i];
    } else if (a == "-t") {
      text = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else if (grib_path.empty()) {
      grib_path = a;
    } else {
      return usage();
    }
  }
  if (grib_path.empty()) return usage();

  // The file layer's progress lines go to standard error, so that standard
  // output holds only the lines below.
  rt::set_out(&std::cerr);
  int32_t iret = 0;
  bfopen(kUnit, grib_path, iret);
  if (iret != 0) {
    std::fprintf(stderr, "gribdump: cannot open %s (status %d)\n", grib_path.c_str(), iret);
    return 2;
  }
  std::FILE* values = nullptr;
  std::FILE* bitmap = nullptr;
  if (!values_path.empty() && !(values = std::fopen(values_path.c_str(), "wb"))) {
    std::fprintf(stderr, "gribdump: cannot create %s: %s\n", values_path.c_str(), std::strerror(errno));
    return 2;
  }
  if (!bitmap_path.empty() && !(bitmap = std::fopen(bitmap_path.c_str(), "wb"))) {
    std::fprintf(stderr, "gribdump: cannot create %s: %s\n", bitmap_path.c_str(), std::strerror(errno));
    return 2;
  }

  grib200 jpds, jgds, kpds{}, kgds{};
  jpds.fill(-1);
  jgds.fill(-1);
  int64_t capacity = kFirstCapacity;
  std::vector<uint8_t> lb(static_cast<size_t>(capacity));
  std::vector<float> fld(static_cast<size_t>(capacity));
  std::vector<uint32_t> le;
  bool ok = true;

  int32_t skip = 0;
  for (int32_t m = 1; ok; ++m) {
    int32_t kf = 0, krec = 0;
    gribget(kUnit, 0, static_cast<int32_t>(capacity), skip, jpds, jgds, kf, krec, kpds, kgds, lb,
            fld, iret);
    if (iret == 98 && capacity < kMaxCapacity) {
      capacity = std::min(kMaxCapacity, std::max<int64_t>(2 * capacity, lengds(kgds)));
      lb.resize(static_cast<size_t>(capacity));
      fld.resize(static_cast<size_t>(capacity));
      --m;
      continue;
    }
    if (iret == 99) break;
    // Every status but 99 sets the record number; the next search begins
    // after it, not after the number of calls made.
    skip = krec;
    std::printf("msg %d status %d record %d points %d kpds", m, iret, krec, iret == 0 ? kf : 0);
    for (int i = 1; i <= 25; ++i) std::printf(" %d", at(kpds, i));
    std::printf(" kgds");
    for (int i = 1; i <= 200; ++i) std::printf(" %d", at(kgds, i));
    std::printf("\n");
    if (iret != 0 || kf <= 0) continue;
    const size_t n = static_cast<size_t>(kf);
    if (values) {
      le.resize(n);
      for (size_t i = 0; i < n; ++i) {
        uint32_t w = std::bit_cast<uint32_t>(fld[i]);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
        le[i] = w;
      }
      ok = append(values, le.data(), n * 4);
    }
    if (ok && bitmap) ok = append(bitmap, lb.data(), n);
    if (text)
      for (size_t i = 0; i < n; ++i) std::printf("%d %.9g\n", lb[i], static_cast<double>(fld[i]));
  }
  if (values && std::fclose(values) != 0) ok = false;
  if (bitmap && std::fclose(bitmap) != 0) ok = false;
  if (std::fflush(stdout) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "gribdump: cannot write the output: %s\n", std::strerror(errno));
    return 2;
  }
  return 0;
}
