// Placement of a tile in the combined grid and the corner of a tile, both on
// the tile's own Lambert conformal projection (earth radius 6370 km, no
// map-scale factor in the radius: the grid lengths are scaled instead).
// Starting values are 32-bit, the projection itself is computed in 64 bits.
#include <cmath>
#include <optional>
#include <string>

#include "runtime.h"
#include "tandrel.h"

namespace tandrel {

namespace {

constexpr float kRadPerMilli = 1.7453292e-5f;
constexpr double kHalfPi = 1.5707963705062866;  // the 32-bit pi/2, widened

struct Cone {
  double n = 0, s = 0, k = 0, lov = 0;
};

// Colatitude of a standard latitude (millidegrees): 32-bit, the product with
// 0.001 rounded once, the multiply-subtract fused.
float colatitude(int32_t latin) {
  return std::fma(-0.017453292f, std::fabs(0.001f * static_cast<float>(latin)), 1.5707964f);
}

Cone cone_of(const Gds& g, float lov) {
  const double c1 = colatitude(g[7]), c2 = colatitude(g[8]);
  Cone c;
  if (g[7] == g[8])
    c.n = std::cos(c1);
  else
    c.n = (std::log(std::sin(c2)) - std::log(std::sin(c1))) /
          (std::log(std::tan(c2 / 2)) - std::log(std::tan(c1 / 2)));
  c.s = std::pow(std::tan(c1 / 2), c.n) / std::sin(c1);
  c.k = 6370000.0 / c.n;
  c.lov = lov;
  return c;
}

void project(const Cone& c, double lat, double lon, double& x, double& y) {
  const double r = c.k * std::pow(std::tan((kHalfPi - lat) / 2), c.n);
  const double a = c.n * (lon - c.lov);
  x = r * std::sin(a);
  y = -r * std::cos(a);
}

int32_t wrap_placement(int32_t v) {
  if (v >= 180000) v -= 360000;
  if (v < -180000) v += 360000;
  return v;
}

float radians(int32_t milli) { return static_cast<float>(milli) * kRadPerMilli; }

// Closer than this (m), two first points share a column or a row.
constexpr double kSameLine = 100.0;

// Column (or row) from a distance: 1 within 100 m, else the grid lengths
// plus 2, truncated. False when no grid could hold the result.
bool offset(double d, double step, int32_t& index) {
  if (d < kSameLine) {
    index = 1;
    return true;
  }
  const double q = d / step + 2.0;
  if (!(q >= 1.0 && q < 1.0e6)) return false;
  index = static_cast<int32_t>(q);
  return true;
}

[[noreturn]] void tile_stop(std::string_view path, const std::string& why) {
  rt::Line() << "tile " + std::string(path) + ": " + why;
  rt::stop();
}

// The tile's first point less the first tile's, on the tile's projection
// (x east, y north), and the scale of the tile's grid lengths; nothing when
// the projection cannot place the tile.
struct Displacement {
  double dx = 0, dy = 0, s = 0;
};

std::optional<Displacement> displacement(const Gds& first, const Gds& gds) {
  const double lo = radians(wrap_placement(gds[3]));
  const double lo1 = radians(wrap_placement(first[3]));
  const float lov = radians(wrap_placement(gds[4]));
  const double la = radians(gds[2]);
  const double la1 = radians(first[2]);
  const Cone c = cone_of(gds, lov);
  if (!(c.n != 0.0) || !std::isfinite(c.n) || !std::isfinite(c.k) || gds[5] == 0 || gds[6] == 0)
    return std::nullopt;
  double x1, y1, x, y;
  project(c, la1, lo1, x1, y1);
  project(c, la, lo, x, y);
  return Displacement{x - x1, y - y1, c.s};
}

}  // namespace

bool get_index(const Gds& first, int32_t& ival, int32_t& jval, const Gds& gds) {
  const auto d = displacement(first, gds);
  return d && offset(std::fabs(d->dx), gds[5] * d->s, ival) &&
         offset(std::fabs(d->dy), gds[6] * d->s, jval);
}

Side west_or_south(const Gds& first, const Gds& gds) {
  const auto d = displacement(first, gds);
  if (!d) return {};
  // Within the placement's 100 m a tile shares the first tile's column or
  // row, on whichever side its first point lies.
  return {.west = d->dx <= -kSameLine, .south = d->dy <= -kSameLine};
}

void lambert(float& latitude, float& longitude, const Gds& gds) {
  auto wrap = [](int32_t v) {
    if (v == 180000) v = -180000;
    if (v < -180000) v += 360000;
    return v;
  };
  const double lo1 = radians(wrap(gds[3]));
  const float lov = radians(wrap(gds[4]));
  const double la1 = radians(gds[2]);
  const Cone c = cone_of(gds, lov);
  double x1, y1;
  project(c, la1, lo1, x1, y1);
  const double x = std::max(x1, x1 + (gds[0] - 1) * c.s * gds[5]);
  const double y = std::max(y1, y1 + (gds[1] - 1) * c.s * gds[6]);
  const double rho = std::sqrt(x * x + y * y);
  constexpr double kDegPerRad = 57.2957763671875;
  constexpr double kPi = 3.1415927410125732, kTwoPi = 6.2831854820251465;
  latitude = static_cast<float>((kHalfPi - 2 * std::atan(std::pow(rho / c.k, 1 / c.n))) * kDegPerRad);
  double lon = std::atan2(x, -y) / c.n + c.lov;
  if (lon > kPi) lon -= kTwoPi;
  if (lon < -kPi) lon += kTwoPi;
  longitude = static_cast<float>(lon * kDegPerRad);
}

void check_tile_size(std::string_view path, const Gds& gds) {
  if (gds[0] >= 1 && gds[1] >= 1 && gds[0] <= maxval.columns && gds[1] <= maxval.rows) return;
  tile_stop(path, "a grid of " + std::to_string(gds[0]) + " x " + std::to_string(gds[1]) +
                      " points does not fit the tile layout of " +
                      std::to_string(maxval.columns) + " x " + std::to_string(maxval.rows));
}

void place(std::string_view path, const Gds& first, const Gds& gds, int32_t& ival,
           int32_t& jval) {
  check_tile_size(path, gds);
  if (!get_index(first, ival, jval, gds))
    tile_stop(path, "cannot be placed: its grid length or cone constant is 0, or its first point "
                    "lies beyond any grid");
  // The placement measures distances without their sign: a tile west or
  // south of the origin would land mirrored to the east or north of it.
  const Side side = west_or_south(first, gds);
  if (side.west || side.south)
    tile_stop(path, std::string("its first point lies ") +
                        (side.west && side.south ? "west and south"
                         : side.west             ? "west"
                                                 : "south") +
                        " of the first tile's: the smallest tile number must be the south-west "
                        "tile");
}

void check_inside(std::string_view path, const Gds& gds, int32_t ival, int32_t jval, int32_t nx,
                  int32_t ny) {
  if (int64_t{ival} - 1 + gds[0] <= nx && int64_t{jval} - 1 + gds[1] <= ny) return;
  tile_stop(path, "placed at " + std::to_string(ival) + ", " + std::to_string(jval) +
                      " it reaches beyond the combined grid of " + std::to_string(nx) + " x " +
                      std::to_string(ny) + " points");
}

}  // namespace tandrel
