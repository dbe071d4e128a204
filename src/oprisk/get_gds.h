// oprisk's grid summary: the nine-entry `gds` of the global output, taken
// from the 500 hPa geopotential height record.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "grib200.h"
#include "steps.h"

namespace oprisk {

// gds entries 1-9 = kgds entries 2, 3, 4, 5, 7, 8, 9, 12, 13.
using Gds = varnek::Gds;

// Opens `gribfile` (already cut at its first blank) on unit 11 and fills gds
// and kpds from its 500 hPa height record; stops when the file cannot be
// opened or holds no such record.
void get_gds(std::string_view gribfile, Gds& gds, grib200& kpds);

}  // namespace oprisk
