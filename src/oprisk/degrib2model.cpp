// oprisk's conversion flow, step by step. What differs from the regional
// converter: the level lists of the two grids; no height correction and no
// dumps; on the 2.5-degree grid the two upper soil layers take fixed values
// and a wrap-around column (a copy of 0E at 360E) is added so that the grid
// closes on itself; on the 1-degree grid every field is written south to
// north, and the grid description's first and last latitudes are negated to
// match.
//
// Outputs: model input file <outdir>/<datestr>.<tag> (records nz; U; V; Z;
// mixing ratio; plev; sfc) and <outdir>/gdsinfo.<tag> (the 200 kgds
// integers), tag "OZV_avn" (1-degree) or "OZV_rnl" (2.5-degree). Both are
// committed together at the very end, so a stop leaves neither.
#include "degrib2model.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "global_grid.h"
#include "read_degrib.h"
#include "runtime.h"
#include "steps.h"

namespace oprisk {

namespace {

constexpr std::array<float, 26> kLevels26 = {1000, 975, 950, 925, 900, 850, 800, 750, 700,
                                             650,  600, 550, 500, 450, 400, 350, 300, 250,
                                             200,  150, 100, 70,  50,  30,  20,  10};

constexpr int32_t kNoGrid = 0;  // oprisk applies no rule by grid number
constexpr int32_t kCyclicWidth = 145;

// Planes 5 and 7 (soil temperature 0-10 and 10-40 cm) and 6 and 8 (their
// moisture) of the 2.5-degree grid, whatever the file held.
void soil_presets(varnek::Fields& f) {
  for (int32_t k : {5, 7}) std::ranges::fill(f.plane(k), 275.0f);
  for (int32_t k : {6, 8}) std::ranges::fill(f.plane(k), 0.14f);
}

void flip_fields(varnek::Fields& f) {
  std::vector<float> work(f.nxny());
  rt::Line() << "flipping isobaric data - ";
  for (varnek::FieldArray* a : {&f.u, &f.v, &f.z, &f.rh}) flip_rows(*a, f.nx, f.ny, work);
  flip_rows(f.sfc, f.nx, f.ny, work);
}

}  // namespace

void degrib2model(std::string_view gribfile_line, std::string_view outdir_line, int32_t& nx,
                  int32_t ny, int32_t nz) {
  rt::Line() << "using hardwired stuff! " << nx << ny << nz;
  // The driver recognised the grid by its size and chose nz with it.
  const bool two_half = nz == kLevelsTwoHalf;
  varnek::Fields f(nx, ny, nz);
  f.plev = two_half ? varnek::level_list(varnek::levels17) : varnek::level_list(kLevels26);

  const std::string_view gribfile = rt::name_of(gribfile_line);
  rt::Line() << "call read_degrib";
  const std::string datestr = read_degrib(gribfile, f);
  rt::Line() << "return read_degrib";

  varnek::level_checks(f, kNoGrid,
                       {.rh_line_with_level = false, .grid104_rule = false,
                        .rh_form = varnek::RhFixForm::quiet});
  rt::Line() << "going to use nsfcfld= " << varnek::nsfcfld;
  if (two_half) soil_presets(f);
  varnek::surface_fill(f.sfc, f.nxny(), kNoGrid, {.first_plane = 5, .grid104_rule = false});
  varnek::humidity_conversion(f, {});

  if (!two_half) flip_fields(f);
  // The 145-column copies live from here to the last record.
  std::vector<float> cu, cv, cz, cq, csfc;
  if (two_half) {
    cu = with_cyclic_column(f.u, nx);
    cv = with_cyclic_column(f.v, nx);
    cz = with_cyclic_column(f.z, nx);
    cq = with_cyclic_column(f.rh, nx);
    csfc = with_cyclic_column(f.sfc, nx);
  }

  const std::string tag = two_half ? "OZV_rnl" : "OZV_avn";
  if (two_half) nx = kCyclicWidth;
  const std::string model_name = varnek::model_file_name(outdir_line, datestr, tag);
  varnek::output_names_line(tag, model_name);
  const auto model = varnek::open_model_file(model_name, nz);

  grib200 kgds = varnek::fetch_gds(gribfile, nx, ny, {.calling_line = false, .key_lines = false});
  if (two_half) {
    at(kgds, 8) = 0;  // last longitude: the extra column closes the circle at 0E
    at(kgds, 2) = kCyclicWidth;
  }
  if (!two_half) {
    at(kgds, 4) = -at(kgds, 4);
    at(kgds, 7) = -at(kgds, 7);
  }
  const auto gdsinfo = varnek::write_gdsinfo_file(varnek::gdsinfo_file_name(outdir_line, tag), kgds,
                                                  {.past_close_line = true});

  rt::Line() << "starting writes to unit1";
  if (two_half) {
    varnek::write_model_records(*model, cu, cv, cz, cq, f.plev, csfc);
    for (std::vector<float>* c : {&cu, &cv, &cz, &cq, &csfc}) std::vector<float>().swap(*c);
  } else {
    varnek::write_model_records(*model, f);
  }

  // Taken from sfc itself, whose rows are f.nx wide (145 / 2 and 3 * 145 / 4
  // fall on the same columns as 144 would).
  varnek::centre_values(f.sfc, f.nx, f.ny,
                        {.header = {"writing these sfc values to the OZV_avn file..."},
                         .three_quarters = true});
  rt::commit_all({gdsinfo.get(), model.get()});
}

}  // namespace oprisk
