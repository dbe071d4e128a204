// Field acquisition of one tile: the date from the tile's 500 hPa height
// record, the base surface reads (silent) and level reads (height,
// temperature, humidity, winds, top first), the Lambert rotation of the
// winds, then the move into the fixed tile layout.
//
// Every record a tile delivers must describe the tile's own grid: one that
// describes another would be placed (and its winds rotated) over points that
// are not its own.
#include <algorithm>
#include <string>

#include "runtime.h"
#include "tandrel.h"

namespace tandrel {

namespace {

constexpr size_t kLevelPoints = static_cast<size_t>(dims_points);
constexpr int32_t kUnitDate = 31;
constexpr int32_t kUnitReads = 11;

[[noreturn]] void foreign_record(std::string_view path, const varnek::GribReader& r,
                                 const Gds& tile) {
  const Gds g = varnek::gds_of(r.kgds);
  rt::Line() << "the record of parameter " + std::to_string(at(r.jpds, 5)) + ", level type " +
                    std::to_string(at(r.jpds, 6)) + ", level " + std::to_string(at(r.jpds, 7)) +
                    " of tile file " + std::string(path) + " describes a grid of " +
                    std::to_string(g[0]) + " x " + std::to_string(g[1]) +
                    " points other than the tile's " + std::to_string(tile[0]) + " x " +
                    std::to_string(tile[1]);
  rt::stop();
}

// The compact fields of a tile of gds's shape, all zero.
varnek::Fields& compact_for(std::optional<varnek::Fields>& kept, const Gds& gds) {
  if (kept && kept->nx == gds[0] && kept->ny == gds[1]) {
    for (varnek::FieldArray* a : {&kept->z, &kept->t, &kept->rh, &kept->u, &kept->v, &kept->sfc})
      std::fill(a->begin(), a->end(), 0.0f);
    kept->pending_planes = {};
  } else {
    kept.reset();
    kept.emplace(gds[0], gds[1], nz);
  }
  return *kept;
}

}  // namespace

TileArrays::TileArrays()
    : z(kLevelPoints * nz), t(kLevelPoints * nz), rh(kLevelPoints * nz), u(kLevelPoints * nz),
      v(kLevelPoints * nz), sfc(kLevelPoints * varnek::nsfcfld) {}

void resort_1d(std::span<const float> source, std::span<float> destination, int32_t levels,
               const Gds& shape) {
  const size_t cols = static_cast<size_t>(maxval.columns), rows = static_cast<size_t>(maxval.rows);
  const size_t nlev = static_cast<size_t>(std::max(levels, 0));
  const size_t ni = static_cast<size_t>(std::clamp(shape[0], 0, maxval.columns));
  const size_t nj = static_cast<size_t>(std::clamp(shape[1], 0, maxval.rows));
  const size_t sx = static_cast<size_t>(std::max(shape[0], 0));
  const size_t sxy = sx * static_cast<size_t>(std::max(shape[1], 0));
  // Each destination point is written once: a row's source values, then the
  // pad up to the next row's start. The values of a row that either span
  // holds are a prefix of it, since both positions grow with i.
  const size_t dsize = destination.size();
  size_t done = 0;
  auto pad_to = [&](size_t end) {
    end = std::min(end, dsize);
    if (end > done) std::fill(destination.begin() + done, destination.begin() + end, tile_pad);
    done = std::max(done, end);
  };
  for (size_t k = 0; k < nlev; ++k)
    for (size_t j = 0; j < nj; ++j) {
      const size_t to = cols * j + cols * rows * k;
      const size_t from = sx * j + sxy * k;
      if (to >= dsize) break;
      pad_to(to);
      const size_t n =
          from >= source.size() ? 0 : std::min({ni, dsize - to, source.size() - from});
      std::copy_n(source.begin() + from, n, destination.begin() + to);
      done = to + n;
    }
  pad_to(dsize);
}

std::string read_degrib(std::string_view path, int32_t points, std::span<const float> plev,
                        TileArrays& tile, std::optional<varnek::Fields>& compact) {
  Gds gds{};
  grib200 kpds{};
  get_gds(path, gds, kpds, kUnitDate);
  const std::string datestr = varnek::date_string(kpds, {.kpds_line = false});
  check_tile_size(path, gds);

  varnek::Fields& f = compact_for(compact, gds);
  f.plev.assign(plev.begin(), plev.end());
  varnek::presets(f);
  varnek::open_for_reads(path, kUnitReads);
  varnek::GribReader r(static_cast<size_t>(std::max(points, 0)), kUnitReads);
  r.on_delivered = [&](const varnek::GribReader& reader) {
    if (varnek::gds_of(reader.kgds) != gds) foreign_record(path, reader, gds);
  };
  varnek::surface_reads(r, f, varnek::base_surface_reads, true);
  varnek::level_reads(r, f,
                      {.rh_first = false, .rh_at_level = true, .rh_check = false,
                       .ztquv_line = false});
  varnek::lambert_rotation(f, r.kgds_found);

  resort_1d(f.z, tile.z, nz, gds);
  resort_1d(f.u, tile.u, nz, gds);
  resort_1d(f.v, tile.v, nz, gds);
  resort_1d(f.t, tile.t, nz, gds);
  resort_1d(f.rh, tile.rh, nz, gds);
  resort_1d(f.sfc, tile.sfc, varnek::nsfcfld, gds);
  return datestr;
}

}  // namespace tandrel
