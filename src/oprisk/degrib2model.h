// oprisk's converter: checks, repairs and converts one forecast time of the
// global output and writes the model input file and the gdsinfo file.
#pragma once

#include <cstdint>
#include <string_view>

namespace oprisk {

// Level counts of the two grids oprisk knows.
inline constexpr int32_t kLevelsOneDegree = 26;  // 360 x 181
inline constexpr int32_t kLevelsTwoHalf = 17;    // 144 x 73

// gribfile_line and outdir_line are the 255-character parameter lines. On the
// 2.5-degree grid nx comes back as 145, the width of the written records.
void degrib2model(std::string_view gribfile_line, std::string_view outdir_line, int32_t& nx,
                  int32_t ny, int32_t nz);

}  // namespace oprisk
