// Process-wide list of record writers that are not yet committed, so that a
// stop or an I/O failure can discard every pending output before the process
// ends. Internal to the run-time layer.
#pragma once

namespace rt {
class RecordWriter;
namespace detail {
void register_writer(RecordWriter* w);
void unregister_writer(RecordWriter* w);
void discard_all_writers();
}  // namespace detail
}  // namespace rt
