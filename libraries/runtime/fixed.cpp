// Fixed-format dump rows: every value in 7 columns with one decimal and one
// blank after it, 30 values a line, no leading blank; 7 asterisks for a value
// that needs more than 7 columns.
#include <cmath>
#include <cstring>
#include <string>

#include "runtime.h"

namespace rt {

namespace {

constexpr int kWidth = 7;
constexpr int kPerLine = 30;

// Appends one 7-column field. A float times 10 is exact in a double, so the
// rounding below sees the float's own value: halves go away from zero.
void put_field(std::string& s, float v) {
  char f[kWidth + 1];
  if (std::isnan(v)) {
    std::memcpy(f, "    NaN", kWidth);
  } else if (std::isinf(v)) {
    std::memcpy(f, v < 0 ? "   -Inf" : "    Inf", kWidth);
  } else {
    double tenths = std::round(std::fabs(static_cast<double>(v)) * 10.0);
    bool neg = std::signbit(v);
    // Widest fits: "99999.9" and "-9999.9".
    if (tenths > (neg ? 99999.0 : 999999.0)) {
      std::memcpy(f, "*******", kWidth);
    } else {
      long t = static_cast<long>(tenths);
      char digits[16];
      int n = 0;
      digits[n++] = static_cast<char>('0' + t % 10);
      digits[n++] = '.';
      t /= 10;
      do {
        digits[n++] = static_cast<char>('0' + t % 10);
        t /= 10;
      } while (t > 0);
      if (neg) digits[n++] = '-';
      int pad = kWidth - n;
      for (int k = 0; k < pad; ++k) f[k] = ' ';
      for (int k = 0; k < n; ++k) f[pad + k] = digits[n - 1 - k];
    }
  }
  s.append(f, kWidth);
  s.push_back(' ');
}

}  // namespace

void fixed_rows(std::span<const float> values) {
  std::string line;
  line.reserve(kPerLine * (kWidth + 1));
  if (values.empty()) {
    write_raw_line(line);
    return;
  }
  for (size_t k = 0; k < values.size(); ++k) {
    put_field(line, values[k]);
    if ((k + 1) % kPerLine == 0 || k + 1 == values.size()) {
      write_raw_line(line);
      line.clear();
    }
  }
}

}  // namespace rt
