// The conversion steps every converter is built from (the steps that need no
// GRIB access are declared in conversion.h, included here). varnek runs them
// all in their base form; a variant calls the same routine with its own
// choices (an argument, a settings struct whose defaults are varnek's values,
// or a table) and never carries a copy of a step.
//
// Conventions shared by every step:
//   - arrays count levels, planes and grid points from 1 in the names below
//     (point (i, j) of level k is element i + (j-1) nx + (k-1) nx ny, stored
//     0-based in the vectors: index (i-1) + (j-1) nx + (k-1) nx ny);
//   - every real is a 32-bit float, each operation rounded on its own;
//   - a level or surface plane is missing when its first point holds
//     `missing` exactly; no other point is ever tested;
//   - progress lines go through rt::Line (free format), dump tables through
//     rt::fixed_rows; a stop is rt::stop() after its message line;
//   - the GRIB file is read on unit 11 unless a step takes a unit.
//
// Which variant chooses what (base = varnek):
//   sulmet  22-level table with "PRESS " lines, own surface-read table,
//           "LEVEL " lines, 12-character datestr, dumps at level 10, no zero
//           defaults, get_fullgds without key lines and with kgds x 100.
//   oprisk  own grid summary (500 hPa height, gds of 9), 26/17-level tables,
//           own surface table, bottom-first level reads, RH line without k,
//           quiet rh_fix, no height correction, surface fill of planes 5-12,
//           no dumps, flip / cyclic column, its own output names and kgds
//           patches.
//   tandrel tile get_gds, level list 1025-25k, silent surface reads, level
//           reads Z,T,RH,U,V top first, always Lambert rotation, silent surface
//           fill, quiet rh_fix, one "ua :" line, "OZV_tile".
//   quessar no GRIB: level checks (RH line without k), full rh_fix, surface
//           fill of planes 5-12, humidity conversion without theta, writers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "grib200.h"
#include "records.h"

