// oprisk's field acquisition: one forecast time of the global output into
// the converter's arrays.
#pragma once

#include <string>
#include <string_view>

#include "steps.h"

namespace oprisk {

// The global output's datestr: a four-digit forecast hour, and a year of
// century reduced only when it is exactly 100.
inline constexpr varnek::DateStringSettings date_settings{
    .hour_digits = 4, .only_exact_100 = true, .kpds_line = false};

// Reads every field of `gribfile` (cut at its first blank) on unit 11 into f
// (plev already set) and returns the 12-character datestr.
std::string read_degrib(std::string_view gribfile, varnek::Fields& f);

}  // namespace oprisk
