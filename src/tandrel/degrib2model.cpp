// tandrel's converter and main unit. The main unit reads the tile list,
// orders the tiles, refuses tiles of another forecast time than the first
// and sizes the combined grid from the last ordered tile;
// the converter reads each tile, copies it into the combined grid (later
// tiles win where they overlap), fills the surface after every tile and, after
// the last one, runs the base conversion steps on the combined grid and
// writes both outputs, committed together at the very end.
//
// Points that no tile covers hold the missing value. A level or soil plane
// that one tile lacks is never taken from memory left by another tile: a
// level the first tile has stops the run, a soil plane is filled over that
// tile's area from the same tile's layer above.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "runtime.h"
#include "tandrel.h"

namespace tandrel {

namespace {

const std::string kGridTag = "OZV_tile";
constexpr int32_t kTableLevel = 20;  // the level of the diagnostic tables

size_t tile_at(int32_t i, int32_t j, int32_t k) {
  return static_cast<size_t>(i - 1) + static_cast<size_t>(maxval.columns) * (j - 1) +
         static_cast<size_t>(dims_points) * (k - 1);
}

struct Placed {
  const Gds& gds;
  int32_t ival, jval;
};

// Copies the tile's own points of `levels` levels into the combined field,
// one tile row at a time: both layouts run along a row first.
void merge_field(const std::vector<float>& tile, varnek::FieldArray& combined,
                 const varnek::Fields& f, const Placed& p, int32_t levels) {
  const auto columns = static_cast<ptrdiff_t>(p.gds[0]);
  for (int32_t k = 1; k <= levels; ++k)
    for (int32_t j = 1; j <= p.gds[1]; ++j) {
      const size_t to = static_cast<size_t>(p.ival - 1) +
                        static_cast<size_t>(f.nx) * static_cast<size_t>(p.jval - 2 + j) +
                        f.nxny() * static_cast<size_t>(k - 1);
      const auto from = tile.begin() + static_cast<ptrdiff_t>(tile_at(1, j, k));
      std::copy(from, from + columns, combined.begin() + to);
    }
}

void merge(const TileArrays& tile, varnek::Fields& f, const Placed& p) {
  merge_field(tile.z, f.z, f, p, nz);
  merge_field(tile.t, f.t, f, p, nz);
  merge_field(tile.rh, f.rh, f, p, nz);
  merge_field(tile.u, f.u, f, p, nz);
  merge_field(tile.v, f.v, f, p, nz);
  merge_field(tile.sfc, f.sfc, f, p, varnek::nsfcfld);
}

struct Field {
  const char* name;
  std::vector<float> TileArrays::*values;
};
constexpr std::array<Field, 5> kFields = {{{"height", &TileArrays::z},
                                           {"temperature", &TileArrays::t},
                                           {"relative humidity", &TileArrays::rh},
                                           {"u wind", &TileArrays::u},
                                           {"v wind", &TileArrays::v}}};

// Which levels of each field the first tile has.
using Presence = std::array<std::array<bool, nz>, kFields.size()>;

Presence presence_of(const TileArrays& tile) {
  Presence p{};
  for (size_t n = 0; n < kFields.size(); ++n)
    for (int32_t k = 1; k <= nz; ++k)
      p[n][k - 1] = (tile.*kFields[n].values)[tile_at(1, 1, k)] != varnek::missing;
  return p;
}

// A later tile lacking a level the first tile has would leave that level's
// points to whatever the arrays held before.
void check_levels(std::string_view path, const TileArrays& tile, const Presence& first,
                  std::span<const float> plev) {
  const Presence here = presence_of(tile);
  for (size_t n = 0; n < kFields.size(); ++n)
    for (int32_t k = 1; k <= nz; ++k)
      if (first[n][k - 1] && !here[n][k - 1]) {
        rt::Line() << "tile file " + std::string(path) + " has no " + kFields[n].name +
                          " at level:"
                   << plev[k - 1];
        varnek::missing_data_stop();
      }
}

// Soil planes 9 to 12 that this tile lacks, from its planes 7 and 8, over
// its own area of the combined grid.
void fill_tile_soil(const TileArrays& tile, varnek::Fields& f, const Placed& p) {
  for (int32_t k = 9; k <= varnek::nsfcfld; ++k) {
    if (tile.sfc[tile_at(1, 1, k)] != varnek::missing) continue;
    const int32_t from = k % 2 == 1 ? 7 : 8;
    auto plane = f.plane(k);
    const auto source = f.plane(from);
    for (int32_t j = 1; j <= p.gds[1]; ++j)
      for (int32_t i = 1; i <= p.gds[0]; ++i) {
        const size_t n = static_cast<size_t>(p.ival - 2 + i) +
                         static_cast<size_t>(f.nx) * static_cast<size_t>(p.jval - 2 + j);
        plane[n] = source[n];
      }
  }
}

// The points of the combined grid that the tiles placed so far cover.
class Coverage {
 public:
  explicit Coverage(const varnek::Fields& f) : nx_(static_cast<size_t>(f.nx)), covered_(f.nxny()) {}
  void add(const Placed& p) {
    for (int32_t j = 1; j <= p.gds[1]; ++j) {
      const size_t row = static_cast<size_t>(p.ival - 1) + nx_ * static_cast<size_t>(p.jval - 2 + j);
      std::fill_n(covered_.begin() + static_cast<ptrdiff_t>(row), p.gds[0], true);
    }
  }
  // The uncovered points as runs [first, last) of one level.
  std::vector<std::array<size_t, 2>> gaps() const {
    std::vector<std::array<size_t, 2>> runs;
    for (size_t n = 0; n < covered_.size();) {
      if (covered_[n]) {
        ++n;
        continue;
      }
      const size_t first = n;
      while (n < covered_.size() && !covered_[n]) ++n;
      runs.push_back({first, n});
    }
    return runs;
  }

