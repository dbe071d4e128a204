// The pressure levels (hPa) of the two global grids oprisk knows, top of the
// file first as the GRIB files list them: 26 on the 1-degree grid, 17 on the
// 2.5-degree grid.
#pragma once

#include <vector>

namespace oprisk_test {

inline const std::vector<int> kLevels26 = {1000, 975, 950, 925, 900, 850, 800, 750, 700,
                                           650,  600, 550, 500, 450, 400, 350, 300, 250,
                                           200,  150, 100, 70,  50,  30,  20,  10};
inline const std::vector<int> kLevels17 = {1000, 925, 850, 700, 600, 500, 400, 300, 250,
                                           200,  150, 100, 70,  50,  30,  20,  10};

}  // namespace oprisk_test
