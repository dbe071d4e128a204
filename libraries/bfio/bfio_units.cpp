// Unit-number wrappers of the file core: the descriptor table of units 1 to
// 999, the option table set by baseto, and the opening the converters use.
//
// bfopen writes two free-format lines around the open: "BFIO_OPENRW", the
// seven integers of the call (mode 4, start, new position, element size 1,
// count, actual count, the unit's descriptor before the open), the name as
// passed and the data word; then "OK!!!". Start, new position, counts and
// data word are not set before the open and print as 0.
//
// GRIB files are only ever read: bfopen opens the existing file read-only,
// so a missing path fails (-4) instead of leaving an empty file behind, and a
// file without write permission still opens.
#include <sys/stat.h>

#include <array>
#include <string>

#include "bfio.h"
#include "bfio_state.h"
#include "runtime.h"

namespace {

std::array<int32_t, 999> unit_fd_table{};
std::array<int32_t, 20> option_table{};
// The name each unit was last opened on, while the open holds.
std::array<std::string, 999> unit_names;

void note_open(int32_t lu, std::string_view name, int32_t iret) {
  std::string& kept = unit_names[static_cast<size_t>(lu - 1)];
  kept.clear();
  if (iret == 0) kept = bfio_state::open_name(name);
}
bfread_observer read_observer = nullptr;
bool read_ahead = false;

// An open on unit lu with the given mode, as bfopenr and bfopenw make it.
void open_unit(int32_t lu, std::string_view name, int32_t mode, int32_t& iret) {
  int32_t* slot = bfio_state::unit_slot(lu);
  if (!slot) {
    iret = 6;
    return;
  }
  int32_t newpos = 0, actual = 0;
  iret = bfio(mode, 0, newpos, 1, 0, actual, *slot, name, {});
  note_open(lu, name, iret);
}

}  // namespace

namespace bfio_state {

int32_t* unit_slot(int32_t lu) {
  if (lu < 1 || lu > 999) return nullptr;
  return &unit_fd_table[static_cast<size_t>(lu - 1)];
}

int32_t option(int32_t n) { return (n >= 1 && n <= 20) ? option_table[static_cast<size_t>(n - 1)] : 0; }

}  // namespace bfio_state

void bfopen(int32_t lu, std::string_view name, int32_t& iret) {
  int32_t* slot = bfio_state::unit_slot(lu);
  if (!slot) {
    iret = 6;
    return;
  }
  const std::array<int32_t, 7> call = {BFIO_OPENRW, 0, 0, 1, 0, 0, *slot};
  rt::Line() << "BFIO_OPENRW" << std::span<const int32_t>(call) << name << 0.0f;
  int32_t newpos = 0, actual = 0;
  iret = bfio(BFIO_OPENRO, 0, newpos, 1, 0, actual, *slot, name, {});
  note_open(lu, name, iret);
  rt::Line() << "OK!!!";
}

void bfopenr(int32_t lu, std::string_view name, int32_t& iret) { open_unit(lu, name, BFIO_OPENRO, iret); }

void bfopenw(int32_t lu, std::string_view name, int32_t& iret) { open_unit(lu, name, BFIO_OPENWO, iret); }

void bfclose(int32_t lu, int32_t& iret) {
  int32_t* slot = bfio_state::unit_slot(lu);
  if (!slot) {
    iret = 6;
    return;
  }
  // A unit never opened holds 0, which is standard input, not a file of ours.
  if (*slot == 0) {
    iret = -4;
    return;
  }
  int32_t newpos = 0, actual = 0;
  iret = bfio(BFIO_CLOSEFD, 0, newpos, 1, 0, actual, *slot, {}, {});
  if (iret == 0) {
    *slot = 0;
    unit_names[static_cast<size_t>(lu - 1)].clear();
  }
}

void bfread(int32_t lu, int32_t offset, int32_t count, int32_t& actual, std::span<uint8_t> buf) {
  if (read_observer) read_observer(lu, offset, count);
  int32_t* slot = bfio_state::unit_slot(lu);
  if (!slot || *slot <= 0) {
    actual = 0;
    return;
  }
  if (count > 0 && static_cast<size_t>(count) > buf.size()) {
    actual = -1;
    return;
  }
  if (bfio_state::option(1) == 1 || (read_ahead && offset >= 0)) {
    if (offset < 0) {
      actual = 0;
      return;
    }
    bfio_state::cached_read(lu, offset, count, actual, buf);
    return;
  }
  int32_t newpos = 0;
  int32_t mode = offset >= 0 ? BFIO_READAT : BFIO_READAT | BFIO_ATPOS;
  bfio(mode, offset >= 0 ? offset : 0, newpos, 1, count, actual, *slot, {}, buf);
}

void bfwrite(int32_t lu, int32_t offset, int32_t count, int32_t& actual, std::span<const uint8_t> buf) {
  int32_t* slot = bfio_state::unit_slot(lu);
  if (!slot || *slot <= 0) {
    actual = 0;
    return;
  }
  int32_t newpos = 0;
  int32_t mode = offset >= 0 ? BFIO_WRITEAT : BFIO_WRITEAT | BFIO_ATPOS;
  // The core only reads the buffer of a write.
  std::span<uint8_t> data(const_cast<uint8_t*>(buf.data()), buf.size());
  bfio(mode, offset >= 0 ? offset : 0, newpos, 1, count, actual, *slot, {}, data);
}

void wryte(int32_t lu, int32_t count, std::span<const uint8_t> buf) {
  int32_t* slot = bfio_state::unit_slot(lu);
  if (!slot || *slot == 0) return;
  int32_t newpos = 0, actual = 0;
  std::span<uint8_t> data(const_cast<uint8_t*>(buf.data()), buf.size());
  bfio(BFIO_WRITEAT | BFIO_ATPOS, 0, newpos, 1, count, actual, *slot, {}, data);
}

void bfreadahead(bool on) {
  read_ahead = on;
  bfio_state::empty_cache();
}

void set_bfread_observer(bfread_observer observer) { read_observer = observer; }

void baseto(int32_t n, int32_t value) {
  if (n >= 1 && n <= 20) option_table[static_cast<size_t>(n - 1)] = value;
}

std::string_view bfname(int32_t lu) {
  const int32_t* slot = bfio_state::unit_slot(lu);
  if (!slot || *slot <= 0) return {};
  return unit_names[static_cast<size_t>(lu - 1)];
}

int64_t bfsize(int32_t lu) {
  const int32_t* slot = bfio_state::unit_slot(lu);
  struct stat st {};
  if (!slot || *slot <= 0 || ::fstat(*slot, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}
