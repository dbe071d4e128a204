// oprisk's grid summary. The global output is recognised by the size of its
// 500 hPa geopotential height record (the regional converters look at the
// temperature); the summary line holds the nine `gds` entries alone.
#include "get_gds.h"

#include <span>

#include "runtime.h"
#include "steps.h"

namespace oprisk {

namespace {
constexpr int32_t kHeight = 7;       // GRIB1 parameter: geopotential height
constexpr int32_t kCapacity = 65160; // 360 x 181, the larger grid oprisk knows
constexpr int32_t kNoMatch = 99;     // gribget: no record matches the keys
}  // namespace

void get_gds(std::string_view gribfile, Gds& gds, grib200& kpds) {
  rt::Line() << "want to open unit 11 for " << gribfile;
  int32_t status = varnek::grib_open(11, gribfile);
  rt::Line() << "AQUI!!";
  rt::Line() << "BFOPEN in get_gds: " << status;
  if (status != 0) varnek::open_failed(gribfile, status);

  // Cleared so that the entries the unpacker does not set on this grid type
  // (entry 13, printed as gds entry 9) read 0 rather than stale values.
  grib200 kgds{};
  // A larger record is not unpacked (status 98), but its description is
  // filled all the same: enough to refuse the grid.
  status = varnek::read_500hpa(11, kHeight, kpds, kgds, kCapacity);
  gds = varnek::gds_of(kgds);
  rt::Line() << std::span<const int32_t>(gds);
  // Without the record there is no grid to recognise: say so rather than let
  // the cleared description pass for one.
  if (status == kNoMatch) varnek::no_500hpa_record(11, kHeight, status);
}

}  // namespace oprisk
