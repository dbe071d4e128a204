// Small file helpers of the whole-program tests: a file's bytes, the names in
// a directory, a text as lines.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// The names of the entries of dir, sorted.
std::vector<std::string> files_in(const std::string& dir);
// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace e2e