 private:
  size_t nx_;
  std::vector<bool> covered_;
};

// Every merge writes all levels and planes of its points, and every other
// step of the tile loop reads a point of the combined grid only to write the
// same point (the surface fill's test reads point 1,1, which the first tile
// covers), so a point that a tile covers ends the same whatever it held
// before; only the points no tile covers need the missing value, written
// once after the loop.
void fill_missing(varnek::Fields& f, const Coverage& coverage) {
  const auto gaps = coverage.gaps();
  if (gaps.empty()) return;
  const size_t nxny = f.nxny();
  for (varnek::FieldArray* a : {&f.z, &f.t, &f.rh, &f.u, &f.v, &f.sfc})
    for (size_t level = 0; level < a->size() / nxny; ++level)
      for (const auto& [first, last] : gaps)
        std::fill(a->begin() + level * nxny + first, a->begin() + level * nxny + last,
                  varnek::missing);
}

// The reference time and forecast hour that make datestr: the combined grid
// is one forecast time, named by it.
constexpr int32_t kDateEntries[] = {8, 9, 10, 11, 14};

// A tile of another forecast time (another forecast hour, or one left from
// an earlier cycle) would be merged into a grid of two valid times.
void check_date(std::string_view path, const grib200& kpds, const grib200& first) {
  for (int32_t e : kDateEntries)
    if (at(kpds, e) != at(first, e)) {
      const varnek::DateStringSettings quiet{.kpds_line = false};
      rt::Line() << "tile " + std::string(path) + ": its date string " +
                        varnek::date_string(kpds, quiet) + " is not the first tile's " +
                        varnek::date_string(first, quiet) +
                        ": every tile must hold the same forecast time";
      rt::stop();
    }
}

}  // namespace

void degrib2model(const std::vector<std::string>& names, std::string_view outdir, int32_t nx,
                  int32_t ny) {
  varnek::Fields f(nx, ny, nz);
  Coverage coverage(f);
  f.plev = varnek::level_list(nz);
  TileArrays tile;
  std::optional<varnek::Fields> compact;
  Presence first_levels{};
  Gds first{}, gds{};
  float la1 = 0.0f, lo1 = 0.0f;
  std::string datestr;
  const auto ntiles = static_cast<int32_t>(names.size());

  for (int32_t c = 1; c <= ntiles; ++c) {
    const std::string_view path = rt::name_of(names[static_cast<size_t>(c - 1)]);
    grib200 kpds{};
    get_gds(path, gds, kpds, 21 + c);
    check_tile_size(path, gds);
    datestr = read_degrib(path, gds[0] * gds[1], f.plev, tile, compact);
    if (c == 1) {
      first = gds;
      first_levels = presence_of(tile);
    } else {
      check_levels(path, tile, first_levels, f.plev);
    }
    if (gds[3] >= 180000) gds[3] -= 360000;
    if (c == 1) {
      la1 = static_cast<float>(gds[2]);
      lo1 = static_cast<float>(gds[3]);
    }
    int32_t ival = 0, jval = 0;
    place(path, first, gds, ival, jval);
    rt::Line() << "writing from I,J= " << ival << jval;
    check_inside(path, gds, ival, jval, nx, ny);
    const Placed placed{gds, ival, jval};
    merge(tile, f, placed);
    coverage.add(placed);
    varnek::surface_fill(f.sfc, f.nxny(), 0,
                         {.grid104_rule = false, .fill_lines = false, .zero_defaults = false});
    fill_tile_soil(tile, f, placed);
  }

  // The combined grid, after the last tile; the compact fields are not
  // needed any more and would add to the final steps' peak.
  compact.reset();
  fill_missing(f, coverage);
  varnek::level_checks(f, 0,
                       {.rh_line_with_level = false, .grid104_rule = false,
                        .rh_form = varnek::RhFixForm::quiet});
  varnek::height_correction(f);
  varnek::humidity_conversion(f, {});
  // Only the dumps read theta, at a few hundred points: those alone are
  // computed, so the rest of the array is never touched.
  varnek::FieldArray theta(f.size3());
  const int32_t ua_level[] = {nz / 2};
  varnek::theta_at_dumps(f, theta, kTableLevel, ua_level);
  varnek::dump_ua(f, theta, nz / 2);
  rt::Line() << "WRITING THE DATA TO FILE";
  const auto model = varnek::open_model_file(varnek::model_file_name(outdir, datestr, kGridTag), nz);
  rt::Line() << "gds based sw values " << 0.001f * la1 << 0.001f * lo1;
  float ne_lat = 0.0f, ne_lon = 0.0f;
  lambert(ne_lat, ne_lon, gds);
  rt::Line() << "gds based ne corner " << ne_lat << ne_lon;

  grib200 kgds{};
  varnek::get_fullgds(rt::name_of(names.back()), gds[0], gds[1], kgds,
                      {.path_in_first_line = false, .calling_line = false, .key_lines = false,
                       .return_line = false});
  // The combined grid's size and origin; the rest is the last tile's.
  at(kgds, 2) = nx;
  at(kgds, 3) = ny;
  at(kgds, 4) = first[2];
  at(kgds, 5) = first[3] >= 180000 ? first[3] - 360000 : first[3];
  const auto gdsinfo = varnek::write_gdsinfo_file(varnek::gdsinfo_file_name(outdir, kGridTag),
                                                  kgds, {.lines = false});
  varnek::dump_level_tables(f, theta, kTableLevel);
  theta = {};
  varnek::write_model_records(*model, f);
  varnek::centre_values(f.sfc, nx, ny, {.header = {}});
  rt::Line() << "leaving degrib2model";
  rt::commit_all({gdsinfo.get(), model.get()});
}

void degrib2model_driver() {
  varnek::es_ini();
  TileList list = read_tile_list();
  std::vector<int32_t> numbers = tile_numbers(list.names);
  order_tiles(numbers, list.names);

  const auto ntiles = static_cast<int32_t>(list.names.size());
  std::vector<Gds> grids(list.names.size());
  std::vector<std::array<int32_t, 2>> at_ij(list.names.size());
  grib200 first_kpds{};
  int32_t most_i = 0, most_j = 0, nx = 0, ny = 0;
  for (int32_t k = 1; k <= ntiles; ++k) {
    const size_t n = static_cast<size_t>(k - 1);
    const std::string_view path = rt::name_of(list.names[n]);
    grib200 kpds{};
    get_gds(path, grids[n], kpds, 11 + k);
    if (k == 1)
      first_kpds = kpds;
    else
      check_date(path, kpds, first_kpds);
    place(path, grids[0], grids[n], at_ij[n][0], at_ij[n][1]);
    most_i = std::max(most_i, at_ij[n][0] - 1);
    most_j = std::max(most_j, at_ij[n][1] - 1);
    if (k == ntiles) {
      nx = most_i + grids[n][0];
      ny = most_j + grids[n][1];
      rt::Line() << "computed NX,NY= " << nx << ny;
    }
  }
  // NX and NY come from the last tile alone; another tile may reach further.
  for (size_t n = 0; n < grids.size(); ++n)
    check_inside(rt::name_of(list.names[n]), grids[n], at_ij[n][0], at_ij[n][1], nx, ny);
  varnek::check_grid(nx, ny, nz);
  degrib2model(list.names, list.outdir, nx, ny);
}

}  // namespace tandrel
