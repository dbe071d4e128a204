// Free-format output lines: item separators, repeat runs and the number forms
// described in runtime.h. A line is built in one string and written with a
// single call, so a dump of many values costs no allocation per value.
#include <algorithm>
#include <cerrno>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>

#include "runtime.h"
#include "writers.h"

namespace rt {

namespace {

std::ostream* out_sink = nullptr;

// Writes v, rounded to `digits` significant digits, in the free-format form.
// Returns the number of characters written to p (at most 32).
template <typename T>
int put_real(char* p, T v, int digits) {
  char* const start = p;
  if (std::isnan(v)) {
    std::memcpy(p, "NaN", 3);
    return 3;
  }
  if (std::signbit(v)) *p++ = '-';
  if (std::isinf(v)) {
    std::memcpy(p, "Infinity", 8);
    return static_cast<int>(p - start) + 8;
  }
  if (v == 0) {
    std::memcpy(p, "0.", 2);
    return static_cast<int>(p - start) + 2;
  }
  // Correctly rounded scientific form: d.ddddddddde[+-]XX
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific,
                         digits - 1);
  char* e = std::find(sci, r.ptr, 'e');
  char mant[24];
  int nd = 0;
  for (char* q = sci; q < e; ++q)
    if (*q != '.') mant[nd++] = *q;
  while (nd > 1 && mant[nd - 1] == '0') --nd;
  int exp10 = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exp10);
  if (exp10 >= -1 && exp10 < 9) {
    if (exp10 == -1) {
      *p++ = '0';
      *p++ = '.';
      std::memcpy(p, mant, nd);
      p += nd;
    } else {
      int intd = exp10 + 1;
      for (int k = 0; k < intd; ++k) *p++ = k < nd ? mant[k] : '0';
      *p++ = '.';
      for (int k = intd; k < nd; ++k) *p++ = mant[k];
    }
  } else {
    *p++ = mant[0];
    *p++ = '.';
    std::memcpy(p, mant + 1, nd - 1);
    p += nd - 1;
    *p++ = 'E';
    *p++ = exp10 < 0 ? '-' : '+';
    int a = exp10 < 0 ? -exp10 : exp10;
    if (a < 10) *p++ = '0';
    p = std::to_chars(p, p + 4, a).ptr;
  }
  return static_cast<int>(p - start);
}

int put_int(char* p, int32_t v) { return static_cast<int>(std::to_chars(p, p + 12, v).ptr - p); }

}  // namespace

std::ostream& out() { return out_sink ? *out_sink : std::cout; }
void set_out(std::ostream* sink) { out_sink = sink; }

std::string format_int(int32_t v) {
  char b[16];
  return std::string(b, put_int(b, v));
}
std::string format_real(float v) {
  char b[40];
  return std::string(b, put_real(b, v, 9));
}
std::string format_double(double v) {
  char b[40];
  return std::string(b, put_real(b, v, 17));
}

namespace {
// The cause of the first failed write of standard output. The failure is
// reported at the commit, by which time errno says nothing of it any more.
int first_output_error = 0;

void note_output(const std::ostream& o) {
  if (!o && first_output_error == 0) first_output_error = errno;
}
}  // namespace

namespace detail {
int output_error() { return first_output_error; }
void clear_output_error() { first_output_error = 0; }
}  // namespace detail

void write_raw_line(std::string_view text) {
  std::ostream& o = out();
  o.write(text.data(), static_cast<std::streamsize>(text.size()));
  o.put('\n');
  note_output(o);
}

Line::Line() : unwinding_(std::uncaught_exceptions()) {
  buf_.reserve(96);
  buf_.push_back(' ');
}

Line::~Line() {
  // A line cut short by a stop raised while its items were being computed
  // is not written: a half line would look like a complete one.
  if (std::uncaught_exceptions() > unwinding_) return;
  end();
}

void Line::end() {
  if (done_) return;
  flush_run();
  done_ = true;
  buf_.push_back('\n');
  std::ostream& o = out();
  o.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  note_output(o);
}

Line& Line::operator<<(std::string_view text) {
  if (done_) return *this;
  flush_run();
  if (last_ != Kind::none && last_ != Kind::text) buf_.push_back(' ');
  buf_.append(text);
  last_ = Kind::text;
  return *this;
}

void Line::number(Kind kind, uint64_t bits) {
  if (run_kind_ == kind && run_bits_ == bits && run_count_ < INT32_MAX) {
    ++run_count_;
    return;
  }
  flush_run();
  run_kind_ = kind;
  run_bits_ = bits;
  run_count_ = 1;
}

void Line::flush_run() {
  if (run_kind_ == Kind::none) return;
  if (last_ == Kind::text)
    buf_.push_back(' ');
  else if (last_ != Kind::none)
    buf_.append(",  ");
  char b[64];
  int n = 0;
  if (run_count_ > 1) {
    n = put_int(b, run_count_);
    b[n++] = '*';
  }
  switch (run_kind_) {
    case Kind::i32: n += put_int(b + n, static_cast<int32_t>(static_cast<uint32_t>(run_bits_))); break;
    case Kind::f32: n += put_real(b + n, std::bit_cast<float>(static_cast<uint32_t>(run_bits_)), 9); break;
    case Kind::f64: n += put_real(b + n, std::bit_cast<double>(run_bits_), 17); break;
    default: break;
  }
  buf_.append(b, n);
  last_ = run_kind_;
  run_kind_ = Kind::none;
  run_count_ = 0;
}

Line& Line::operator<<(int32_t value) {
  if (!done_) number(Kind::i32, static_cast<uint32_t>(value));
  return *this;
}
Line& Line::operator<<(float value) {
  if (!done_) number(Kind::f32, std::bit_cast<uint32_t>(value));
  return *this;
}
Line& Line::operator<<(double value) {
  if (!done_) number(Kind::f64, std::bit_cast<uint64_t>(value));
  return *this;
}
Line& Line::operator<<(std::span<const int32_t> values) {
  for (int32_t v : values) *this << v;
  return *this;
}
Line& Line::operator<<(std::span<const float> values) {
  for (float v : values) *this << v;
  return *this;
}
Line& Line::operator<<(std::span<const double> values) {
  for (double v : values) *this << v;
  return *this;
}

}  // namespace rt
