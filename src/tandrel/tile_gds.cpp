// Grid summary of one tile file: opened on the unit the caller gives, its
// 500 hPa geopotential height record condensed into the nine-entry gds, and
// closed again, so that only unit 11 keeps a tile file open.
//
// The search index that gribget keeps belongs to a unit number, not to a
// file: every summary builds it anew, so that no tile is ever placed with the
// index of another tile file that was searched on the same unit before.
#include <span>

#include "bfio.h"
#include "runtime.h"
#include "tandrel.h"

namespace tandrel {

namespace {
constexpr int32_t kHeight = 7;
constexpr int32_t kCapacity = 5000;
}  // namespace

void get_gds(std::string_view name, Gds& gds, grib200& kpds, int32_t unit) {
  const std::string_view path = rt::name_of(name);
  int32_t status = varnek::grib_open(unit, path);
  if (status != 0) varnek::open_failed(path, status, " IRET= ");

  grib200 kgds{};
  status = varnek::read_500hpa(unit, kHeight, kpds, kgds, kCapacity, kCapacity, true);
  if (status != 0) rt::Line() << "back from gribget in get_gds: " << status;
  // Without the record (or with one not read whole) the description is not
  // this file's: the tile would be placed on a grid it does not have.
  if (status == 99 || status == 96 || status == 97) {
    if (status == 99) varnek::stop_if_edition2_only(unit);
    rt::Line() << "the tile file " + std::string(path) +
                      " holds no readable 500 hPa geopotential height record, status"
               << status << varnek::status_words(status);
    varnek::missing_data_stop();
  }
  gds = varnek::gds_of(kgds);
  rt::Line() << "gds in get_gds: " << std::span<const int32_t>(gds).first(4);

  bfclose(unit, status);
  if (status != 0) rt::Line() << "bad bfclose in get_gds";
}

}  // namespace tandrel
