// The gdsinfo record: one sequential record (little-endian, framed by its
// byte count 800 before and after) of the 200 int32 of kgds, in kgds order.
// Written under a temporary name; the program commits it at its very end.
#include "conversion.h"
#include "runtime.h"

namespace varnek {

std::unique_ptr<rt::RecordWriter> write_gdsinfo_file(const std::string& name,
                                                     std::span<const int32_t, 200> kgds,
                                                     const GdsinfoFileSettings& s) {
  if (s.lines) rt::Line() << "GDS written to " << name;
  auto w = std::make_unique<rt::RecordWriter>(name);
  if (s.lines) rt::Line() << "writing kgds " << std::span<const int32_t>(kgds.data(), 14);
  w->write(std::span<const int32_t>(kgds));
  if (s.past_close_line) rt::Line() << "past 14 close";
  return w;
}

}  // namespace varnek
