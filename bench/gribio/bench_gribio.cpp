// Decode throughput of the GRIB library on one large GRIB1 file, against
// the cost of merely reading the file and (when built with ecCodes) against
// ecCodes' C API decoding the same file in the same run.
//
//   bench_gribio FILE [REPEATS]
//
// Three timed loops, each repeated REPEATS times (default 5; the fastest run
// counts, the file being in the page cache after the first read):
//   read     plain read() of the whole file in 1 MiB pieces
//   gribget  every message through gribget on unit 11: skip -1 rebuilds the
//            index, then each call passes over the records already
//            delivered (search, read, unpack: what a converter pays)
//   keyed    (informative) the converters' pattern: every message looked up
//            by its parameter and level (KPDS 5 and 7) with skip 0, so each
//            search starts at the first record of the kept index
//   bfread   (informative) every message read whole with bfread, no index
//            and no unpacking: the file layer's share of the gribget loop
//   ecCodes  codes_handle_new_from_file + codes_get_double_array per message
// Prints messages/s, values/s and the ratios gribget/read (time) and
// gribget/ecCodes (throughput); exits 1 when a loop decodes nothing or the
// two decoders disagree on the message or value count.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bfio.h"
#include "grib200.h"
#include "runtime.h"
#include "search.h"

#ifdef OZV_BENCH_ECCODES
#include <eccodes.h>
#endif

namespace {

using clock_type = std::chrono::steady_clock;

struct Result {
  double seconds = 1e30;
  int64_t messages = 0;
  int64_t values = 0;
  double checksum = 0.0;
};

double since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

Result plain_read(const std::string& path) {
  Result r;
  std::vector<char> buf(1 << 20);
  auto t0 = clock_type::now();
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  int64_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    total += n;
    r.checksum += static_cast<unsigned char>(buf[0]);
  }
  close(fd);
  r.seconds = since(t0);
  r.values = total;  // bytes
  return r;
}

Result library(const std::string& path) {
  constexpr int32_t lu = 11;
  constexpr int32_t cap = 1 << 20;
  static std::vector<uint8_t> lb(cap);
  static std::vector<float> f(cap);
  grib200 jpds, jgds, kpds{}, kgds{};
  jpds.fill(-1);
  jgds.fill(-1);
  Result r;
  auto t0 = clock_type::now();
  int32_t iret = 0;
  bfopen(lu, path, iret);
  if (iret != 0) {
    std::fprintf(stderr, "bfopen %s: status %d\n", path.c_str(), iret);
    std::exit(2);
  }
  int32_t skip = -1, kf = 0, k = 0;
  for (;;) {
    gribget(lu, 0, cap, skip, jpds, jgds, kf, k, kpds, kgds, lb, f, iret);
    if (iret != 0) break;
    ++r.messages;
    r.values += kf;
    r.checksum += f[static_cast<size_t>(kf / 2)];
    skip = k;
  }
  bfclose(lu, iret);
  r.seconds = since(t0);
  return r;
}

// Parameter and level (KPDS 5 and 7) of every message, in file order.
std::vector<std::pair<int32_t, int32_t>> message_keys(const std::string& path) {
  constexpr int32_t lu = 13;
  constexpr int32_t cap = 1 << 20;
  static std::vector<uint8_t> lb(cap);
  static std::vector<float> f(cap);
  std::vector<std::pair<int32_t, int32_t>> keys;
  grib200 jpds, jgds, kpds{}, kgds{};
  jpds.fill(-1);
  jgds.fill(-1);
  int32_t iret = 0;
  bfopen(lu, path, iret);
  int32_t skip = -1, kf = 0, k = 0;
  for (;;) {
    gribget(lu, 0, cap, skip, jpds, jgds, kf, k, kpds, kgds, lb, f, iret);
    if (iret != 0) break;
    keys.emplace_back(at(kpds, 5), at(kpds, 7));
    skip = k;
  }
  bfclose(lu, iret);
  return keys;
}

// Every message by its keys, skip 0, on the index the first lookup builds.
Result keyed(const std::string& path, const std::vector<std::pair<int32_t, int32_t>>& keys) {
  constexpr int32_t lu = 14;
  constexpr int32_t cap = 1 << 20;
  static std::vector<uint8_t> lb(cap);
  static std::vector<float> f(cap);
  grib200 jgds, kpds{}, kgds{};
  jgds.fill(-1);
  Result r;
  auto t0 = clock_type::now();
  int32_t iret = 0;
  bfopen(lu, path, iret);
  bool first = true;  // skip -1: the first lookup builds the index
  for (const auto& [param, level] : keys) {
    grib200 jpds;
    jpds.fill(-1);
    at(jpds, 5) = param;
    at(jpds, 7) = level;
    int32_t kf = 0, k = 0;
    gribget(lu, 0, cap, first ? -1 : 0, jpds, jgds, kf, k, kpds, kgds, lb, f, iret);
    first = false;
    if (iret != 0) continue;
    ++r.messages;
    r.values += kf;
    r.checksum += f[static_cast<size_t>(kf / 2)];
  }
  bfclose(lu, iret);
  r.seconds = since(t0);
  return r;
}

