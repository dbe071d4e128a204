// Step "gdsinfo file": one sequential record (little-endian, framed by its
// byte count 800 before and after) of the 200 int32 of kgds, in kgds order.
// Written under a temporary name; the program commits it at its very end.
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

std::unique_ptr<rt::RecordWriter> write_gdsinfo_file(const std::string& name, const grib200& kgds,
                                                     const GdsinfoFileSettings& s) {
  if (s.lines) rt::Line() << "GDS written to " << name;
  auto w = std::make_unique<rt::RecordWriter>(name);
  if (s.lines) rt::Line() << "writing kgds " << std::span<const int32_t>(kgds.data(), 14);
  w->write(std::span<const int32_t>(kgds));
  if (s.past_close_line) rt::Line() << "past 14 close";
  return w;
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
