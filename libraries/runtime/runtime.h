// Run-time layer: the few services the converters expect from their
// environment (process start-up, free-format and fixed-format output lines,
// parameter lines, sequential record files, stops and I/O failures).
//
// This header is the contract every other part of the system builds on.
//
// Free-format lines (rt::Line):
//   - every line starts with one blank;
//   - adjacent texts are not separated; a text and a number (either order)
//     are separated by one blank; two numbers by a comma and two blanks;
//   - a run of equal consecutive numbers is written count*value ("3*0"). A
//     run is formed by equal values of the same kind (int, 32-bit real,
//     64-bit real) that follow each other in the line, whether they come from
//     one array or from separate scalar items; a text ends a run. Equal
//     means the same bits, so 0.0 and -0.0 do not join;
//   - integers in minimal width ("-5");
//   - reals with up to 9 (32-bit) or 17 (64-bit) significant digits, taken
//     from the value correctly rounded to that many digits (0.14f prints
//     0.140000001), trailing zeros removed but the decimal point kept
//     ("1000.", "-99999.", "100.25");
//   - form: fixed when the rounded value is 0 or 0.1 <= |x| < 1e9
//     ("0.100000001", "123456792."); otherwise mantissa, "E", sign and at
//     least two exponent digits ("1.E+10", "9.99900026E+20" for the float
//     9.999e20, "9.9999994E-02", "1.E-300" for the double 1e-300);
//     infinities print "Infinity"/"-Infinity", NaN "NaN", negative zero "-0.";
//   - a line whose items are cut short by a stop is not written.
//
// Fixed-format rows (rt::fixed_rows) round halves away from zero and print a
// negative value that rounds to zero as "-0.0".
//
// Text input files (description files) are read with rt::TextReader, in
// textin.h; record files with records.h.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Flush-to-zero and denormals-are-zero for the whole run. First call of
// every main, before anything computes.
void startup();

// Zero-filled memory of `bytes` bytes on a 2 MiB boundary, backed by huge
// pages when first written where the system has them (for arrays that are
// written whole); nullptr when it cannot be mapped. huge_free releases it.
void* huge_zeroed(size_t bytes);
void huge_free(void* p, size_t bytes);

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
  Line& operator<<(char) = delete;  // would print as a number: pass a text
  Line& operator<<(float value);
  Line& operator<<(double value);
  Line& operator<<(std::span<const int32_t> values);
  Line& operator<<(std::span<const float> values);
  Line& operator<<(std::span<const double> values);

  void end();  // write now; later appends are ignored

 private:
  enum class Kind : uint8_t { none, text, i32, f32, f64 };
  void number(Kind kind, uint64_t bits);
  void flush_run();
  std::string buf_;
  Kind last_ = Kind::none;      // kind of the last item emitted into buf_
  Kind run_kind_ = Kind::none;  // pending run of equal numbers, not yet emitted
  uint64_t run_bits_ = 0;
  int32_t run_count_ = 0;
  int unwinding_;               // std::uncaught_exceptions() at construction
  bool done_ = false;
};

// One line written as given, without the leading blank of free-format lines.
void write_raw_line(std::string_view text);

// Formatting of a single value exactly as it appears in a free-format line
// (exposed for tests and for the rare caller that builds text itself).
std::string format_int(int32_t v);
std::string format_real(float v);
std::string format_double(double v);

// Fixed-format dump rows: each value right-aligned in 7 columns with one
// decimal, one blank after it, at most 30 values a line, 7 asterisks for a
// value that does not fit. No leading blank.
void fixed_rows(std::span<const float> values);

// Where parameter lines come from (std::cin by default; for tests).
std::istream& in();
void set_in(std::istream* source);  // nullptr restores std::cin

// Parameter lines from standard input: one line into a 255-character
// blank-padded buffer (a longer line is cut). A CR that ends the line belongs
// to the line ending and is dropped. End of input, or a read that fails
// (standard input a directory, for one), is an I/O failure.
// `expected` names the line for the failure at the end of input ("the
// output directory line": "end of file where the output directory line was
// expected"); without it the message speaks of a parameter line.
std::string read_param_line(std::string_view expected = {});
// The name held by a parameter line: everything before its first blank
// (a line that begins with a blank gives an empty name; a line without any
// blank is a name in full). Every other byte, 128..255 included (UTF-8
// paths), belongs to the name.
std::string_view name_of(std::string_view line);
// name_of for a line read by read_param_line, refusing (exit 2, a message
// naming `what`, e.g. "output directory") a line that holds no blank within
// its 255 characters: its name did not fit and would come out cut.
std::string_view checked_name(std::string_view line, std::string_view what);
// "<dir>/<leaf>", the name of an output file, refusing (exit 2, a message
// naming the line `what`) an empty directory part (a user who means the root
// directory writes "/") and a name longer than 255 characters, which the
// format cannot carry whole. Refusals come before any file is created.
std::string output_file_name(std::string_view dir, std::string_view leaf,
                             std::string_view what = "output directory");
// A parameter line that cannot be used: "bad parameter line (<what>): <cause>"
// on stderr, pending outputs discarded, exit status 2.
[[noreturn]] void bad_parameter_line(std::string_view what, std::string_view cause);

// Stops and I/O failures unwind to run_main as an internal exception: code
// between a stop and run_main must not swallow it (no catch (...)) and must
// not be noexcept. Called outside run_main, or while another exception is
// propagating, they end the process directly, the same way.
//
// Stops. stop() writes " STOP 1" to stderr and ends the run with status 1
// (a stop on bad data is a failure); stop(code) writes " STOP <code>" and
// ends with status code & 255 (oprisk's 999 gives 231). Every output file
// that is not yet committed is discarded first, so no partial file remains.
[[noreturn]] void stop();
[[noreturn]] void stop(int code);
// stop(), with lines that say more about the cause on stderr after
// " STOP 1", one per note (none: exactly stop()).
[[noreturn]] void stop_with_notes(std::span<const std::string> notes);

// An input or output failure: one message naming the file and the cause on
// stderr ("I/O failure on '<file>': <cause>"), pending outputs discarded,
// exit status 2.
[[noreturn]] void io_failure(std::string_view file, std::string_view cause);

// An input or output failure given by errno: the cause is strerror(err)
// after an optional context such as "cannot create".
[[noreturn]] void io_failure_errno(std::string_view file, std::string_view what, int err);

// Input files that cannot be opened. Every converter treats every input file
// alike: missing, a directory, unreadable, or an empty name, the run ends
// with "I/O failure on '<file>': cannot open: <cause>" on stderr (the cause
// as the operating system gives it, from the errno of the failed open) and
// exit status 2. Where a converter's own line reports the failed open on
// standard output (the GRIB file's "Error opening unit=11, file name = "),
// that line comes first. RecordReader and TextReader do this themselves;
// code that opens an input file by other means calls cannot_open(file,
// errno) right after the failed open.
[[noreturn]] void cannot_open(std::string_view file, int err);

// Runs a program's main unit: calls startup(), sets up the signals (SIGTERM,
// SIGINT and SIGHUP remove the temporary output files and end the process
// with status 128 + the signal; SIGPIPE and SIGXFSZ are ignored, so that a
// closed pipe or a file-size limit is a failed write), runs body, flushes
// output and returns the exit status. Stops and I/O failures raised inside body unwind to
// here (so that destructors run and tests can call a whole program in-process).
// Standard output is flushed before the stop line or message goes to stderr.
// A writer the body left uncommitted is discarded; an allocation failure is
// reported ("memory allocation failed") with status 2, as is a failed write
// of standard output.
int run_main(void (*body)());

}  // namespace rt
