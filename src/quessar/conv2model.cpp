// The conversion routine: description and date files, the global field file,
// the undefined values, the level checks with the humidity repair, the
// surface fill of planes 5 to 12, the humidity conversion and the outputs.
// There is no height correction, wind rotation or dump: the global model's
// fields need none.
#include "quessar.h"
#include "runtime.h"

namespace quessar {

void conv2model(std::string_view glbfile_line, std::string_view gdsdir_line) {
  // Names are settled before any work, so a bad line costs nothing.
  const OutputNames names = output_names(glbfile_line, gdsdir_line);
  const Description d = read_description();
  description_lines(d);
  read_date_file();

  const std::string path(rt::name_of(glbfile_line));
  rt::Line() << "OPEN FILE " << path;
  varnek::Fields f = read_global_fields(path, d);
  map_undefined(f);

  varnek::level_checks(f, 0, {.rh_line_with_level = false, .grid104_rule = false});
  rt::Line() << "going to use nsfcfld= " << varnek::nsfcfld;
  varnek::surface_fill(f.sfc, f.nxny(), 0, {.first_plane = 5, .grid104_rule = false});
  varnek::humidity_conversion(f, {});

  write_outputs(d, names, path, f);
}

}  // namespace quessar
