// grib_filter rules, one block per message: keys first, then the values, then
// a write. The GRIB1 sample is already a 360 x 181 global grid; every block
// sets the grid again so any size can be made from it.
#include "ecc_grib.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ecg {

namespace {

// grib_filter runs the whole rules file on this one message, so keys set for one field stay set
// for the next until they are set again.
const char* const kSample = "/usr/share/eccodes/samples/GRIB1.tmpl";

// Whole numbers below 1e15 go through long long and come out as plain digits: 100000.0 gives
// 100000, where the shortest double form would be 1e+05. Other values get the shortest text that
// reads back as the same double.
void put_value(std::string& s, double v) {
  char b[32];
  auto r = (v == std::floor(v) && std::fabs(v) < 1e15)
               ? std::to_chars(b, b + sizeof b, static_cast<long long>(v))
               : std::to_chars(b, b + sizeof b, v);
  s.append(b, r.ptr);
}

}  // namespace

bool available() {
  return std::filesystem::exists(kSample) && std::system("grib_filter -V >/dev/null 2>&1") == 0;
}

std::string make(const std::string& path, const Grid& g, const Date& d,
                 const std::vector<Field>& fields) {
  const size_t n = static_cast<size_t>(g.ni) * static_cast<size_t>(g.nj);
  // The temporary file sits beside the target, so the final rename stays in one directory; the
  // process id keeps parallel test processes apart.
  const std::string tmp = path + ".part" + std::to_string(::getpid());
  const std::string rules_path = tmp + ".rules";
  std::string r;
  r += "set centre=7; set table2Version=2; set dataDate=" + std::to_string(d.date) +
       "; set dataTime=" + std::to_string(d.hour * 100) + "; set unitOfTimeRange=1; set P1=" +
       std::to_string(d.p1) + ";\n";
  r += "set Ni=" + std::to_string(g.ni) + "; set Nj=" + std::to_string(g.nj) +
       "; set latitudeOfFirstGridPoint=" + std::to_string(g.la1) +
       "; set longitudeOfFirstGridPoint=" + std::to_string(g.lo1) +
       "; set latitudeOfLastGridPoint=" + std::to_string(g.la2) +
       "; set longitudeOfLastGridPoint=" + std::to_string(g.lo2) +
       "; set iDirectionIncrement=" + std::to_string(g.di) +
       "; set jDirectionIncrement=" + std::to_string(g.dj) + ";\n";
  for (const Field& f : fields) {
    // A wrong size returns here, before any file is touched.
    if (f.values.size() != n && f.values.size() != 1) return "field " + std::to_string(f.param) + " has the wrong size";
    r += "set indicatorOfParameter=" + std::to_string(f.param) +
         "; set indicatorOfTypeOfLevel=" + std::to_string(f.ltype) + ";";
    // Splits the combined depth: 2600 gives top 10 and bottom 40, since 10 x 256 + 40 = 2600.
    if (f.ltype == 112)
      r += " set topLevel=" + std::to_string(f.level / 256) +
           "; set bottomLevel=" + std::to_string(f.level % 256) + ";";
    else
      r += " set level=" + std::to_string(f.level) + ";";
    r += " set bitsPerValue=" + std::to_string(f.bits) + ";\nset values=";
    // A constant field is set from one number (ecCodes fills every point).
    if (std::all_of(f.values.begin(), f.values.end(), [&](double v) { return v == f.values[0]; })) {
      put_value(r, f.values[0]);
    } else {
      r += '{';
      // Only a field of n values gets here, as a single value counts as constant above.
      for (size_t p = 0; p < n; ++p) {
        if (p) r += ',';
        put_value(r, f.values[p]);
      }
      r += '}';
    }
    r += ";\nwrite \"" + tmp + "\";\n";
  }
  {
    // The enclosing block closes the stream, which flushes the rules before grib_filter reads
    // them.
    std::ofstream o(rules_path, std::ios::binary);
    o << r;
    if (!o) return "cannot write " + rules_path;
  }
  // Clears any leftover, so what is renamed below comes from this run; with no fields nothing is
  // written and the rename reports the error.
  std::filesystem::remove(tmp);
  const std::string cmd = "grib_filter '" + rules_path + "' " + kSample + " >/dev/null";
  const int rc = std::system(cmd.c_str());
  std::filesystem::remove(rules_path);
  if (rc != 0) return "grib_filter failed: " + cmd;
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) return "cannot rename onto " + path + ": " + ec.message();
  return {};
}

}  // namespace ecg
