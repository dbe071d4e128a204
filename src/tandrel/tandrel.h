// tandrel: converts one forecast time delivered as several GRIB edition 1
// files, each one rectangular tile of a common Lambert conformal grid, into
// the model input file and the gdsinfo file of the grid the tiles make up
// together (the combined grid, 39 levels 1000 to 50 hPa).
//
// Standard input: one tile path a line (each used up to its first blank;
// the tile number is read from the two columns that end at the first
// name's length), the end line "9999", then the output directory.
//
// What differs from varnek's flow (src/varnek/steps.h):
//   grid summary    the 500 hPa height record into the nine-entry gds, one
//                   open and close per call on a unit of its own
//   placement       every tile's first point on the first tile's projection
//   reads           silent surface reads, Z, T, RH, U, V top first, always
//                   the Lambert rotation, into a 59 x 47 tile layout
//   merge           each tile copied into the combined grid, later tiles win,
//                   the surface fill after every tile
//   final steps     quiet rh_fix, one "ua :" line, "OZV_tile", the gdsinfo
//                   record with the combined grid's size and origin
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grib200.h"
#include "steps.h"

namespace tandrel {

// The tile layout: the largest tile the program holds, and one level of it.
struct MaxVal {
  int32_t columns = 59;
  int32_t rows = 47;
};
inline constexpr MaxVal maxval{};
inline constexpr int32_t dims_columns = 59, dims_rows = 47, dims_points = 59 * 47;
// Every tile-layout point outside the tile.
inline constexpr float tile_pad = -9999.0f;

inline constexpr int32_t nz = 39;
// Tile list slots: 29 names and the end line.
inline constexpr int32_t max_lines = 30;

using varnek::Gds;

// ---------------------------------------------------------------------------
// Tile list (standard input). names holds the ntiles name lines (255
// characters each, blank padded) in input order; outdir the line after the
// end line. An empty list, a list without an end line within 30 lines, an
// empty or too long output directory are refused as input failures (exit 2).
struct TileList {
  std::vector<std::string> names;
  std::string outdir;
};
TileList read_tile_list();
// The tile number of each name: the integer in the two columns that end at
// the first name's length ("these are the tile numbers: " and one line each).
// A first name shorter than 2 characters, one without a blank in its line,
// or a field that is not an integer (blanks or a sign alone included, as a
// shorter name leaves them) is refused (exit 2).
std::vector<int32_t> tile_numbers(const std::vector<std::string>& names);
// Bubble passes until a smallest number is first and a largest last, with
// the lines "sorting the tile numbers" and "new order " per pass; the names
// move with their numbers.
void order_tiles(std::vector<int32_t>& numbers, std::vector<std::string>& names);

// ---------------------------------------------------------------------------
// Grid summary of one tile file: opened on `unit`, its 500 hPa height record
// into gds and kpds, closed again. Stops when the file cannot be opened or
// holds no such record.
void get_gds(std::string_view name, Gds& gds, grib200& kpds, int32_t unit);

// Placement: the column and row of the combined grid at which the tile's
// first point lies, measured on the tile's projection from the first tile's
// first point. False when the tile's projection cannot place it (a grid
// length or cone constant of 0, or a distance beyond any grid).
bool get_index(const Gds& first, int32_t& ival, int32_t& jval, const Gds& gds);
// Whether the tile's first point lies west or south of the first tile's by
// 100 m or more, on the tile's projection (get_index counts such a distance
// as if it lay east or north). Neither when the tile cannot be placed.
struct Side {
  bool west = false, south = false;
};
Side west_or_south(const Gds& first, const Gds& gds);
// The tile's north-east corner (degrees), for a log line.
void lambert(float& latitude, float& longitude, const Gds& gds);

// Stops naming the tile file when the tile cannot be placed, lies west or
// south of the first tile, is larger than the tile layout, or (with nx, ny >
// 0) reaches beyond the combined grid.
void place(std::string_view path, const Gds& first, const Gds& gds, int32_t& ival,
           int32_t& jval);
void check_tile_size(std::string_view path, const Gds& gds);
void check_inside(std::string_view path, const Gds& gds, int32_t ival, int32_t jval, int32_t nx,
                  int32_t ny);

// ---------------------------------------------------------------------------
// One tile in the tile layout: Z, T, RH, U, V (59 x 47 x nz) and sfc
// (59 x 47 x 12).
struct TileArrays {
  std::vector<float> z, t, rh, u, v, sfc;
  TileArrays();
};
// Moves a compact field of shape gds(1) x gds(2) x levels into the tile
// layout, every other point the pad value.
void resort_1d(std::span<const float> source, std::span<float> destination, int32_t levels,
               const Gds& shape);
// Reads every field of one tile file into `tile` and returns its datestr.
// `compact` holds the compact fields from one tile to the next, so that
// every tile does not map new pages for them: each tile starts them all
// zero, as new ones would be.
std::string read_degrib(std::string_view path, int32_t points, std::span<const float> plev,
                        TileArrays& tile, std::optional<varnek::Fields>& compact);

// The converter: reads, places and merges every tile, then converts and
// writes the combined grid.
void degrib2model(const std::vector<std::string>& names, std::string_view outdir, int32_t nx,
                  int32_t ny);
// The main unit.
void degrib2model_driver();

}  // namespace tandrel
