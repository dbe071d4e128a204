// oprisk's field acquisition: one forecast time of the global output into
// the converter's arrays.
#pragma once

#include <string>
#include <string_view>

#include "steps.h"

namespace oprisk {

// Reads every field of `gribfile` (cut at its first blank) on unit 11 into f
// (plev already set) and returns the 12-character datestr.
std::string read_degrib(std::string_view gribfile, varnek::Fields& f);

}  // namespace oprisk
