// libFuzzer target over quessar's untrusted inputs: the description file and
// the big-endian global field file, read as a run reads them (the grid and
// level checks, the file-size check before the arrays are sized, every
// record of the file's table, the undefined-value mapping).
//
//   octets 1-2   length L of the description text (big-endian)
//   next L       the description file InputModelInf.txt
//   the rest     the global field file
//
// Besides the sanitizers' checks it traps on the promises of the readers: a
// read that returns has sized the fields from the description and filled
// them from a file that holds every record; a refusal is an exit status 2,
// never a stop or a crash. Memory must follow the file, so libFuzzer's RSS
// limit catches an allocation sized from an unchecked value.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "quessar.h"
#include "runtime.h"

namespace {
bool g_read = false;

void read_inputs() {
  const quessar::Description d = quessar::read_description();
  varnek::Fields f = quessar::read_global_fields("glb", d);
  quessar::map_undefined(f);
  if (f.nx != d.nx || f.ny != d.ny || f.nz != d.nz || f.z.size() != f.size3() ||
      f.sfc.size() != f.nxny() * 12)
    __builtin_trap();
  g_read = true;
}

// The description file is read from the working directory: each input is
// run inside a scratch directory of its own (made once), and the caller's
// directory is restored afterwards (the replay opens its inputs by relative
// path).
const std::string& scratch_directory() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fuzz_quessar_XXXXXX";
    if (!mkdtemp(tmpl)) __builtin_trap();
    return std::string(tmpl);
  }();
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(scratch_directory().c_str()) != 0) __builtin_trap();
  size_t n = static_cast<size_t>(data[0]) << 8 | data[1];
  if (n > size - 2) n = size - 2;
  std::ofstream("InputModelInf.txt", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(n));
  std::ofstream("glb", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 2 + n),
             static_cast<std::streamsize>(size - 2 - n));

  std::ostringstream quiet;
  rt::set_out(&quiet);
  g_read = false;
  const int status = rt::run_main(read_inputs);
  rt::set_out(nullptr);
  if (chdir(here) != 0) __builtin_trap();
  if (status != 0 && status != 2) __builtin_trap();  // inputs are refused, never stopped on
  if ((status == 0) != g_read) __builtin_trap();
  return 0;
}
