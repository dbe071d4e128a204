// The description file "./InputModelInf.txt" and the date file "./adate.txt".
//
// InputModelInf.txt, read line by line:
//   line 1          the model name (its first 15 characters are used)
//   from line 2     nx, ny, nz in one free-format read (one line, or spread
//                   over up to three; the rest of nz's line is ignored)
//   next 7 lines    the grid integers, one per line (first value of each)
//   next nz lines   the levels in hPa, bottom first (first value of each)
// adate.txt: one free-format token (the date), read and not used.
#include <string>

#include "quessar.h"
#include "runtime.h"
#include "textin.h"

namespace quessar {

namespace {
// Refused before anything is sized from the values: the centre values read
// point (nx/2, ny/2), so a grid needs two points each way, and every field
// must fit one record.
void check_grid(const rt::TextReader& in, int32_t nx, int32_t ny, int32_t nz) {
  const std::string grid = "nx, ny, nz = " + std::to_string(nx) + ", " + std::to_string(ny) +
                           ", " + std::to_string(nz);
  if (nx < 2 || ny < 2) rt::io_failure(in.path(), grid + ": nx and ny must be at least 2");
  if (nz < 1) rt::io_failure(in.path(), grid + ": nz must be at least 1");
  if (!varnek::fits_one_record(nx, ny, nz))
    rt::io_failure(in.path(), grid + ": a field of this grid does not fit one record");
}
}  // namespace

Description read_description() {
  rt::TextReader in(description_path);
  Description d;
  d.name = in.read_text(15);
  int32_t dims[3] = {0, 0, 0};
  in.read(std::span<int32_t>(dims));
  d.nx = dims[0];
  d.ny = dims[1];
  d.nz = dims[2];
  check_grid(in, d.nx, d.ny, d.nz);
  for (int32_t& g : d.grid) g = in.read_int();
  // Grown as the levels are read, so memory follows the lines the file holds.
  for (int32_t k = 0; k < d.nz; ++k) d.plev.push_back(in.read_real());
  return d;
}

void description_lines(const Description& d) {
  rt::Line() << "using hardwired stuff! " << d.nx << d.ny << d.nz;
  rt::Line() << std::span<const float>(d.plev);
  const size_t blank = d.name.find(' ');
  const int32_t length = blank == std::string::npos ? -1 : static_cast<int32_t>(blank);
  const std::string_view name =
      std::string_view(d.name).substr(0, length > 0 ? static_cast<size_t>(length) : 0);
  rt::Line() << length;
  rt::Line() << name;
  rt::Line() << "MODELO UTILIZADO=" << name;
}

void read_date_file() {
  rt::TextReader in(date_path);
  if (in.read_token(8).find_first_not_of(' ') == std::string::npos)
    rt::io_failure(in.path(), "holds no date token");
}

}  // namespace quessar
