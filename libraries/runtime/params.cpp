// Parameter lines: one line of standard input into a 255-character buffer,
// blank-padded, a longer line cut; the name is the text before the first blank.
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

std::string read_param_line() {
  std::istream& is = in();
  std::string line;
  errno = 0;
  if (!std::getline(is, line)) {
    if (is.bad()) io_failure_errno("standard input", "read failed", errno);
    io_failure("standard input", "end of file while reading a parameter line");
  }
  if (line.size() > kParamWidth) line.resize(kParamWidth);
  line.resize(kParamWidth, ' ');
  return line;
}

std::string_view name_of(std::string_view line) {
  size_t blank = line.find(' ');
  return blank == std::string_view::npos ? line : line.substr(0, blank);
}

}  // namespace rt
