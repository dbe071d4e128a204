// The institution's surface keys. Its run writes every surface field on level
// type 1 (ground or water surface), level value 0, with its own parameter
// numbers; pressures come in hPa. It delivers one record per soil field pair,
// so each soil record is searched twice (same keys, search from the first
// message) and lands in two planes:
//
//   order plane field                      param  after the read
//     1     2   mean-sea-level pressure     136   x100, "PMSL READ!!!!! ", dump 9
//     2     3   surface pressure            135   x100, "PSFC READ!!!!! ", dump 9
//     3     4   surface height              132   "ZSFC READ!!!!! ", dump 9
//     4     5   soil temperature 0-10 cm    191   found: soil temp line, dump 9
//     5     7   soil temperature 10-40 cm   191   found: soil temp line + status, dump 9
//     6     9   soil temperature 40-100 cm  175   as 5, dump 6
//     7    11   soil temperature 100-200 cm 175   as 5, dump 6
//     8     6   soil moisture 0-10 cm       182   found: soil wet line + status, dump 9
//     9     8   soil moisture 10-40 cm      182   as 8, dump 9
//    10    10   soil moisture 40-100 cm     183   as 8, dump 6
//    11    12   soil moisture 100-200 cm    183   as 8, dump 6
//
// Plane 1 (land/sea mask) is not in the run's output and is never read.
#include "sulmet.h"

namespace sulmet {

namespace {

using varnek::Dump;
using varnek::SurfaceRead;
using varnek::When;

constexpr SurfaceRead pressure(int32_t plane, int32_t param, std::string_view text) {
  return {.plane = plane, .param = param, .ltype = 1, .level = 0, .when = When::always,
          .scale100 = true, .text = text, .dump1 = Dump{.count = 9}};
}

constexpr SurfaceRead soil(int32_t plane, int32_t param, std::string_view found_text,
                           bool found_status, int32_t dump) {
  return {.plane = plane, .param = param, .ltype = 1, .level = 0, .when = When::found,
          .found_text = found_text, .found_tail = "layer!!", .found_status = found_status,
          .dump1 = Dump{.count = dump}};
}

constexpr std::string_view temp = "found soil temp over ";
constexpr std::string_view wet = "found soil wet over ";

}  // namespace

const std::array<SurfaceRead, 11> surface_table = {
    pressure(2, 136, "PMSL READ!!!!! "),
    pressure(3, 135, "PSFC READ!!!!! "),
    SurfaceRead{.plane = 4, .param = 132, .ltype = 1, .level = 0, .when = When::always,
                .text = "ZSFC READ!!!!! ", .dump1 = Dump{.count = 9}},
    soil(5, 191, temp, false, 9),
    soil(7, 191, temp, true, 9),
    soil(9, 175, temp, true, 6),
    soil(11, 175, temp, true, 6),
    soil(6, 182, wet, true, 9),
    soil(8, 182, wet, true, 9),
    soil(10, 183, wet, true, 6),
    soil(12, 183, wet, true, 6),
};

}  // namespace sulmet
