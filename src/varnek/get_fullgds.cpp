// `get_fullgds`: the full grid description (kgds) of the 500 hPa temperature
// record, searched on the open unit 11 with a capacity of nx*ny points; a
// failed search stops the run.
#include "runtime.h"
#include "search.h"
#include "steps.h"

namespace varnek {

void get_fullgds(std::string_view gribfile, int32_t nx, int32_t ny, grib200& kgds,
                 const FullGdsSettings& s) {
  const std::string_view path = rt::name_of(gribfile);
  const int64_t capacity = nx > 0 && ny > 0 ? static_cast<int64_t>(nx) * ny : 0;
  if (s.path_in_first_line)
    rt::Line() << "inside get_fullgds..." << path;
  else
    rt::Line() << "inside get_fullgds...";
  grib200 jpds, jgds, kpds{};
  jpds.fill(-1);
  jgds.fill(-1);
  at(jpds, 5) = 11;
  at(jpds, 6) = 100;
  at(jpds, 7) = 500;
  if (s.calling_line) rt::Line() << "calling gribget ";
  if (s.key_lines) {
    rt::Line() << "jpds =  " << std::span<const int32_t>(jpds);
    rt::Line() << "jgds =  " << std::span<const int32_t>(jgds);
  }
  std::vector<uint8_t> lbmap(static_cast<size_t>(capacity));
  std::vector<float> fld(static_cast<size_t>(capacity));
  int32_t kf = 0, k = 0, iret = 0;
  gribget(11, 0, static_cast<int32_t>(capacity), 0, jpds, jgds, kf, k, kpds, kgds, lbmap, fld,
          iret);
  if (s.after_search) s.after_search(kgds);
  if (s.return_line) rt::Line() << "return from gribget " << iret;
  if (iret != 0) {
    rt::Line() << "Error  getting GDS in get_fullgds " << iret;
    missing_data_stop();
  }
  rt::Line() << "leaving get_fullgds";
}

}  // namespace varnek
