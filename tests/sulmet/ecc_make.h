// Test-only GRIB1 files made by ecCodes (grib_filter), the independent encoder
// the whole-program tests trust. One rules file sets the grid and date once on
// the GRIB1 sample, then per message the product keys and the values, and
// writes it. Grids: latitude/longitude (type 0), Lambert conformal (type 3)
// and polar stereographic (type 5); angles in millidegrees, lengths in metres.
#pragma once

#include <string>
#include <vector>

namespace ecm {

enum class Projection { latlon, lambert, polar };

struct Grid {
  Projection proj = Projection::lambert;
  int nx = 0, ny = 0;
  int la1 = 0, lo1 = 0;
  int lov = 0;               // Lambert, polar: orientation longitude
  int dx = 0, dy = 0;        // Lambert, polar: grid lengths (m)
  int latin1 = 0, latin2 = 0;  // Lambert
  int la2 = 0, lo2 = 0, di = 0, dj = 0;  // latitude/longitude
  int res = 8;               // resolution and component flags (8: grid-relative winds)
  int scan = 64;
  int pole = 0;              // projection centre flag (128: south pole)
  int grid_number = 255;
  int centre = 59;
};

struct Date {
  int date = 20240301;  // yyyymmdd (ecCodes writes 2000 as century 20, year 100)
  int hour = 0;
  int p1 = 0;           // forecast hour: one octet, or two with time_range 10
  int time_range = 0;   // 0, or 10 (P1 in octets 19-20)
};

struct Field {
  int param = 0, ltype = 0, level = 0;
  std::vector<double> values;  // nx*ny, i fastest, in scanning order
  int bits = 16;
};

// True when grib_filter and the GRIB1 sample are installed.
bool available();

// Writes the messages to path. Returns an empty string on success, else what
// went wrong.
std::string make(const std::string& path, const Grid& g, const Date& d,
                 const std::vector<Field>& fields);

}  // namespace ecm
