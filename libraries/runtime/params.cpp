// Parameter lines: one line of standard input into a 255-character buffer,
// blank-padded, a longer line cut; the name is the text before the first
// blank. Names built from them are refused rather than cut.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "runtime.h"

namespace rt {

namespace {
std::istream* in_source = nullptr;
constexpr size_t kParamWidth = 255;
}  // namespace

std::istream& in() { return in_source ? *in_source : std::cin; }
void set_in(std::istream* source) { in_source = source; }

std::string read_param_line(std::string_view expected) {
  std::istream& is = in();
  std::string line;
  errno = 0;
  if (!std::getline(is, line)) {
    // A read that the system refused (standard input a directory, say)
    // sets errno; a plain end of input does not.
    const int err = errno;
    if (is.bad() || err != 0) io_failure_errno("standard input", "read failed", err);
    if (expected.empty()) io_failure("standard input", "end of file while reading a parameter line");
    io_failure("standard input", "end of file where " + std::string(expected) + " was expected");
  }
  // A line written on a system that ends lines with CR LF: the CR is part
  // of the line ending, not of the name.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kParamWidth) line.resize(kParamWidth);
  line.resize(kParamWidth, ' ');
  return line;
}

std::string_view name_of(std::string_view line) {
  size_t blank = line.find(' ');
  return blank == std::string_view::npos ? line : line.substr(0, blank);
}

std::string_view checked_name(std::string_view line, std::string_view what) {
  const std::string_view head = line.substr(0, std::min(line.size(), kParamWidth));
  if (line.size() >= kParamWidth && head.find(' ') == std::string_view::npos)
    bad_parameter_line(what, "the name does not end within the line's " +
                                 std::to_string(kParamWidth) + " characters");
  return name_of(head);
}

std::string output_file_name(std::string_view dir, std::string_view leaf, std::string_view what) {
  if (dir.empty())
    bad_parameter_line(what, "empty directory name (the line is empty or begins with a blank; "
                             "write / for the root directory)");
  std::string name(dir);
  name += '/';
  name += leaf;
  if (name.size() > kParamWidth)
    bad_parameter_line(what, "the file name " + name + " is longer than " +
                                 std::to_string(kParamWidth) + " characters");
  return name;
}

}  // namespace rt
