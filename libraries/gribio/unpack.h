// Unpacking of one GRIB edition 1 message held in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bits.h"
#include "grib200.h"

// lbmap and fld are the caller's arrays; their sizes are the capacity. A
// message with more points than they hold is refused with a status, never
// written past their ends.
//
// Status codes of gribunpk, and what each leaves of the caller's arrays
// ("kept" = as the caller had them; lbmap and fld beyond the point count are
// always kept):
//   0   unpacked: KPDS, lbmap, fld written; kgds written when a GDS is present.
//   1   unpk1: no "GRIB" at bytes 0-104: everything kept.
//       count check (unpk7): the GDS gives another count than a predefined
//       grid: KPDS, kgds written, lbmap all present (Ni x Nj), fld kept.
//   2   a length that does not hold what it must: IS length beyond the buffer
//       or not reaching "7777" through the sections, a section overrunning the
//       message (0xFFFFFF included) or shorter than its fixed octets (PDS 28,
//       GDS 6, BMS 6, BDS 11), no "7777" (unpk1: KPDS entries 4 and 18 at
//       most, the rest kept); a GDS shorter than its type's table or whose
//       points-per-row list leaves it (unpk3: KPDS written, kgds kept); a BMS
//       whose padding exceeds its bits, or with too few bits for grid 50 (964)
//       or an octant grid (unpk4: KPDS, kgds written). lbmap, fld kept.
//   3   (this library's own) the message holds more than KPDS or kgds has
//       room for: a PDS above 700 octets (KPDS written as far as it has room)
//       or a points-per-row list above 179 rows (KPDS written, kgds kept).
//       lbmap, fld kept.
//   4   unpk3: data representation type not handled: KPDS written, kgds
//       entries 1, 19, 20 only, lbmap, fld kept.
//   5   no count for a grid of centre 7 (200) or 98 without a GDS: lbmap
//       kept; or from the count check (grid 83 of centre 7 with a GDS):
//       lbmap all present. KPDS written, kgds when a GDS is present, fld kept.
//   7   edition not 1: KPDS, lbmap written, kgds when a GDS is present, fld
//       kept.
//   9   the GDS count differs from the centre's grid table; unpacked with the
//       GDS count: everything written, lbmap all present.
//   10  no GDS and no predefined count for the centre and grid (grid 255
//       included): KPDS written, kgds, lbmap, fld kept.
//   11  packing not handled (unpk5: lbmap written, fld kept), or no grid point
//       at all (Ni or Nj 0, an empty bit map: lbmap, fld kept). KPDS written,
//       kgds when a GDS is present.
//   12  the BMS refers to a predefined bit map: lbmap, fld kept.
//   98  more points than the capacity, min(lbmap.size(), fld.size()): KPDS
//       written, kgds when a GDS is present, lbmap and fld kept.
// For a quasi-regular GDS (Ni 65535 with a points-per-row list) the number of
// points is the list's total, kgds entry 21, not Ni x Nj.
void gribunpk(bytes_view msg, grib200_ref kpds, grib200_ref kgds, std::span<uint8_t> lbmap,
              std::span<float> fld, grib200_ref ksec, int32_t& iret);
void unpk1(bytes_view msg, grib200_ref ksec, grib200_ref kpds, int32_t& iret);
void unpk2(bytes_view msg, grib200_ref ksec, grib200_ref kpds, int32_t& iret);
void unpk3(bytes_view msg, grib200_ref ksec, grib200_ref kgds, int32_t& iret);
void unpk4(bytes_view msg, grib200_ref ksec, grib200_ref kpds, grib200_ref kgds,
           std::span<uint8_t> lbmap, int32_t& iret);
void unpk4x(int32_t n, int32_t pos, bytes_view msg, std::span<uint8_t> lbmap);
void unpk7(int32_t& count, grib200_ref kpds, grib200_ref kgds, int32_t& iret);
// Data step (unpk5): besides the packings it does not handle, status 11 is
// also a data section that cannot be unpacked inside its own bounds, fld
// kept: fewer packed values than points with value, bits per value above
// 32, a BDS shorter than its head (11 octets, 15 spherical, 21 second
// order); second order: N1 or N2 outside the BDS, a group width above 32,
// more groups than P1, a group-start map (secondary bit map or row-start
// map) whose first bit is 0 or that runs out before the points with value,
// a row-start map above 8,000,000 points or none at all (Ni or Nj 0, a
// quasi-regular GDS without its row list), values running past the BDS.
// 98: n above lbmap.size() or fld.size(), or more spherical coefficients
// than fld holds (fld kept). 2: the BDS placed by ksec lies outside msg.
// unpk6 has no status: on any of these faults it leaves fld as it was.
void unpk5(bytes_view msg, grib200_ref ksec, grib200_ref kpds, grib200_ref kgds,
           std::span<const uint8_t> lbmap, std::span<float> fld, int32_t& iret);
void unpk6(std::span<float> fld, bytes_view msg, std::span<const uint8_t> lbmap, float r,
           grib200_ref ksec, grib200_ref kpds, grib200_ref kgds);
void unsord(std::span<float> fld, int32_t n, float first, float firstdiff, int32_t scale2,
            int32_t d, grib200_ref kpds, grib200_ref kgds);

// The GDS octet where the points-per-row list begins; none when PV/PL is
// 255. Without vertical coordinates (NV 0 or 255) it is octet 5 (PV/PL)
// itself. With NV coordinates the list of a quasi-regular grid (Ni 65535)
// follows them, 4 octets each; a regular grid has no list. The octet is not
// checked here: a list outside the GDS is refused where it is read.
std::optional<int32_t> row_list_octet(int32_t nv, int32_t pvpl, int32_t ni);
inline std::optional<int32_t> row_list_octet(grib200_cref kgds) {
  return row_list_octet(at(kgds, 19), at(kgds, 20), at(kgds, 2));
}
