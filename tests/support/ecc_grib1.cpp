// grib_filter rules: the grid, centre and date once (they stay set on the
// sample), then one block per message: product keys, the values, a write.
// The sample is a 360 x 181 global grid; every key of the grid is set so that
// any size can be made from it.
#include "ecc_grib1.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ecc {

namespace {

// available looks for this file, and make hands it to grib_filter as the message that the rules
// change.
const char* const kSample = "/usr/share/eccodes/samples/GRIB1.tmpl";

std::string n(int v) { return std::to_string(v); }

// Whole numbers as integers, others in their shortest round-trip form.
void put_value(std::string& s, double v) {
  // The shortest form of a double needs at most 24 characters and a whole number below 1e15 needs
  // 16, so to_chars cannot run out of room and its error code is not looked at.
  char b[32];
  // The 1e15 bound also keeps the cast to long long in range: 273.0 becomes "273", 0.25 stays
  // "0.25".
  const auto r = (v == std::floor(v) && std::fabs(v) < 1e15)
                     ? std::to_chars(b, b + sizeof b, static_cast<long long>(v))
                     : std::to_chars(b, b + sizeof b, v);
  s.append(b, r.ptr);
}

// A latitude/longitude grid sets no dataRepresentationType because the sample already has that
// type. The other two set it before their own keys, which belong to the new type.
std::string grid_rules(const Grid& g) {
  std::string r = "set localDefinitionNumber=0; set table2Version=2; set centre=" + n(g.centre) +
                  "; set gridDefinition=" + n(g.grid_number) + ";\n";
  switch (g.proj) {
    case Projection::latlon:
      r += "set Ni=" + n(g.nx) + "; set Nj=" + n(g.ny) +
           "; set latitudeOfFirstGridPoint=" + n(g.la1) +
           "; set longitudeOfFirstGridPoint=" + n(g.lo1) +
           "; set latitudeOfLastGridPoint=" + n(g.la2) +
           "; set longitudeOfLastGridPoint=" + n(g.lo2) + "; set iDirectionIncrement=" + n(g.di) +
           "; set jDirectionIncrement=" + n(g.dj) + ";\n";
      break;
    case Projection::lambert:
      r += "set dataRepresentationType=3; set Nx=" + n(g.nx) + "; set Ny=" + n(g.ny) +
           "; set latitudeOfFirstGridPoint=" + n(g.la1) +
           "; set longitudeOfFirstGridPoint=" + n(g.lo1) + "; set LoV=" + n(g.lov) +
           "; set DxInMetres=" + n(g.dx) + "; set DyInMetres=" + n(g.dy) +
           "; set projectionCentreFlag=" + n(g.pole) + "; set Latin1=" + n(g.latin1) +
           "; set Latin2=" + n(g.latin2) + ";\n";
      break;
    case Projection::polar:
      r += "set dataRepresentationType=5; set Nx=" + n(g.nx) + "; set Ny=" + n(g.ny) +
           "; set latitudeOfFirstGridPoint=" + n(g.la1) +
           "; set longitudeOfFirstGridPoint=" + n(g.lo1) + "; set orientationOfTheGrid=" +
           n(g.lov) + "; set DxInMetres=" + n(g.dx) + "; set DyInMetres=" + n(g.dy) +
           "; set projectionCentreFlag=" + n(g.pole) + ";\n";
      break;
  }
  r += "set resolutionAndComponentFlags=" + n(g.res) + "; set scanningMode=" + n(g.scan) + ";\n";
  return r;
}

// dataTime is hhmm, hence the factor of 100: hour 12 becomes 1200.
std::string date_rules(const Date& d) {
  std::string r = "set dataDate=" + n(d.date) + "; set dataTime=" + n(d.hour * 100) +
                  "; set unitOfTimeRange=1;";
  // Any time range other than 10 is written as 0. For 10, the indicator is set before endStep so
  // that the step is encoded under it.
  if (d.time_range == 10)
    r += " set timeRangeIndicator=10; set endStep=" + n(d.p1) + ";\n";
  else
    r += " set timeRangeIndicator=0; set P1=" + n(d.p1) + "; set P2=0;\n";
  return r;
}

// Appends the rules of one message to r. The caller must have checked that f.values holds either
// one value or np of them, as values[0] is read without a test.
void field_rules(std::string& r, const Field& f, size_t np) {
  r += "set indicatorOfParameter=" + n(f.param) + "; set indicatorOfTypeOfLevel=" + n(f.ltype) +
       ";";
  // For layers the single number is split back into its two octets: 2760 gives top 10 and bottom
  // 200.
  if (f.ltype == 112)
    r += " set topLevel=" + n(f.level / 256) + "; set bottomLevel=" + n(f.level % 256) + ";";
  else
    r += " set level=" + n(f.level) + ";";
  // The packing keys come before the values, which are encoded with them.
  r += " set decimalScaleFactor=0; set bitsPerValue=" + n(f.bits) + ";\nset values=";
  // A constant field is set from one number (ecCodes fills every point).
  if (std::all_of(f.values.begin(), f.values.end(), [&](double v) { return v == f.values[0]; })) {
    put_value(r, f.values[0]);
  } else {
    r += '{';
    // Reached only when at least two values differ, so the size check in make guarantees np values
    // here.
    for (size_t p = 0; p < np; ++p) {
      if (p) r += ',';
      put_value(r, f.values[p]);
    }
    r += '}';
  }
  r += ";\n";
}

}  // namespace

// The second test runs the tool through the shell with its output dropped, so only a zero exit
// status counts.
bool available() {
  return std::filesystem::exists(kSample) && std::system("grib_filter -V >/dev/null 2>&1") == 0;
}

// Builds all the rules in memory first, so a field of the wrong size returns before any file is
// touched. `path` itself changes only in the final rename.
std::string make(const std::string& path, const Grid& g, const Date& d,
                 const std::vector<Field>& fields) {
  const size_t np = static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny);
  // The process id keeps test processes that make the same file apart, and staying next to `path`
  // lets the rename work within one file system.
  const std::string tmp = path + ".part" + std::to_string(::getpid());
  const std::string rules_path = tmp + ".rules";
  std::string r = grid_rules(g) + date_rules(d);
  for (const Field& f : fields) {
    if (f.values.empty() || (f.values.size() != np && f.values.size() != 1))
      return "field " + n(f.param) + " has the wrong size";
    field_rules(r, f, np);
    r += "write \"" + tmp + "\";\n";
  }
  {
    // The block closes the stream, so the rules are on disk before grib_filter reads them.
    std::ofstream o(rules_path, std::ios::binary);
    o << r;
    if (!o) return "cannot write " + rules_path;
  }
  // A leftover of the same name must not be mistaken for new output.
  std::filesystem::remove(tmp);
  const std::string cmd = "grib_filter '" + rules_path + "' " + kSample + " >/dev/null";
  const int rc = std::system(cmd.c_str());
  // Removed before the status is tested, so a failed run leaves no rules file either.
  std::filesystem::remove(rules_path);
  if (rc != 0) return "grib_filter failed: " + cmd;
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) return "cannot rename onto " + path + ": " + ec.message();
  return {};
}

// Unlike make, this lets grib_set write straight to `dst`, with no temporary name or rename.
std::string to_edition2(const std::string& src, const std::string& dst) {
  const std::string cmd = "grib_set -s edition=2 '" + src + "' '" + dst + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return "grib_set failed: " + cmd;
  return {};
}

}  // namespace ecc
