// The stop on missing data. A field that is not there often has a cause the
// stop line cannot see (the input file was cut short, say); whoever knows
// such causes hands them in as notes, which go after the stop line.
#include "conversion.h"
#include "runtime.h"

namespace varnek {

namespace {
StopNotes notes_source = nullptr;
}  // namespace

void set_missing_data_notes(StopNotes notes) { notes_source = notes; }

void missing_data_stop() {
  if (!notes_source) rt::stop();
  rt::stop_with_notes(notes_source());
}

}  // namespace varnek
