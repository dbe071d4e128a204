// oprisk's field acquisition. The global output keys its soil temperature as
// parameter 11 on level type 112, whose level value is the layer as top
// depth x 256 + bottom depth (cm); besides the four layers of the regional
// output it may carry 10-200 cm (2760), which is read last and so replaces
// the 10-40 cm values of planes 7 and 8 when both exist. The levels are read
// bottom first and no wind is rotated: the grid is latitude-longitude.
#include "read_degrib.h"

#include <array>

#include "get_gds.h"
#include "runtime.h"

namespace oprisk {

namespace {

using varnek::SurfaceRead;
using varnek::When;

constexpr std::string_view kTemp = "found soil temp at ";
constexpr std::string_view kWet = "found soil wet at ";

// plane, parameter, level type, level value, then what is written after the read.
constexpr std::array<SurfaceRead, 14> kSurfaceReads = {{
    {.plane = 1, .param = 81, .ltype = 1, .level = 0, .when = When::found,
     .status_text = "first GRIBGET, IRET1= ", .text = "LAND/SEA READ!!!!! ", .dump1 = {6, 2}},
    {.plane = 2, .param = 2, .ltype = 102, .level = 0, .text = "PMSL READ!!!!! ", .dump1 = {9, 2}},
    {.plane = 3, .param = 1, .ltype = 1, .level = 0, .text = "PSFC READ!!!!! ", .dump1 = {9, 2}},
    {.plane = 4, .param = 7, .ltype = 1, .level = 0, .text = "ZSFC READ!!!!! ", .dump1 = {9, 2}},
    {.plane = 5, .param = 11, .ltype = 112, .level = 10, .when = When::found, .found_text = kTemp,
     .dump1 = {9, 4}, .dump2 = {9, 2}},
    {.plane = 7, .param = 11, .ltype = 112, .level = 2600, .when = When::found, .found_text = kTemp,
     .dump1 = {9, 2}, .dump2 = {9, 2}},
    {.plane = 9, .param = 11, .ltype = 112, .level = 10340, .when = When::found, .found_text = kTemp,
     .dump1 = {6, 2}},
    {.plane = 11, .param = 11, .ltype = 112, .level = 25800, .when = When::found, .found_text = kTemp,
     .dump1 = {6, 4}},
    {.plane = 7, .param = 11, .ltype = 112, .level = 2760, .when = When::found, .found_text = kTemp,
     .dump1 = {9, 4}},
    {.plane = 6, .param = 144, .ltype = 112, .level = 10, .when = When::found, .found_text = kWet,
     .dump1 = {9, 4}},
    {.plane = 8, .param = 144, .ltype = 112, .level = 2600, .when = When::found, .found_text = kWet,
     .dump1 = {9, 2}},
    {.plane = 10, .param = 144, .ltype = 112, .level = 10340, .when = When::found, .found_text = kWet,
     .dump1 = {6, 2}},
    {.plane = 12, .param = 144, .ltype = 112, .level = 25800, .when = When::found, .found_text = kWet,
     .dump1 = {6, 2}},
    {.plane = 8, .param = 144, .ltype = 112, .level = 2760, .when = When::found, .found_text = kWet,
     .dump1 = {6, 4}},
}};

}  // namespace

std::string read_degrib(std::string_view gribfile, varnek::Fields& f) {
  rt::Line() << "calling get_gds in read_degrib " << gribfile;
  // A second open of unit 11 on the same file: the index gribget keeps for
  // the unit stays valid.
  Gds gds{};
  grib200 kpds{};
  get_gds(gribfile, gds, kpds);
  rt::Line() << "return calling get_gds in read_degrib";

  const std::string datestr = varnek::date_string(kpds, date_settings);
  varnek::presets(f);
  // Same file, same grid as the driver's summary; the product is formed
  // wide so that no description can overflow it.
  const auto points = static_cast<int32_t>(static_cast<int64_t>(gds[0]) * gds[1]);
  rt::Line() << "nxny,datsav(1)*datsav(2): " << static_cast<int32_t>(f.nxny()) << points;
  rt::Line() << "here3";

  // No open of its own: unit 11 is as get_gds left it.
  varnek::GribReader reader(f.nxny());
  varnek::surface_reads(reader, f, kSurfaceReads);
  varnek::level_reads(reader, f,
                      {.top_first = false, .rh_first = false, .rh_at_level = true,
                       .rh_check = false, .ztquv_offset = 0});
  return datestr;
}

}  // namespace oprisk
