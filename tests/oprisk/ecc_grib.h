// Test-only GRIB1 files made by ecCodes (grib_filter), the independent
// encoder the whole-program tests trust: a rules file sets the keys and values
// of one message after another on the 1-degree GRIB1 sample and writes each.
//
// Level values are PDS octets 11-12 as one number, as the converters search
// them: for level type 112 that is top depth x 256 + bottom depth (cm).
#pragma once

#include <string>
#include <vector>

namespace ecg {

// Regular latitude-longitude grid, angles in millidegrees.
struct Grid {
  int ni = 0, nj = 0;
  int la1 = 90000, lo1 = 0, la2 = -90000, lo2 = 0;
  int di = 0, dj = 0;
};

struct Date {
  int date = 20240615;  // yyyymmdd (ecCodes encodes 2000 as century 20, year 100)
  int hour = 0;
  int p1 = 0;           // forecast hour
};

struct Field {
  int param = 0, ltype = 0, level = 0;
  std::vector<double> values;  // ni x nj, i fastest, rows in scanning order; one value: constant
  int bits = 12;
};

// True when the ecCodes tools and the GRIB1 sample are installed.
bool available();

// Writes the messages to `path` (replaced atomically). Returns an empty string
// on success, else what went wrong.
std::string make(const std::string& path, const Grid& g, const Date& d,
                 const std::vector<Field>& fields);

}  // namespace ecg
