/*
 * Reads files, directory listings and text for the tests to compare; a directory that does not
 * exist makes files_in throw, whereas read_file just returns an empty string.
 */
#include "test_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    v.push_back(e.path().filename().string());
  // Directory iteration order is unspecified; sorting lets callers compare with a fixed list.
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

}  // namespace e2e
