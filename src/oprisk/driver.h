// oprisk's main unit: the two parameter lines, grid recognition by size, the
// conversion or the unrecognised-grid stop.
#pragma once

namespace oprisk {

// Standard input: the GRIB file path and the output directory, one line each.
// 360 x 181 converts on 26 levels, 144 x 73 on 17; any other size is refused
// with stop code 999 (exit status 231) before anything is written.
void degrib2model_driver();

}  // namespace oprisk
