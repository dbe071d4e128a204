// The global field file: a sequential record file, big-endian (markers and
// values), one horizontal field of 32-bit reals a record, i fastest, then j.
// The reader takes the first nx*ny values of a record; a shorter record is an
// input failure. Records in file order:
//   1 surface height (sfc 4)   2 land field (sfc 1)   3 surface pressure (sfc 3)
//   nz U, nz V, nz height      1 mean-sea-level pressure (sfc 2)
//   nz temperature (K)         nz-5 relative humidity (%), levels 1..nz-5
//   5 + nz fields nothing reads
//   soil temperature 0-10 cm (sfc 5), 100-200 cm (sfc 11)
//   soil moisture 0-10 cm (sfc 6), 100-200 cm (sfc 12)
// 6 nz + 8 records when nz >= 5; records after them are not read.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "quessar.h"
#include "records.h"
#include "runtime.h"

namespace quessar {

namespace {
int64_t records_in_file(int32_t nz) { return 5 * int64_t{nz} + 13 + std::max(nz - 5, 0); }

// A file too short for its records is refused before the arrays are sized,
// so a short or wrong file costs no memory (the reader would refuse it at
// the first missing record anyway).
void check_size(const std::string& path, const Description& d) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;  // the reader reports it
  const int64_t record = 4 * int64_t{d.nx} * d.ny + 8;
  const int64_t need = records_in_file(d.nz) * record;
  if (st.st_size < need)
    rt::io_failure(path, "ends early: " + std::to_string(st.st_size) + " bytes, the " +
                             std::to_string(records_in_file(d.nz)) + " records of a " +
                             std::to_string(d.nx) + " x " + std::to_string(d.ny) + " x " +
                             std::to_string(d.nz) + " grid need at least " +
                             std::to_string(need));
}

void copy_plane(varnek::Fields& f, int32_t from, int32_t to) {
  auto src = f.plane(from);
  std::copy(src.begin(), src.end(), f.plane(to).begin());
}
}  // namespace

varnek::Fields read_global_fields(const std::string& path, const Description& d) {
  rt::RecordReader r(path, rt::ByteOrder::big);
  check_size(path, d);
  varnek::Fields f(d.nx, d.ny, d.nz);
  f.plev = d.plev;
  const int32_t nz = f.nz;
  auto levels = [&](varnek::FieldArray& a, int32_t top) {
    for (int32_t k = 1; k <= top; ++k) r.read(f.level(a, k));
  };
  r.read(f.plane(4));
  r.read(f.plane(1));
  r.read(f.plane(3));
  levels(f.u, nz);
  levels(f.v, nz);
  levels(f.z, nz);
  r.read(f.plane(2));
  levels(f.t, nz);
  const int32_t rh_top = std::max(nz - 5, 0);
  levels(f.rh, rh_top);
  std::vector<float> scratch(f.nxny());
  for (int32_t n = 0; n < 5 + nz; ++n) r.read(std::span<float>(scratch));
  r.read(f.plane(5));
  r.read(f.plane(11));
  r.read(f.plane(6));
  r.read(f.plane(12));
  copy_plane(f, 5, 7);
  copy_plane(f, 6, 8);
  copy_plane(f, 11, 9);
  copy_plane(f, 12, 10);
  // The top five humidity levels are not in the file: missing, as a level
  // that no read filled, until the humidity repair fills them.
  for (int32_t k = rh_top + 1; k <= nz; ++k) f.level(f.rh, k)[0] = varnek::missing;
  return f;
}

void map_undefined(varnek::Fields& f) {
  for (varnek::FieldArray* a : {&f.z, &f.u, &f.v, &f.t, &f.rh})
    std::replace(a->begin(), a->end(), undefined, varnek::missing);
  std::replace(f.sfc.begin(), f.sfc.end(), undefined, 0.0f);
  auto land = f.plane(1);
  std::fill(land.begin(), land.end(), varnek::missing);
}

}  // namespace quessar
