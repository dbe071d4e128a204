// The read state of one field acquisition (GribReader) and the opening of the
// GRIB file for the reads (a failed opening ends the run as an input failure,
// after its line). Every read is one gribget on the reader's unit with
// index unit 0, skip 0 and all keys -1 except parameter (jpds 5), level type
// (6) and level value (7); a read that delivers nothing leaves its target as
// it was, so a level or plane preset to the missing value stays missing.
#include <algorithm>

#include "runtime.h"
#include "search.h"
#include "steps.h"

namespace varnek {

GribReader::GribReader(size_t npts, int32_t unit_) : unit(unit_), lbmap(npts) {
  jpds.fill(-1);
  jgds.fill(-1);
}

int32_t GribReader::read(int32_t param, int32_t ltype, int32_t level, std::span<float> target) {
  at(jpds, 5) = param;
  at(jpds, 6) = ltype;
  at(jpds, 7) = level;
  const size_t npts = std::min(lbmap.size(), target.size());
  int32_t k = 0, iret = 0;
  gribget(unit, 0, static_cast<int32_t>(npts), 0, jpds, jgds, kf, k, kpds, kgds,
          std::span<uint8_t>(lbmap).first(npts), target.first(npts), iret);
  // 0 and 9 deliver the field (9: the grid description gives another point
  // count than the centre's grid table); kgds then describes its record.
  if (iret == 0 || iret == 9) {
    kgds_found = kgds;
    if (on_delivered) on_delivered(*this);
  }
  return iret;
}

void open_for_reads(std::string_view gribfile, int32_t unit) {
  const int32_t iret = grib_open(unit, gribfile);
  if (iret == 0) return;
  rt::Line() << "BFOPEN TROUBLE!!!! " << iret;
  // Going on would only turn the failed open into a stop on "missing" data
  // that the file does hold: it is an input failure like any other.
  open_failure_cause(rt::name_of(gribfile), iret);
}

}  // namespace varnek
