// Step "grid summary" (`get_gds`): opens the GRIB file on unit 11 and
// condenses the grid description of its 500 hPa temperature record into the
// shared grid record `gdsinfo`:
//   1 nx (kgds 2)   2 ny (kgds 3)   3 La1 (kgds 4)   4 Lo1 (kgds 5)
//   5 kgds 7 (LoV)  6 kgds 8 (Dx)   7 kgds 9 (Dy)    8 kgds 12 (Latin1)
//   9 kgds 13 (Latin2)  10 data representation type (kgds 1)
//   11 grid number (KPDS 3)  12 not set
// The search's work arrays are sized from the record's own grid, so a grid of
// any size is summarised with status 0.
#include <cerrno>
#include <span>
#include <string>

#include "bfio.h"
#include "index.h"
#include "runtime.h"
#include "search.h"
#include "steps.h"

namespace varnek {

namespace {
// The operating system's cause of the last failed grib_open, for the message
// of open_failed (nothing between the open and the caller's test of the
// status touches errno but a failing write).
int last_open_error = 0;
}  // namespace

int32_t grib_open(int32_t unit, std::string_view path) {
  set_missing_data_notes(cut_file_notes);
  int32_t iret = 0;
  errno = 0;
  bfopen(unit, rt::name_of(path), iret);
  if (iret != 0) last_open_error = errno;
  return iret;
}

void open_failure_cause(std::string_view path, int32_t status) {
  if (last_open_error != 0) rt::cannot_open(path, last_open_error);
  rt::io_failure(path, "cannot open: status " + std::to_string(status));
}

void open_failed(std::string_view path, int32_t status, std::string_view label) {
  const std::string_view name = rt::name_of(path);
  rt::Line() << "Error opening unit=11, file name = " << name << label << status;
  open_failure_cause(name, status);
}

int32_t read_500hpa(int32_t unit, int32_t param, grib200& kpds, grib200& kgds, int32_t capacity,
                    int64_t max_points, bool fresh_index) {
  grib200 jpds, jgds;
  jpds.fill(-1);
  jgds.fill(-1);
  at(jpds, 5) = param;
  at(jpds, 6) = 100;
  at(jpds, 7) = 500;
  // Sized from the record: a first search with room for one point fills the
  // descriptions (status 98 for any larger grid), a second one has room for
  // the grid it found. The bound keeps a description that claims a huge grid
  // from allocating for it.
  const bool fixed = capacity > 0;
  int64_t room = fixed ? capacity : 1;
  int32_t iret = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<uint8_t> lbmap(static_cast<size_t>(room));
    std::vector<float> fld(static_cast<size_t>(room));
    int32_t kf = 0, k = 0;
    gribget(unit, 0, static_cast<int32_t>(room), fresh_index && attempt == 0 ? -1 : 0, jpds, jgds,
            kf, k, kpds, kgds, lbmap, fld, iret);
    if (fixed || iret != 98) break;
    const int64_t need = lengds(kgds);
    if (need <= room || need > max_points) break;
    room = need;
  }
  return iret;
}

namespace {
std::string record_name(int32_t param) {
  return param == 11  ? "temperature record"
         : param == 7 ? "geopotential height record"
                      : "record of parameter " + std::to_string(param);
}
}  // namespace

void stop_if_edition2_only(int32_t unit) {
  // A file of edition 2 messages is a common mistake, and no search can
  // match them: name that instead of the missing record.
  int32_t ned1 = 0, ned2 = 0;
  count_editions(unit, ned1, ned2);
  if (ned1 != 0 || ned2 == 0) return;
  rt::Line() << "the GRIB file holds" << ned2
             << "GRIB edition 2 messages and no edition 1 message; only GRIB edition 1 is read";
  rt::stop();
}

std::string status_words(int32_t status) {
  return std::string("(") + gribget_status_text(status) + ")";
}

void no_500hpa_record(int32_t unit, int32_t param, int32_t status) {
  stop_if_edition2_only(unit);
  rt::Line() << "the GRIB file holds no 500 hPa " + record_name(param) + ", status" << status
             << status_words(status);
  missing_data_stop();
}

void unreadable_500hpa_record(int32_t param, int32_t status) {
  rt::Line() << "the 500 hPa " + record_name(param) + " of the GRIB file cannot be read, status"
             << status << status_words(status);
  missing_data_stop();
}

void get_gds(std::string_view gribfile, GdsInfo& gdsinfo, grib200& kpds) {
  const std::string_view path = rt::name_of(gribfile);
  const int32_t open_status = grib_open(11, path);
  rt::Line() << "BFOPEN in get_gds: " << open_status;
  if (open_status != 0) open_failed(path, open_status);

  grib200 kgds{};
  const int32_t iret = read_500hpa(11, 11, kpds, kgds);
  rt::Line() << "back from gribget in get_gds: " << iret;
  // Without the record there is no grid to go on with. A record found whose
  // field cannot be delivered (short, or claiming more points than its bytes
  // hold) would be read again at 500 hPa and by get_fullgds, so the run could
  // only stop later, after sizing every array from a grid that is not there.
  // A grid too large to convert (98) is left to check_grid.
  if (iret == 99) no_500hpa_record(11, 11, iret);
  if (iret != 0 && iret != 9 && iret != 98) unreadable_500hpa_record(11, iret);

  gdsinfo(1) = at(kgds, 2);
  gdsinfo(2) = at(kgds, 3);
  gdsinfo(3) = at(kgds, 4);
  gdsinfo(4) = at(kgds, 5);
  gdsinfo(5) = at(kgds, 7);
  gdsinfo(6) = at(kgds, 8);
  gdsinfo(7) = at(kgds, 9);
  gdsinfo(8) = at(kgds, 12);
  gdsinfo(9) = at(kgds, 13);
  gdsinfo(10) = at(kgds, 1);
  gdsinfo(11) = at(kpds, 3);
  rt::Line() << std::span<const int32_t>(gdsinfo.e.data(), 11);
  rt::Line() << "KPDSinfo " << std::span<const int32_t>(kpds.data(), 10);
}

Gds gds_of(const grib200& kgds) {
  return {at(kgds, 2), at(kgds, 3), at(kgds, 4),  at(kgds, 5), at(kgds, 7),
          at(kgds, 8), at(kgds, 9), at(kgds, 12), at(kgds, 13)};
}

}  // namespace varnek
