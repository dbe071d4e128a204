// libFuzzer target over gribget on a file made of the input: the bytes after
// the first octet are written to a scratch file, which is opened on a unit
// and searched the way the converters search (all keys -1 but parameter,
// level type and level value), then walked record by record, then searched
// with grid keys.
//
// The index cache is keyed by unit; each input forces a rebuild with a
// negative skip count, since the file behind the unit changes every time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "bfio.h"
#include "fuzz_input.h"
#include "grib200.h"
#include "runtime.h"
#include "search.h"

namespace {

const std::string& scratch_file() {
  static const std::string path = [] {
    char templ[] = "/tmp/fuzz_gribget_XXXXXX";
    int fd = mkstemp(templ);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(templ);
  }();
  return path;
}

// bfopen reports each opening on the run-time layer's output; a stream
// without a buffer drops it (an ostringstream would grow for the whole run).
struct Quiet {
  std::ostream sink{nullptr};
  Quiet() {
    rt::startup();
    rt::set_out(&sink);
  }
};

void write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

struct Arrays {
  grib200 kpds{}, kgds{};
  std::vector<uint8_t> lb;
  std::vector<float> f;
  explicit Arrays(int32_t cap) : lb(static_cast<size_t>(cap)), f(static_cast<size_t>(cap)) {}
};

void check(int32_t cap, int32_t iret, int32_t kf) {
  if (iret == 0 && (kf < 0 || kf > cap)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Quiet quiet;
  if (size < 1) return 0;
  const int32_t cap = fuzzin::capacity(data[0]);
  write_all(scratch_file(), fuzzin::body(data, size));

  constexpr int32_t lu = 11;
  int32_t iret = 0;
  bfopen(lu, scratch_file(), iret);
  if (iret != 0) return 0;

  Arrays a(cap);
  grib200 jpds, jgds;
  jpds.fill(-1);
  jgds.fill(-1);
  int32_t kf = -7, k = -7;

  // Walk the file: skip -1 rebuilds the index, then each call passes over
  // the records already delivered.
  int32_t skip = -1;
  int32_t first_kpds[3] = {-1, -1, -1};
  for (int n = 0; n < 6; ++n) {
    gribget(lu, 0, cap, skip, jpds, jgds, kf, k, a.kpds, a.kgds, a.lb, a.f, iret);
    check(cap, iret, kf);
    if (iret == 99 || iret == 96) break;
    if (n == 0) {
      first_kpds[0] = at(a.kpds, 5);
      first_kpds[1] = at(a.kpds, 6);
      first_kpds[2] = at(a.kpds, 7);
    }
    if (k < 0) break;
    skip = k;
  }

  // The converters' search: parameter, level type and level value.
  grib200 keys = jpds;
  at(keys, 5) = first_kpds[0];
  at(keys, 6) = first_kpds[1];
  at(keys, 7) = first_kpds[2];
  gribget(lu, 0, cap, 0, keys, jgds, kf, k, a.kpds, a.kgds, a.lb, a.f, iret);
  check(cap, iret, kf);

  // A grid-key search (compared only with grid 255).
  if (data[0] & 8) {
    at(keys, 3) = 255;
    at(jgds, 1) = at(a.kgds, 1);
    at(jgds, 2) = at(a.kgds, 2);
    gribget(lu, 0, cap, 0, keys, jgds, kf, k, a.kpds, a.kgds, a.lb, a.f, iret);
    check(cap, iret, kf);
  }

  bfclose(lu, iret);
  return 0;
}
