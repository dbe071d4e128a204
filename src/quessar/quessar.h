// quessar: the global-model file converter. It reads no GRIB: its grid and
// levels come from the description file "./InputModelInf.txt", its fields
// from the global field file (big-endian sequential records), and it runs
// the shared conversion steps of conversion.h on them.
//
// Only what differs from the GRIB converters lives here: the three inputs,
// the undefined-value mapping, the hand-built grid description, the output
// names, the slice file and the order of the steps (conv2model).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"

namespace quessar {

inline constexpr const char* description_path = "./InputModelInf.txt";
inline constexpr const char* date_path = "./adate.txt";

// The global field file's undefined value 9.999e20 (bits 6258D19A).
inline constexpr float undefined = 9.999e20f;

// What the description file holds: the model name (its first 15 characters,
// blank-padded), the grid size, the seven grid integers (data representation
// type, first-point latitude and longitude, last-point latitude and
// longitude, i- and j-increment, in kgds units) and the levels in hPa,
// bottom first. nx, ny >= 2, nz >= 1 and a grid whose records can be
// written are guaranteed: anything else was refused as an input failure.
struct Description {
  std::string name;
  int32_t nx = 0, ny = 0, nz = 0;
  std::array<int32_t, 7> grid{};
  std::vector<float> plev;
};
Description read_description();

// The progress lines on the description: "using hardwired stuff! " nx ny
// nz, the levels, the name's length up to its first blank (-1 when it holds
// none), the name up to its first blank and "MODELO UTILIZADO=" with it.
void description_lines(const Description& d);

// The date file must exist and hold a token; the token itself is not used.
void read_date_file();

// The global field file: the arrays sized from the description (only once
// the file is known to hold every record they need), every record of the
// file's table in order, then the soil copies (7 := 5, 8 := 6, 9 := 11,
// 10 := 12). Humidity levels nz-4..nz, which the file does not hold, are
// left missing at their first point.
varnek::Fields read_global_fields(const std::string& path, const Description& d);

// Undefined values: missing in Z, T, RH, U, V; 0.0 in every surface plane;
// then plane 1 missing at every point.
void map_undefined(varnek::Fields& f);

// The output names: the model input file and the slice file beside the
// global field file (P ".OZVwrk", P ".OZVwrk2"), the gdsinfo file in the
// gdsinfo directory (D "/gdsinfo.OZVwrk"). A parameter line without a blank
// in its 255 characters, a name that would not fit whole with its ending
// blank in 255 characters, or an empty D is refused (exit 2) before any work.
struct OutputNames {
  std::string model, slice, gdsinfo;
};
OutputNames output_names(std::string_view glbfile, std::string_view gdsdir);

// The hand-built grid description of the gdsinfo record, the latitudes
// (entries 4 and 7) already with their signs reversed; every entry the
// conversion gives no value holds 0.
std::array<int32_t, 200> build_kgds(const Description& d);

// The three outputs and their progress lines, committed together.
void write_outputs(const Description& d, const OutputNames& names, std::string_view glbfile,
                   const varnek::Fields& f);

// The conversion routine: the inputs, the checks and repairs, the humidity
// conversion and the outputs.
void conv2model(std::string_view glbfile_line, std::string_view gdsdir_line);

}  // namespace quessar