// Offsets and lengths of the messages (IS octets 5-7), for the bfread loop.
std::vector<std::pair<int32_t, int32_t>> message_spans(const std::string& path) {
  std::vector<std::pair<int32_t, int32_t>> spans;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return spans;
  std::vector<unsigned char> d;
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) d.insert(d.end(), buf, buf + n);
  std::fclose(in);
  for (size_t i = 0; i + 8 <= d.size();) {
    if (d[i] == 'G' && d[i + 1] == 'R' && d[i + 2] == 'I' && d[i + 3] == 'B') {
      const size_t len = (size_t{d[i + 4]} << 16) | (size_t{d[i + 5]} << 8) | d[i + 6];
      if (len < 8) break;
      spans.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(len));
      i += len;
    } else {
      ++i;
    }
  }
  return spans;
}

// Only the file layer's part of a retrieval: bfread of every message whole
// into one buffer (what gribread costs before the unpacker runs).
Result bfread_only(const std::string& path, const std::vector<std::pair<int32_t, int32_t>>& spans) {
  constexpr int32_t lu = 12;
  static std::vector<uint8_t> buf;
  Result r;
  auto t0 = clock_type::now();
  int32_t iret = 0;
  bfopen(lu, path, iret);
  for (const auto& [off, len] : spans) {
    if (buf.size() < static_cast<size_t>(len)) buf.resize(static_cast<size_t>(len));
    int32_t actual = 0;
    bfread(lu, off, len, actual, std::span<uint8_t>(buf.data(), static_cast<size_t>(len)));
    r.checksum += buf[static_cast<size_t>(len) - 1];
    ++r.messages;
  }
  bfclose(lu, iret);
  r.seconds = since(t0);
  return r;
}

#ifdef OZV_BENCH_ECCODES
Result eccodes(const std::string& path) {
  Result r;
  std::vector<double> v;
  auto t0 = clock_type::now();
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    std::perror(path.c_str());
    std::exit(2);
  }
  int err = 0;
  while (codes_handle* h = codes_handle_new_from_file(nullptr, in, PRODUCT_GRIB, &err)) {
    size_t n = 0;
    codes_get_size(h, "values", &n);
    v.resize(n);
    codes_get_double_array(h, "values", v.data(), &n);
    ++r.messages;
    r.values += static_cast<int64_t>(n);
    r.checksum += v[n / 2];
    codes_handle_delete(h);
  }
  std::fclose(in);
  r.seconds = since(t0);
  return r;
}
#endif

template <class F>
Result best_of(int repeats, F run) {
  Result best;
  for (int i = 0; i < repeats; ++i) {
    Result r = run();
    if (r.seconds < best.seconds) best = r;
  }
  return best;
}

void line(const char* name, const Result& r) {
  std::printf("%-8s %10.4f s  %10.0f messages/s  %12.4g values/s  (%lld messages, %lld values)\n",
              name, r.seconds, r.messages / r.seconds, r.values / r.seconds,
              static_cast<long long>(r.messages), static_cast<long long>(r.values));
}

}  // namespace

int main(int argc, char** argv) {
  rt::startup();
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gribio FILE [REPEATS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::ostream quiet(nullptr);  // bfopen's opening lines
  rt::set_out(&quiet);

  plain_read(path);  // warm the page cache
  Result rd = best_of(repeats, [&] { return plain_read(path); });
  Result lib = best_of(repeats, [&] { return library(path); });
  const auto keys = message_keys(path);
  Result key = best_of(repeats, [&] { return keyed(path, keys); });
  const auto spans = message_spans(path);
  Result io = best_of(repeats, [&] { return bfread_only(path, spans); });
  rt::set_out(nullptr);

  std::printf("file %s: %lld bytes\n", path.c_str(), static_cast<long long>(rd.values));
  std::printf("read     %10.4f s  %10.1f MB/s\n", rd.seconds, rd.values / rd.seconds / 1e6);
  line("gribget", lib);
  line("keyed", key);
  std::printf("bfread   %10.4f s  (the %lld messages read whole through the file layer, no unpacking)\n",
              io.seconds, static_cast<long long>(io.messages));
  std::printf("ratio gribget/read time:          %.2f (target <= 3)\n", lib.seconds / rd.seconds);
  std::printf("ratio keyed/read time:            %.2f\n", key.seconds / rd.seconds);
  int status = lib.messages > 0 ? 0 : 1;
#ifdef OZV_BENCH_ECCODES
  Result ecc = best_of(repeats, [&] { return eccodes(path); });
  line("ecCodes", ecc);
  std::printf("ratio ecCodes/read time:          %.2f\n", ecc.seconds / rd.seconds);
  std::printf("ratio gribget/ecCodes throughput: %.2f (target >= 5)\n",
              (lib.values / lib.seconds) / (ecc.values / ecc.seconds));
  if (ecc.messages != lib.messages || ecc.values != lib.values) {
    std::printf("MISMATCH: ecCodes decoded %lld messages / %lld values, gribget %lld / %lld\n",
                static_cast<long long>(ecc.messages), static_cast<long long>(ecc.values),
                static_cast<long long>(lib.messages), static_cast<long long>(lib.values));
    status = 1;
  }
#else
  std::printf("ecCodes comparison not built (libeccodes-dev absent)\n");
#endif
  return status;
}
