// Step "surface reads": one read per table row into its plane of sfc, with
// the row's messages and value dumps. varnek's table (the keys of the twelve
// planes: land/sea mask 81/1/0, sea-level pressure 2/102/0, surface pressure
// 1/1/0, surface height 7/1/0, soil temperature 85 and moisture 144 on level
// type 112 at 10, 2600, 10340, 25800 = top cm x 256 + bottom cm) is here too.
#include <algorithm>

#include "runtime.h"
#include "steps.h"

namespace varnek {

const std::array<SurfaceRead, 12> base_surface_reads = {{
    {.plane = 1, .param = 81, .ltype = 1, .level = 0, .status_text = "first GRIBGET, IRET1= ",
     .text = "LAND/SEA READ!!!!! ", .dump1 = {6}},
    {.plane = 2, .param = 2, .ltype = 102, .level = 0, .text = "PMSL READ!!!!! ", .dump1 = {9}},
    {.plane = 3, .param = 1, .ltype = 1, .level = 0, .text = "PSFC READ!!!!! ", .dump1 = {9}},
    {.plane = 4, .param = 7, .ltype = 1, .level = 0, .text = "ZSFC READ!!!!! ", .dump1 = {9}},
    {.plane = 5, .param = 85, .ltype = 112, .level = 10, .when = When::found,
     .found_text = "found soil temp over ", .found_tail = "layer!!", .dump1 = {9}},
    {.plane = 7, .param = 85, .ltype = 112, .level = 2600, .when = When::found,
     .found_text = "found soil temp over ", .found_tail = "layer!!", .found_status = true,
     .dump1 = {9}},
    {.plane = 9, .param = 85, .ltype = 112, .level = 10340, .when = When::found,
     .found_text = "found soil temp over ", .found_tail = "layer!!", .found_status = true,
     .dump1 = {6}},
    {.plane = 11, .param = 85, .ltype = 112, .level = 25800, .when = When::found,
     .found_text = "found soil temp over ", .found_tail = "layer!!", .found_status = true,
     .dump1 = {6}},
    {.plane = 6, .param = 144, .ltype = 112, .level = 10, .when = When::found,
     .found_text = "found soil wet over ", .found_tail = "layer!!", .found_status = true,
     .dump1 = {9}},
    {.plane = 8, .param = 144, .ltype = 112, .level = 2600, .when = When::found,
     .found_text = "found soil wet over ", .found_tail = "layer!!", .found_status = true,
     .dump1 = {9}},
    {.plane = 10, .param = 144, .ltype = 112, .level = 10340, .when = When::found,
     .found_text = "found soil wet over ", .found_tail = "layer!!", .found_status = true,
     .dump1 = {6}},
    {.plane = 12, .param = 144, .ltype = 112, .level = 25800, .when = When::found,
     .found_text = "found soil wet over ", .found_tail = "layer!!", .found_status = true,
     .dump1 = {6}},
}};

namespace {
// E consecutive values of a plane from point c/divisor (counted from 1); only
// the points that exist are shown, so a read without a point count yet shows
// none.
void dump(std::span<const float> plane, int32_t c, const Dump& d) {
  rt::Line line;
  const int32_t start = d.divisor > 0 ? c / d.divisor : 0;
  if (start < 1) return;
  const size_t first = static_cast<size_t>(start - 1);
  if (first >= plane.size()) return;
  const size_t n = std::min(static_cast<size_t>(d.count), plane.size() - first);
  line << plane.subspan(first, n);
}

// A plane whose preset is pending is read through a preset plane of its own
// (the scratch, all missing): a read that delivers (status 0 or 9, the only
// ones that write the field) is copied into it, one that delivers nothing
// leaves it pending, its points unwritten.
std::span<const float> read_plane(GribReader& r, Fields& f, const SurfaceRead& row,
                                  std::vector<float>& scratch, bool& scratch_missing,
                                  int32_t& iret) {
  auto plane = f.plane(row.plane);
  bool& pending = f.pending_planes[static_cast<size_t>(row.plane - 1)];
  if (!pending) {
    iret = r.read(row.param, row.ltype, row.level, plane);
    return plane;
  }
  if (!scratch_missing) scratch.assign(plane.size(), missing);
  iret = r.read(row.param, row.ltype, row.level, scratch);
  if (iret != 0 && iret != 9) {
    scratch_missing = true;
    return scratch;
  }
  std::copy(scratch.begin(), scratch.end(), plane.begin());
  pending = false;
  scratch_missing = false;
  return plane;
}
}  // namespace

void surface_reads(GribReader& r, Fields& f, std::span<const SurfaceRead> table, bool silent) {
  std::vector<float> scratch;
  bool scratch_missing = false;
  for (const SurfaceRead& row : table) {
    if (row.plane < 1 || row.plane > nsfcfld) continue;
    auto plane = f.plane(row.plane);
    int32_t iret = 0;
    const std::span<const float> shown = read_plane(r, f, row, scratch, scratch_missing, iret);
    const bool found = iret == 0;
    if (row.scale100 && found)
      for (float& x : plane) x = x * 100.0f;
    if (silent) continue;
    if (!row.status_text.empty()) rt::Line() << row.status_text << iret;
    if (row.when == When::found && !found) continue;
    if (!row.text.empty()) rt::Line() << row.text;
    if (!row.found_text.empty()) {
      rt::Line line;
      line << row.found_text << row.level;
      if (!row.found_tail.empty()) line << row.found_tail;
      if (row.found_status) line << iret;
    }
    if (row.dump1.count > 0) dump(shown, r.kf, row.dump1);
    if (row.dump2.count > 0) dump(shown, r.kf, row.dump2);
  }
}

}  // namespace varnek
