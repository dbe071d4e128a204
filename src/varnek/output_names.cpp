// Step "output names": the grid tag and the two file names, "<outdir>/<leaf>"
// with the output directory taken up to its first blank. A name that would
// not fit whole in its 255 characters is refused, never cut: a cut name is
// another file.
#include <cstdio>
#include <string>

#include "conversion.h"
#include "runtime.h"

namespace varnek {

std::string gridtag(int32_t grid) {
  switch (grid) {
    case 221: return "OZV221";
    case 212: return "OZV212";
    case 104: return "OZV104";
    case 255: return "OZVwrk";
    default: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "OZV%03d", grid);
      return buf;
    }
  }
}

std::string model_file_name(std::string_view outdir_line, std::string_view datestr,
                            std::string_view tag) {
  std::string leaf(datestr);
  leaf += '.';
  leaf += tag;
  return rt::output_file_name(rt::name_of(outdir_line), leaf);
}

std::string gdsinfo_file_name(std::string_view outdir_line, std::string_view tag) {
  std::string leaf = "gdsinfo.";
  leaf += tag;
  return rt::output_file_name(rt::name_of(outdir_line), leaf);
}

std::string_view checked_lines(std::string_view gribfile_line, std::string_view outdir_line,
                               int32_t hour_digits, std::string_view tag_form) {
  const std::string_view gribfile = rt::checked_name(gribfile_line, "GRIB file");
  rt::checked_name(outdir_line, "output directory");
  // The date and grid of the file are not known yet, but their lengths are.
  const std::string datestr = "YYMMDDHH" + std::string(static_cast<size_t>(hour_digits), 'F');
  model_file_name(outdir_line, datestr, tag_form);
  gdsinfo_file_name(outdir_line, tag_form);
  return gribfile;
}

void output_names_line(std::string_view tag, std::string_view name) {
  rt::Line() << tag << " data ---> " << name;
}

}  // namespace varnek
