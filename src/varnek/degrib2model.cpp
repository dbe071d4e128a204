// The converter routine (`degrib2model`) and the main unit
// (`degrib2model_driver`) of the GRIB converters that run varnek's flow:
// level list, field acquisition, level checks, lowest-level height
// correction, surface fill, humidity conversion, dumps, then the two output
// files. Both files are committed only at the very end, so a stop anywhere
// leaves neither file and no older file of those names changed.
#include "runtime.h"
#include "steps.h"

namespace varnek {

void check_grid(int32_t nx, int32_t ny, int32_t nz) {
  if (fits_one_record(nx, ny, nz)) return;
  rt::Line() << "cannot convert a grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
                    " points on " + std::to_string(nz) + " levels";
  rt::stop();
}

void degrib2model(std::string_view gribfile_line, std::string_view outdir_line, int32_t nx,
                  int32_t ny, int32_t nz, GdsInfo& gdsinfo, const FlowSettings& s) {
  if (!s.level_table.empty()) nz = static_cast<int32_t>(s.level_table.size());
  Fields f(nx, ny, nz);
  f.plev = s.level_table.empty() ? level_list(nz) : level_list(s.level_table, s.press_lines);
  const std::string_view gribfile = rt::name_of(gribfile_line);
  rt::Line() << "calling read_degrib";
  PendingWinds winds;
  const std::string datestr = read_degrib(gribfile, f, gdsinfo, s, winds);
  rt::Line() << "BACK FROM read_degrib";

  const int32_t grid = gdsinfo(11);
  level_checks(f, grid, s.level_checks);
  f.complete_presets();
  rotate_pending_winds(f, winds);
  height_correction(f);
  surface_fill(f.sfc, f.nxny(), grid, s.fill);
  humidity_conversion(f, {});
  // Only the dumps read theta, at a few hundred points: those alone are
  // computed, so the rest of the array is never touched.
  FieldArray theta(f.size3());
  theta_at_dumps(f, theta, s.dump_level);
  diagnostic_dumps(f, theta, s.dump_level);
  theta = {};

  const std::string tag = gridtag(grid);
  const std::string name = model_file_name(outdir_line, datestr, tag);
  output_names_line(tag, name);
  auto model = open_model_file(name, nz);
  auto gds = gdsinfo_file(gribfile, outdir_line, tag, gdsinfo(1), gdsinfo(2), s.fullgds);
  model_file_banner(nx, ny, nz);
  write_model_records(*model, f);
  centre_values(f.sfc, nx, ny);
  rt::commit_all({gds.get(), model.get()});
}

void degrib2model_driver(int32_t nz, const FlowSettings& s) {
  es_ini();
  const std::string gribfile = rt::read_param_line("the GRIB file line");
  const std::string outdir = rt::read_param_line("the output directory line");
  checked_lines(gribfile, outdir, s.date.hour_digits, "OZVnnn");
  rt::Line() << "GRIBFILE is " << rt::name_of(gribfile);
  GdsInfo gdsinfo;
  grib200 kpds{};
  get_gds(gribfile, gdsinfo, kpds);
  const int32_t nx = gdsinfo(1), ny = gdsinfo(2);
  check_grid(nx, ny, nz);
  rt::Line() << "calling degrib2model " << nx << ny << nz;
  degrib2model(gribfile, outdir, nx, ny, nz, gdsinfo, s);
}

}  // namespace varnek
