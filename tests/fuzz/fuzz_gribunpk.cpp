// libFuzzer target over gribunpk: one message held in memory, unpacked into
// caller arrays of a capacity picked by the input's first octet.
//
// Besides the sanitizers' own checks it traps on the promises the unpacker
// makes to its callers: a delivered field (status 0) never counts more
// points than the arrays hold, and nothing is written past the capacity
// (the arrays are allocated exactly that large; canaries beyond would only
// duplicate what the address sanitizer already sees).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "grib200.h"
#include "unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t cap = fuzzin::capacity(data[0]);
  const std::vector<uint8_t> msg = fuzzin::body(data, size);

  grib200 kpds{}, kgds{}, ksec{};
  std::vector<uint8_t> lbmap(static_cast<size_t>(cap));
  std::vector<float> fld(static_cast<size_t>(cap));
  int32_t iret = -12345;
  gribunpk(bytes_view(msg.data(), msg.size()), kpds, kgds, lbmap, fld, ksec, iret);

  if (iret == -12345) __builtin_trap();                      // status never set
  if ((iret == 0 || iret == 9) && (at(ksec, 10) < 0 || at(ksec, 10) > cap)) __builtin_trap();
  return 0;
}
