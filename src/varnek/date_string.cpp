// Step "date string": yymmddhh and the forecast hour (KPDS 8 to 11 and 14),
// each with leading zeros, asterisks for a value that does not fit its width.
#include <string>

#include "runtime.h"
#include "steps.h"

namespace varnek {

namespace {
// `width` digits with leading zeros, or asterisks when the value does not fit.
std::string digits(int32_t value, int32_t width) {
  int64_t limit = 1;
  for (int32_t i = 0; i < width; ++i) limit *= 10;
  if (value < 0 || value >= limit) return std::string(static_cast<size_t>(width), '*');
  std::string s = std::to_string(value);
  return std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}
}  // namespace

std::string date_string(const grib200& kpds, const DateStringSettings& s) {
  if (s.kpds_line) rt::Line() << "KPDS vals " << at(kpds, 10) << at(kpds, 9) << at(kpds, 8);
  int32_t year = at(kpds, 8);
  if (s.only_exact_100) {
    if (year == 100) year = 0;
  } else if (year >= 100) {
    year -= 100;
  }
  return digits(year, 2) + digits(at(kpds, 9), 2) + digits(at(kpds, 10), 2) +
         digits(at(kpds, 11), 2) + digits(at(kpds, 14), s.hour_digits);
}

}  // namespace varnek
