// Run-time layer: the few services the converters expect from their
// environment (process start-up, free-format and fixed-format output lines,
// parameter lines, sequential record files, stops and I/O failures).
//
// This header is the contract every other part of the system builds on;
// the implementation and its exact formatting rules live in the .cpp files
// beside it and are documented there.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Flush-to-zero and denormals-are-zero for the whole run. First call of
// every main, before anything computes.
void startup();

// Where free-format and fixed-format lines go (std::cout by default).
// Tests swap it to capture exactly what a step printed.
std::ostream& out();
void set_out(std::ostream* sink);  // nullptr restores std::cout

// One free-format line, written to out() when the object is destroyed
// (or when end() is called). Usage:  rt::Line() << "calling degrib2model " << nx << ny << nz;
class Line {
 public:
  Line();
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  Line& operator<<(std::string_view text);
  Line& operator<<(const char* text) { return *this << std::string_view(text); }
  Line& operator<<(const std::string& text) { return *this << std::string_view(text); }
  Line& operator<<(int32_t value);
  Line& operator<<(float value);
  Line& operator<<(double value);
  Line& operator<<(std::span<const int32_t> values);
  Line& operator<<(std::span<const float> values);
  Line& operator<<(std::span<const double> values);

  void end();  // write now; later appends are ignored

 private:
  struct Item;
  std::vector<Item>* items_;
  bool done_ = false;
};

// Formatting of a single value exactly as it appears in a free-format line
// (exposed for tests and for the rare caller that builds text itself).
std::string format_int(int32_t v);
std::string format_real(float v);
std::string format_double(double v);

// Fixed-format dump rows: each value right-aligned in 7 columns with one
// decimal, one blank after it, at most 30 values a line, 7 asterisks for a
// value that does not fit. No leading blank.
void fixed_rows(std::span<const float> values);

// Parameter lines from standard input: one line into a 255-character
// blank-padded buffer (a longer line is cut). End of input is an I/O failure.
std::string read_param_line();
// The name held by a parameter line: everything before its first blank
// (a line that begins with a blank gives an empty name).
std::string_view name_of(std::string_view line);

// Stops. stop() writes " STOP 1" to stderr and ends the run with status 1
// (a stop on bad data is a failure); stop(code) writes " STOP <code>" and
// ends with status code & 255 (oprisk's 999 gives 231). Every output file
// that is not yet committed is discarded first, so no partial file remains.
[[noreturn]] void stop();
[[noreturn]] void stop(int code);

// An input or output failure: one message naming the file and the cause on
// stderr, pending outputs discarded, exit status 2.
[[noreturn]] void io_failure(std::string_view file, std::string_view cause);

// Runs a program's main unit: calls startup(), runs body, flushes output and
// returns the exit status. Stops and I/O failures raised inside body unwind to
// here (so that destructors run and tests can call a whole program in-process).
int run_main(void (*body)());

}  // namespace rt
