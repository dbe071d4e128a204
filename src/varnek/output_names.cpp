// Step "output names": the grid tag and the two file names, each built in a
// 255-character buffer and used up to its first blank.
#include <cstdio>

#include "runtime.h"
#include "steps.h"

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

std::string fit_name(std::string_view built) {
  if (built.size() > 255) built = built.substr(0, 255);
  return std::string(rt::name_of(built));
}

std::string model_file_name(std::string_view outdir_line, std::string_view datestr,
                            std::string_view tag) {
  std::string s(rt::name_of(outdir_line));
  s += '/';
  s += datestr;
  s += '.';
  s += tag;
  return fit_name(s);
}

std::string gdsinfo_file_name(std::string_view outdir_line, std::string_view tag) {
  std::string s(rt::name_of(outdir_line));
  s += "/gdsinfo.";
  s += tag;
  return fit_name(s);
}

void output_names_line(std::string_view tag, std::string_view name) {
  rt::Line() << tag << " data ---> " << name;
}

}  // namespace varnek