namespace varnek {

// ---------------------------------------------------------------------------
// The shared grid record `gdsinfo`: 12 integers, entries 1..12 (see get_gds).
struct GdsInfo {
  std::array<int32_t, 12> e{};
  int32_t& operator()(int n) { return e[static_cast<size_t>(n - 1)]; }
  int32_t operator()(int n) const { return e[static_cast<size_t>(n - 1)]; }
};

// ---------------------------------------------------------------------------
// Grid summary. grib_open: bfopen of the path (up to its first blank) on a
// unit, returns the status. open_failed: "Error opening unit=11, file name = "
// path <label> status, then the input failure of a file that cannot be
// opened (open_failure_cause: rt::cannot_open with the operating system's
// cause of the last failed grib_open, exit 2; tandrel passes " IRET= ").
// read_500hpa: searches parameter `param` on the 500 hPa isobaric surface
// with work arrays sized from the record's own grid; returns the status.
// stop_if_edition2_only: when the file on the unit holds edition 2 messages
// and no edition 1 message, one line saying so, then stop; else nothing.
// no_500hpa_record: that stop, or one line saying the record is missing and
// a stop.
// unreadable_500hpa_record: the record is there but its field cannot be
// delivered; one line, then stop.
// grib_open also makes the missing-data stops of the run name every GRIB
// file whose scan ended inside a message (cut_file_notes: one line per file).
// status_words: " (<what the status means>)", the tail of a converter's own
// stop line that gives a search status.
// get_gds: the base grid summary (param 11, unit 11, its lines) into
// gdsinfo entries 1..11 and kpds; stops on an open failure or when the file
// holds no 500 hPa record of the parameter or one whose field cannot be
// delivered (any status but 0, 9 and 98).
int32_t grib_open(int32_t unit, std::string_view path);
[[noreturn]] void open_failed(std::string_view path, int32_t status,
                              std::string_view label = " iostat = ");
[[noreturn]] void open_failure_cause(std::string_view path, int32_t status);
// capacity > 0 searches with exactly that many points (status 98 for a larger
// record, kpds and kgds filled all the same); 0 sizes the work arrays from the
// record's own grid, up to max_points (a grid varnek could still write on 39
// levels), beyond which the status stays 98.
// fresh_index builds the unit's search index anew (a negative skip count)
// instead of trusting the one kept for the unit, which may come from another
// file opened on the same unit before.
int32_t read_500hpa(int32_t unit, int32_t param, grib200& kpds, grib200& kgds,
                    int32_t capacity = 0, int64_t max_points = 2147483640 / (4 * 39),
                    bool fresh_index = false);
std::vector<std::string> cut_file_notes();
std::string status_words(int32_t status);
void stop_if_edition2_only(int32_t unit);
[[noreturn]] void no_500hpa_record(int32_t unit, int32_t param, int32_t status);
[[noreturn]] void unreadable_500hpa_record(int32_t param, int32_t status);
void get_gds(std::string_view gribfile, GdsInfo& gdsinfo, grib200& kpds);

// The nine-entry grid summary `gds` of the converters that summarise the
// 500 hPa height record (oprisk, tandrel): kgds entries 2, 3, 4, 5, 7, 8, 9,
// 12, 13 (nx, ny, La1, Lo1, LoV or last latitude, Dx or last longitude, Dy or
// increment, Latin1, Latin2), in the order of gdsinfo entries 1 to 9.
using Gds = std::array<int32_t, 9>;
Gds gds_of(const grib200& kgds);

// ---------------------------------------------------------------------------
// Field acquisition. A GribReader is the read state of one acquisition: the
// keys, KPDS and kgds as the reads leave them, kgds_found (the grid of the
// last read that delivered its field, status 0 or 9; all 0 before one did),
// the point count kf (unchanged by a read that finds nothing) and one bit map
// of npts entries.
struct GribReader {
  explicit GribReader(size_t npts, int32_t unit = 11);
  int32_t unit;
  int32_t kf = 0;
  grib200 jpds{}, jgds{}, kpds{}, kgds{}, kgds_found{};
  std::vector<uint8_t> lbmap;
  // Called after every read that delivered its field (kgds describes it), so
  // that a converter can refuse a record it cannot hold.
  std::function<void(const GribReader&)> on_delivered;
  // One gribget of parameter/level type/level value into target (npts
  // points); returns the status; target untouched unless delivered.
  int32_t read(int32_t param, int32_t ltype, int32_t level, std::span<float> target);
};

// Date string: KPDS 8..11 in two digits, 14 in hour_digits digits, leading
// zeros, asterisks when a value does not fit. Base: "KPDS vals " line, a
// year of 100 or more loses 100. sulmet: hour_digits 4. oprisk: hour_digits
// 4, only_exact_100, no kpds line. tandrel: no kpds line.
struct DateStringSettings {
  int32_t hour_digits = 3;
  bool only_exact_100 = false;
  bool kpds_line = true;
};
std::string date_string(const grib200& kpds, const DateStringSettings& s = {});

// Presets: first point of every level of Z, T, RH, U, V and every point of
// sfc become the missing value.
// planes_later: the surface planes get the missing value at their first
// point only and are marked pending (Fields::pending_planes); the surface
// reads then keep the rest of a plane that no record fills unwritten until
// complete_presets, which varnek's flow calls after the level checks, so a
// run that stops there never writes the planes a header's grid implies.
void presets(Fields& f, bool planes_later = false);

// Opening for the reads: bfopen on the unit; a failure writes
// "BFOPEN TROUBLE!!!! " status, then ends the run as an input failure
// (open_failure_cause) instead of going on to stop on fields it could not
// read.
void open_for_reads(std::string_view gribfile, int32_t unit = 11);

// Surface reads, one table row per read in table order. After the read:
// status_text (when set) is written with the status whatever it is; the
// rest only when `when` allows: scale (sulmet's hPa->Pa, when delivered),
// text (a line of its own), the soil line found_text level [found_tail]
// [status], then the dumps: E values of the plane from point c/divisor
// (c = the reader's point count; 1-based), only the values that exist.
// scale100 multiplies the plane by 100.0 only when the read delivered it.
enum class When : uint8_t { always, found };
struct Dump {
  int32_t count = 0;  // E; 0 = no dump
  int32_t divisor = 2;
};
struct SurfaceRead {
  int32_t plane = 0, param = 0, ltype = 0, level = 0;
  When when = When::always;
  std::string_view status_text{};
  bool scale100 = false;
  std::string_view text{};
  std::string_view found_text{};
  std::string_view found_tail{};
  bool found_status = false;
  Dump dump1{}, dump2{};
};
// varnek's twelve reads (also tandrel's keys; tandrel passes silent = true).
extern const std::array<SurfaceRead, 12> base_surface_reads;
void surface_reads(GribReader& r, Fields& f, std::span<const SurfaceRead> table,
                   bool silent = false);

// Level reads. Base: top level first, RH then Z, T, U, V; " AT LEVEL " after a
// failed Z, T, U, V read; the RH check of point 20; "Z,T,Q,U,V " at point
// nxny/2 + 55. sulmet: level_line. oprisk: bottom first, rh_first false,
// rh_at_level true, no rh check, ztquv_offset 0. tandrel: rh_first false,
// rh_at_level true, no rh check, no ztquv line.
struct LevelReadSettings {
  bool top_first = true;
  bool rh_first = true;      // RH, Z, T, U, V; false: Z, T, RH, U, V
  bool rh_at_level = false;  // a failed RH read writes " AT LEVEL " too
  bool rh_check = true;      // "gribgetd(1) rh of " when point 20 > 1.0e20
  bool level_line = false;   // "LEVEL " level value before the reads (sulmet)
  bool ztquv_line = true;
  int32_t ztquv_offset = 55;  // point nxny/2 + offset (1-based)
};
// Every variant's level reads also mark in f.winds_unread the levels at
// which neither wind read found a record (status 99).
void level_reads(GribReader& r, Fields& f, const LevelReadSettings& s = {});

// Wind rotation. rotate_lcc / rotate_str fill crot and srot (nx*ny from
// kgds entries 2, 3; at most crot.size() points, the rest 1 and 0; empty
// spans only test the grid) and return false for a grid whose winds cannot be
// rotated (cone constant 0 or not finite, Dx or Dy 0, a first point whose
// pole position is not finite; with the rotation flag set). rotate_lcc takes
// a first point at 90 000 millidegrees (times the hemisphere sign) as the
// projection pole. rotate_str also returns the last point's
// latitude/longitude and prints them (unless lat_lon_line is false).
bool rotate_lcc(const grib200& kgds, std::span<float> crot, std::span<float> srot);
bool rotate_str(const grib200& kgds, std::span<float> crot, std::span<float> srot, float& lat,
                float& lon, bool lat_lon_line = true);
// rotate_winds: applies crot/srot to every level, or to the given levels (1..nz,
// ascending), missing points kept, with the "MAG, I,K,old,new==> " lines.
// lambert_rotation: rotate_lcc and rotate_winds on every level, stopping with
// one line on a degenerate grid (tandrel's call).
void rotate_winds(Fields& f, std::span<const float> crot, std::span<const float> srot);
void rotate_winds(Fields& f, std::span<const float> crot, std::span<const float> srot,
                  std::span<const int32_t> levels);
void lambert_rotation(Fields& f, const grib200& kgds);
// wind_rotation_call: the base step ("using datsav(10)= ", by type 3/5/other;
// pass the reader's kgds_found) with all its lines and its stop on a grid that
// cannot be rotated. It turns only the levels that a wind record filled
// (Fields::winds_unread) and returns the others, whose rotation of their
// zeros writes no line and waits for rotate_pending_winds: run after the
// level checks, it costs a run that stops there nothing for the points that
// no record filled, and leaves every value as a rotation of all levels at
// once would.
struct PendingWinds {
  int32_t rep_type = 0;
  grib200 kgds{};
  std::vector<int32_t> levels;
};
PendingWinds wind_rotation_call(Fields& f, int32_t rep_type, const grib200& kgds);
void rotate_pending_winds(Fields& f, const PendingWinds& pending);

// get_fullgds: the 500 hPa temperature record's kgds from the open unit 11
// (capacity nx*ny), or a stop with "Error  getting GDS in get_fullgds ".
// Base lines: "inside get_fullgds..." path, "calling gribget ", the key lines,
// "return from gribget ", "leaving get_fullgds". after_search runs right after
// the search, before the status is shown (sulmet's x100 rescaling).
struct FullGdsSettings {
  bool path_in_first_line = true;  // tandrel: false
  bool calling_line = true;        // oprisk, tandrel: false
  bool key_lines = true;           // oprisk, sulmet, tandrel: false
  bool return_line = true;         // tandrel: false
  void (*after_search)(grib200& kgds) = nullptr;
};
void get_fullgds(std::string_view gribfile, int32_t nx, int32_t ny, grib200& kgds,
                 const FullGdsSettings& s = {});

// gdsinfo file from the GRIB file. fetch_gds: "calling get_fullgds with "
// path, get_fullgds, "back from get_fullgds". gdsinfo_file: the base step
// (fetch_gds, then write_gdsinfo_file).
grib200 fetch_gds(std::string_view gribfile, int32_t nx, int32_t ny,
                  const FullGdsSettings& s = {});
std::unique_ptr<rt::RecordWriter> gdsinfo_file(std::string_view gribfile,
                                               std::string_view outdir_line, std::string_view tag,
                                               int32_t nx, int32_t ny,
                                               const FullGdsSettings& fetch = {},
                                               const GdsinfoFileSettings& s = {});

// ---------------------------------------------------------------------------
// The flow of the converters that run varnek's steps in varnek's order
// (varnek with the defaults; sulmet with its 22-level table, surface table,
// four-digit forecast hour, "LEVEL " lines, no zero defaults, dumps at level
// 10 and its get_fullgds settings).
struct FlowSettings {
  std::span<const float> level_table{};  // empty: level_list(nz); else nz = its size
  bool press_lines = false;              // "PRESS " lines with level_table
  std::span<const SurfaceRead> surface_table = base_surface_reads;
  DateStringSettings date{};
  LevelReadSettings level_reads{};
  LevelCheckSettings level_checks{};
  SurfaceFillSettings fill{};
  int32_t dump_level = 20;
  FullGdsSettings fullgds{};
};
// check_grid: stops with "cannot convert a grid of <nx> x <ny> points on <nz>
// levels" when the grid cannot be held or written (fits_one_record).
void check_grid(int32_t nx, int32_t ny, int32_t nz);
// read_degrib: the grid summary again, date string, presets, the opening,
// surface and level reads and the wind rotation call; returns `datestr`, and
// in `winds` the wind levels whose rotation waits for rotate_pending_winds.
// (The settings have no default so that a variant's own three-argument
// read_degrib stays unambiguous.)
std::string read_degrib(std::string_view gribfile, Fields& f, GdsInfo& gdsinfo,
                        const FlowSettings& s, PendingWinds& winds);
// degrib2model: level list, read_degrib, level checks, height correction,
// surface fill, humidity conversion, dumps, output names, both files
// (committed together at the very end) and the centre values.
void degrib2model(std::string_view gribfile_line, std::string_view outdir_line, int32_t nx,
                  int32_t ny, int32_t nz, GdsInfo& gdsinfo, const FlowSettings& s = {});
// degrib2model_driver: es_ini, the two parameter lines, "GRIBFILE is ", the
// grid summary, check_grid, "calling degrib2model " nx ny nz, degrib2model.
void degrib2model_driver(int32_t nz, const FlowSettings& s = {});

// ---------------------------------------------------------------------------
// Corner geometry (`lambert`): logs its steps, returns the upper-right
// corner's latitude and longitude (degrees) of the Lambert grid in gdsinfo.
void lambert(const GdsInfo& gdsinfo, float& latitude, float& longitude);
// Five-point smoother, npass passes in place over nx x ny x nz.
void smooth(std::span<float> a, int32_t nx, int32_t ny, int32_t nz, int32_t npass);

}  // namespace varnek
