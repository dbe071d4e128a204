// oprisk's main unit: reads the GRIB path and the output directory from
// standard input, recognises the grid by the size of its 500 hPa height
// record and runs the conversion, or refuses the grid (stop 999).
#include "driver.h"

#include <cstdint>
#include <string>

#include "degrib2model.h"
#include "get_gds.h"
#include "read_degrib.h"
#include "runtime.h"
#include "steps.h"

namespace oprisk {

namespace {

[[noreturn]] void unrecognised_grid(int32_t nx, int32_t ny) {
  rt::Line() << "what grid is this??? " << nx << ny;
  rt::Line() << " ";
  rt::Line() << "I do not know the vertical levels for this ";
  rt::Line() << "grid...please add some code to varnek2model";
  rt::Line() << " ";
  rt::stop(999);
}

}  // namespace

void degrib2model_driver() {
  varnek::es_ini();
  const std::string gribfile = rt::read_param_line("the GRIB file line");
  const std::string outdir = rt::read_param_line("the output directory line");
  varnek::checked_lines(gribfile, outdir, date_settings.hour_digits, "OZV_avn");
  rt::Line() << "first call of GET_GDS";
  Gds gds{};
  grib200 kpds{};
  get_gds(rt::name_of(gribfile), gds, kpds);
  int32_t nx = gds[0], ny = gds[1], nz = 0;
  if (nx == 360 && ny == 181)
    nz = kLevelsOneDegree;
  else if (nx == 144 && ny == 73)
    nz = kLevelsTwoHalf;
  else
    unrecognised_grid(nx, ny);
  degrib2model(gribfile, outdir, nx, ny, nz);
}

}  // namespace oprisk
