// Step "wind rotation call": grid-relative winds turned into earth-relative
// ones (rotate_winds.cpp) on Lambert conformal (data representation type 3)
// and polar stereographic (5) grids. A grid
// whose winds cannot be rotated (cone constant 0, grid length 0, a first
// point that cannot be projected) stops the run instead of producing NaN or
// infinite winds.
//
// A header may claim a grid far larger than the records that fill it. The
// levels that no wind record filled hold zeros, which the rotation turns
// into zeros (signed as the cosines and sines are) without a line, so their
// rotation waits until the level checks have let the run go on: a run that
// stops there never writes them, nor computes the cosines and sines of a
// grid on which no wind was read. What reaches the outputs is the same.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime.h"
#include "steps.h"

namespace varnek {

namespace {
[[noreturn]] void cannot_rotate(std::string_view why) {
  rt::Line() << "cannot rotate the winds to earth-relative components: " << why;
  rt::stop();
}

constexpr std::string_view lambert_cannot =
    "the Lambert conformal grid has a cone constant of 0, a grid length of 0 or a first point "
    "that cannot be projected";
constexpr std::string_view polar_cannot =
    "the polar stereographic grid has a grid length of 0 or a first point that cannot be "
    "projected";

// crot and srot of the grid in kgds, over `points` points (0: the grid is
// only tested); false when its winds cannot be rotated. The polar
// stereographic rotation writes its line only when `line` is set.
bool rotation_of(int32_t rep_type, const grib200& kgds, size_t points, std::vector<float>& crot,
                 std::vector<float>& srot, bool line) {
  crot.assign(points, 0.0f);
  srot.assign(points, 0.0f);
  if (rep_type == 3) return rotate_lcc(kgds, crot, srot);
  float lat = 0.0f, lon = 0.0f;
  return rotate_str(kgds, crot, srot, lat, lon, line);
}
}  // namespace

void lambert_rotation(Fields& f, const grib200& kgds) {
  std::vector<float> crot(f.nxny()), srot(f.nxny());
  if (!rotate_lcc(kgds, crot, srot)) cannot_rotate(lambert_cannot);
  rotate_winds(f, crot, srot);
}

PendingWinds wind_rotation_call(Fields& f, int32_t rep_type, const grib200& kgds) {
  rt::Line() << "using datsav(10)= " << rep_type;
  if (rep_type == 3) {
    rt::Line() << "rotating a lambert projection";
  } else if (rep_type != 5) {
    rt::Line() << "not doing a wind rotation...";
    return {};
  }
  PendingWinds pending{.rep_type = rep_type, .kgds = kgds, .levels = {}};
  std::vector<int32_t> read;
  for (int32_t k = 1; k <= f.nz; ++k) {
    const size_t i = static_cast<size_t>(k - 1);
    const bool unread = i < f.winds_unread.size() && f.winds_unread[i];
    (unread ? pending.levels : read).push_back(k);
  }
  std::vector<float> crot, srot;
  if (!rotation_of(rep_type, kgds, read.empty() ? 0 : f.nxny(), crot, srot, true))
    cannot_rotate(rep_type == 3 ? lambert_cannot : polar_cannot);
  rotate_winds(f, crot, srot, read);
  return pending;
}

void rotate_pending_winds(Fields& f, const PendingWinds& pending) {
  if (pending.levels.empty()) return;
  std::vector<float> crot, srot;
  // The grid passed these tests at the wind rotation call, which stops
  // otherwise.
  if (!rotation_of(pending.rep_type, pending.kgds, f.nxny(), crot, srot, false)) return;
  rotate_winds(f, crot, srot, pending.levels);
}

}  // namespace varnek
