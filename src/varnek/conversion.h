// The conversion steps that need no GRIB access: the arrays of one forecast
// time, the saturation tables, the level list, the level checks with the
// humidity repair, the height correction, the surface fill, the humidity
// conversion, the dumps and the writers of the model input file and the
// gdsinfo record. A converter that reads no GRIB (quessar) builds from this
// header and its library alone; steps.h adds the GRIB steps on top of it.
// The conventions of steps.h hold here too.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "field_array.h"
#include "records.h"

namespace varnek {

// The missing value (bit pattern C7C34F80).
inline constexpr float missing = -99999.0f;
// Number of surface planes (`nsfcfld`).
inline constexpr int32_t nsfcfld = 12;

// Nearest integer, halves away from zero (the pressure of a level as a GRIB
// level value, the pressures of the humidity repair lines).
int32_t nint(float x);

// ---------------------------------------------------------------------------
// The converter's arrays for one forecast time, sized from the grid when
// constructed (all zero, FieldArray): Z, T, RH (mixing ratio after
// humidity_conversion), U, V (nx*ny*nz each), sfc (nx*ny*12); and plev (nz,
// filled by level_list).
// nx*ny*nz*4 must stay below 2^31 - 8 (one record); see fits_one_record.
struct Fields {
  Fields(int32_t nx, int32_t ny, int32_t nz);
  int32_t nx, ny, nz;
  std::vector<float> plev;
  FieldArray z, t, rh, u, v, sfc;

  size_t nxny() const { return static_cast<size_t>(nx) * static_cast<size_t>(ny); }
  size_t size3() const { return nxny() * static_cast<size_t>(nz); }
  // The arrays are made in huge pages (FieldArray) when they are modest.
  bool huge_arrays() const;
  // Level k (1..nz) of one of z, t, rh, u, v (or of a theta array of size3()).
  template <class Array>
  auto level(Array& a, int32_t k) const {
    return std::span(a).subspan(static_cast<size_t>(k - 1) * nxny(), nxny());
  }
  // Surface plane k (1..12).
  std::span<float> plane(int32_t k);
  std::span<const float> plane(int32_t k) const;

  // Surface planes whose preset (the missing value at every point) is still
  // to be written: only their first point holds it (presets with
  // planes_later). complete_presets writes the rest and clears the marks.
  std::array<bool, nsfcfld> pending_planes{};
  void complete_presets();

