// Process-wide list of record writers that are not yet committed, so that a
// stop or an I/O failure can discard every pending output before the process
// ends. Internal to the run-time layer.
#pragma once

#include <string>
#include <string_view>

namespace rt {
class RecordWriter;
namespace detail {
void register_writer(RecordWriter* w);
void unregister_writer(RecordWriter* w);
void discard_all_writers();
// A name beside `path` for one of its temporaries or backups (`kind` "tmp" or
// "old"); n > 0 gives further names when one is taken.
std::string sibling_name(const std::string& path, std::string_view kind, int n);
// The errno of the first failed write of standard output (0: none, or no
// cause known), kept for the check before the commit; cleared per run.
int output_error();
void clear_output_error();
// The directory a file of that path is created in ("." for a bare name).
std::string directory_of(const std::string& path);
}  // namespace detail
}  // namespace rt
