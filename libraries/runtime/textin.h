// Text input files read the way the converters read their small description
// files: line-wise text reads, and free-format reads of numbers and tokens.
//
// A free-format read (one call of read(...), read_int(), read_real() or
// read_token()) starts on a fresh line, takes values separated by blanks or a
// comma (with optional blanks around it), continues on further lines while
// values are still needed, and drops the rest of the line that supplied the
// last value. The ordinary free-format forms are understood: r*value repeats
// a value r times, an empty value between two commas (or r*) leaves the
// target unchanged, and a slash ends the read with the remaining targets
// unchanged. A value of the wrong form, or the end of the file while values
// are still needed, is an I/O failure naming the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace rt {

class TextReader {
 public:
  explicit TextReader(std::string path);  // the file must exist
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Next line as a text of exactly `width` characters: cut, or padded with
  // blanks.
  std::string read_text(size_t width);

  void read(std::span<int32_t> values);
  void read(std::span<float> values);
  int32_t read_int();   // 0 when the value is empty
  float read_real();    // 0.0 when the value is empty
  // One text value (plain, or quoted with ' or "), cut to `width` characters
  // and padded with blanks.
  std::string read_token(size_t width);

  const std::string& path() const { return path_; }

 private:
  enum class Got { value, null, slash };
  bool next_line();           // false at end of file
  void need_line();           // next_line() or an I/O failure
  Got next_item(std::string& token);
  void finish();              // drop the rest of the current line
  [[noreturn]] void bad(std::string_view what, std::string_view token);

  std::string path_;
  std::FILE* f_ = nullptr;
  std::string line_;
  size_t pos_ = 0;
  long line_no_ = 0;
  bool have_line_ = false;    // a read is in progress on line_
  bool after_value_ = false;  // the previous item was a value (not a separator)
  int32_t repeat_ = 0;        // copies still due from an r*value item
  bool repeat_null_ = false;
  std::string repeat_token_;
};

}  // namespace rt
