// Test-only GRIB1 files made by ecCodes (grib_filter), the independent encoder
// the whole-program tests trust. One rules file sets the grid, centre and date
// once on the GRIB1 sample, then per message the product keys and the values,
// and writes it. Grids: latitude/longitude (type 0), Lambert conformal (type 3)
// and polar stereographic (type 5); angles in millidegrees, lengths in metres.
//
// Level values are PDS octets 11-12 as one number, as the converters search
// them: for level type 112 that is top depth x 256 + bottom depth (cm).
#pragma once

#include <string>
#include <vector>

namespace ecc {

enum class Projection { latlon, lambert, polar };

struct Grid {
  Projection proj = Projection::latlon;
  int nx = 0, ny = 0;                    // points along a row (Ni, Nx), rows (Nj, Ny)
  int la1 = 0, lo1 = 0;                  // first grid point
  int la2 = 0, lo2 = 0, di = 0, dj = 0;  // latitude/longitude: last point, increments
  int lov = 0;                           // Lambert, polar: orientation longitude
  int dx = 0, dy = 0;                    // Lambert, polar: grid lengths (m)
  int latin1 = 0, latin2 = 0;            // Lambert
  int pole = 0;                          // Lambert, polar: projection centre flag (128: south pole)
  int res = 128;  // resolution and component flags (128: increments given, earth-relative winds;
                  // 8: grid-relative winds)
  int scan = 0;   // scanning mode (0: i eastward, j southward; 64: j northward)
  int grid_number = 255;
  int centre = 7;
};

struct Date {
  int date = 20240615;  // yyyymmdd (ecCodes writes 2000 as century 20, year 100)
  int hour = 0;
  int p1 = 0;           // forecast hour: one octet, or two with time_range 10
  int time_range = 0;   // 0, or 10 (P1 in octets 19-20)
};

struct Field {
  int param = 0, ltype = 0, level = 0;
  // nx*ny, i fastest, rows in scanning order; one value (or all equal): a
  // constant field, set from that one number.
  std::vector<double> values;
  int bits = 16;
};

// True when grib_filter and the GRIB1 sample are installed.
bool available();

// Writes the messages to `path` (replaced atomically). Returns an empty
// string on success, else what went wrong.
std::string make(const std::string& path, const Grid& g, const Date& d,
                 const std::vector<Field>& fields);

// Writes the messages of the GRIB1 file `src` converted to GRIB edition 2 by
// ecCodes (grib_set -s edition=2) to `dst`. Returns "" on success, else what
// went wrong.
std::string to_edition2(const std::string& src, const std::string& dst);

}  // namespace ecc
