// Field acquisition (`read_degrib`) of the GRIB converters that run varnek's
// flow: the grid summary again, the date string, the presets, the surface
// reads and the five reads per level (top first), then the winds turned to
// earth-relative components on Lambert conformal and polar stereographic
// grids (those of the levels that no wind record filled once the level
// checks have passed: rotate_pending_winds).
#include "runtime.h"
#include "steps.h"

namespace varnek {

std::string read_degrib(std::string_view gribfile, Fields& f, GdsInfo& gdsinfo,
                        const FlowSettings& s, PendingWinds& winds) {
  rt::Line() << "inside read_degrib ";
  grib200 kpds{};
  get_gds(gribfile, gdsinfo, kpds);
  std::string datestr = date_string(kpds, s.date);
  presets(f, true);  // completed after the level checks
  open_for_reads(gribfile);
  GribReader r(f.nxny());
  surface_reads(r, f, s.surface_table);
  level_reads(r, f, s.level_reads);
  winds = wind_rotation_call(f, gdsinfo(10), r.kgds_found);
  return datestr;
}

}  // namespace varnek