  // Levels (entry k-1 for level k) at which the reads of both wind
  // components found no record, so that U and V hold 0.0 there but for the
  // preset first point (level_reads sets it; empty: every level was read).
  std::vector<bool> winds_unread;
};

// True when a grid of nx x ny points and nz levels can be held and written
// (nx, ny >= 1, nz >= 1, 4*nx*ny*nz < 2^31 - 8 and 48*nx*ny likewise).
bool fits_one_record(int64_t nx, int64_t ny, int64_t nz);

// ---------------------------------------------------------------------------
// Saturation tables (`es_ini`, `estab`): es_gg in hPa and es_tetens in Pa,
// indices 15000..45000 (hundredths of a kelvin). Filled once per process.
void es_ini();
float es_gg(int32_t index);      // index clamped to 15000..45000
// The whole es_gg table: entry 0 is index 15000, entry 30000 index 45000.
std::span<const float> es_gg_entries();
float es_tetens(int32_t index);  // index clamped to 15000..45000

// ---------------------------------------------------------------------------
// Level list. Base rule by nz: nz >= 38 -> 1025 - 25k; 17 -> the 17-level
// list; 20 -> 1050 - 50k; any other nz -> 1025 - 25k as well (no program
// passes one). Variants with a table of their own pass it; press_lines
// writes one "PRESS " line per level (sulmet).
std::vector<float> level_list(int32_t nz);
std::vector<float> level_list(std::span<const float> table, bool press_lines = false);
inline constexpr std::array<float, 17> levels17 = {1000, 925, 850, 700, 600, 500, 400, 300, 250,
                                                   200,  150, 100, 70,  50,  30,  20,  10};

// ---------------------------------------------------------------------------
// Stop on missing data (a missing field or record, a humidity column that
// cannot be repaired), after the stop's own line: rt::stop, and on stderr
// after " STOP 1" the lines of the notes source, which a converter that
// reads its input with the GRIB steps sets when it opens a GRIB file (the
// files cut short inside a message); a converter that sets none stops
// exactly as rt::stop.
[[noreturn]] void missing_data_stop();
using StopNotes = std::vector<std::string> (*)();
void set_missing_data_notes(StopNotes notes);

// ---------------------------------------------------------------------------
// Humidity repair (`rh_fix`). full: with the "checking RH at lev= " lines
// (varnek, sulmet, quessar); quiet: without them (oprisk, tandrel). Stops with
// "RH patch did not work." when the column cannot be made complete.
enum class RhFixForm { full, quiet };
void rh_fix(int32_t nx, int32_t ny, int32_t nz, std::span<float> rh, std::span<const float> plev,
            RhFixForm form = RhFixForm::full);

// ---------------------------------------------------------------------------
// Level checks: per level, bottom first, Z, T, RH, U, V on the first point;
// a missing Z, T, U or V stops with its line.
struct LevelCheckSettings {
  bool rh_line_with_level = true;  // "RH data missing at level: " k plev; false: plev only
  bool grid104_rule = true;        // on grid 104 average/copy instead of rh_fix
  RhFixForm rh_form = RhFixForm::full;
};
void level_checks(Fields& f, int32_t grid, const LevelCheckSettings& s = {});

// Lowest-level height correction ("modified Z1000 at " count " points").
// Needs nz >= 4; with fewer levels nothing is changed or written.
void height_correction(Fields& f);

// Surface fill: missing planes reported and soil layers copied, then the
// zero defaults (0.14 / 273.15) of planes 5..12.
struct SurfaceFillSettings {
  int32_t first_plane = 1;     // oprisk, quessar: 5 (planes below are neither tested nor defaulted)
  bool grid104_rule = true;    // on grid 104 copy from planes 5/6 (else 7/8)
  bool fill_lines = true;      // "filling soil temp data..." / "filling soil moisture data..."
  bool zero_defaults = true;   // sulmet, tandrel: false
};
void surface_fill(std::span<float> sfc, size_t nxny, int32_t grid, const SurfaceFillSettings& s = {});

// Humidity conversion: RH (%) -> mixing ratio (kg/kg) in place; theta
// (size3()) is computed when not empty (only the dumps read it).
void humidity_conversion(Fields& f, std::span<float> theta);
// The factor that turns a temperature at pressure p (hPa) into potential
// temperature: theta = t * theta_factor(p), as humidity_conversion forms it.
float theta_factor(float p);

// Diagnostic dumps. dump_ua: one "ua :" line at (nx/2, ny/2) of level k.
// dump_level_tables: "level N" nx ny, "mixr * 1000." and the five tables of
// level N. diagnostic_dumps: ua of level nz and 1, then the tables of `level`
// (sulmet: 10). Grids too small print only the values that exist.
void dump_ua(const Fields& f, std::span<const float> theta, int32_t k);
void dump_level_tables(const Fields& f, std::span<const float> theta, int32_t level);
void diagnostic_dumps(const Fields& f, std::span<const float> theta, int32_t level = 20);
// theta (size3()) at exactly the points diagnostic_dumps(f, theta, level)
// prints, as humidity_conversion would leave it there; no other point is
// written, so a zeroed FieldArray costs only the pages of those points.
void theta_at_dumps(const Fields& f, std::span<float> theta, int32_t level = 20);
// The same for a flow that writes its "ua :" lines at ua_levels instead of
// diagnostic_dumps' two, and the tables of `level`.
void theta_at_dumps(const Fields& f, std::span<float> theta, int32_t level,
                    std::span<const int32_t> ua_levels);

// ---------------------------------------------------------------------------
// Output names. gridtag: 221 "OZV221", 212 "OZV212", 104 "OZV104", 255
// "OZVwrk", any other grid "OZV" and the number in three digits.
// model_file_name: outdir (line, up to its first blank) "/" datestr "." tag;
// gdsinfo_file_name: outdir "/" "gdsinfo." tag; both refuse (exit 2) an
// empty directory part or a name longer than 255 characters
// (rt::output_file_name). checked_lines: the refusals of the two parameter
// lines and of both names, before any work (a GRIB line or an output
// directory line without a blank in its 255 characters, names that will
// not fit with a datestr of hour_digits and a tag as long as tag_form);
// returns the GRIB path. output_names_line: tag " data ---> " name.
std::string gridtag(int32_t grid);
std::string model_file_name(std::string_view outdir_line, std::string_view datestr,
                            std::string_view tag);
std::string gdsinfo_file_name(std::string_view outdir_line, std::string_view tag);
std::string_view checked_lines(std::string_view gribfile_line, std::string_view outdir_line,
                               int32_t hour_digits, std::string_view tag_form);
void output_names_line(std::string_view tag, std::string_view name);

// Model input file: open_model_file creates it (under its temporary name)
// and writes record 1 (nz); write_model_records writes records 2..7 (U, V,
// Z, mixing ratio, plev, sfc; oprisk passes its 145-column copies);
// model_file_banner: the asterisk lines and "dimensions nx,ny,nz ".
// Nothing is committed here: the program commits both outputs at its end.
std::unique_ptr<rt::RecordWriter> open_model_file(const std::string& name, int32_t nz);
void write_model_records(rt::RecordWriter& w, std::span<const float> u, std::span<const float> v,
                         std::span<const float> z, std::span<const float> mixr,
                         std::span<const float> plev, std::span<const float> sfc);
void write_model_records(rt::RecordWriter& w, const Fields& f);
void model_file_banner(int32_t nx, int32_t ny, int32_t nz);

// gdsinfo file. write_gdsinfo_file: "GDS written to " name, creates the
// file, "writing kgds " entries 1..14, the one record of 200 integers;
// past_close_line adds "past 14 close" (oprisk, quessar); lines false writes
// none of these lines (tandrel).
struct GdsinfoFileSettings {
  bool lines = true;
  bool past_close_line = false;
};
std::unique_ptr<rt::RecordWriter> write_gdsinfo_file(const std::string& name,
                                                     std::span<const int32_t, 200> kgds,
                                                     const GdsinfoFileSettings& s = {});

// Centre values: the header lines, then "field, value " k and plane k at
// (nx/2, ny/2) for k = 1..12; three_quarters adds the 12 lines at
// (3nx/4, 3ny/4) (oprisk, quessar). A point outside the grid prints no value.
struct CentreValueSettings {
  std::vector<std::string> header{"writing these sfc values to the OZV file...",
                                  "at center of input grid"};
  bool three_quarters = false;
};
void centre_values(std::span<const float> sfc, int32_t nx, int32_t ny,
                   const CentreValueSettings& s = {});

}  // namespace varnek
