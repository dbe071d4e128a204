// Step "gdsinfo file" of the GRIB converters: the grid description fetched
// from the GRIB file, written by write_gdsinfo_file (gdsinfo_record.cpp).
#include "runtime.h"
#include "steps.h"

namespace varnek {

grib200 fetch_gds(std::string_view gribfile, int32_t nx, int32_t ny, const FullGdsSettings& s) {
  const std::string_view path = rt::name_of(gribfile);
  rt::Line() << "calling get_fullgds with " << path;
  grib200 kgds{};
  get_fullgds(path, nx, ny, kgds, s);
  rt::Line() << "back from get_fullgds";
  return kgds;
}

std::unique_ptr<rt::RecordWriter> gdsinfo_file(std::string_view gribfile,
                                               std::string_view outdir_line, std::string_view tag,
                                               int32_t nx, int32_t ny,
                                               const FullGdsSettings& fetch,
                                               const GdsinfoFileSettings& s) {
  const grib200 kgds = fetch_gds(gribfile, nx, ny, fetch);
  return write_gdsinfo_file(gdsinfo_file_name(outdir_line, tag), kgds, s);
}

}  // namespace varnek
