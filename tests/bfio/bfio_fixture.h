// Scratch files and descriptor checks shared by the file-layer tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "grib1_writer.h"

namespace bfio_test {

// A file of n bytes whose byte i is (i * 7 + 3) mod 256.
inline std::string pattern_file(const std::string& name, size_t n) {
  std::string path = g1w::scratch_path(name);
  g1w::bytes data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  g1w::write_file(path, data);
  return path;
}

inline uint8_t pattern(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

inline bool fd_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace bfio_test
