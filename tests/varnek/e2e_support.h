// Support of the whole-program tests: making GRIB1 input with ecCodes (the
// independent encoder and decoder), running the built program as a child
// process, and reading sequential record files byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace e2e {

struct Child {
  int status = -1;  // exit status, -1 when the child did not exit normally
  std::string out, err;
};
// Runs exe in dir with `input` on standard input.
Child run(const std::string& exe, const std::string& dir, const std::string& input);

// True when /usr/bin/python3 can import eccodes and numpy.
bool ecc_available();
// Runs make_grib.py; returns "" on success, else what went wrong.
std::string make_grib(const std::string& which, const std::string& grb, const std::string& truth,
                      const std::vector<std::string>& extra = {});

using Key = std::tuple<int, int, int>;  // parameter, level type, level value
struct Truth {
  int nx = 0, ny = 0;
  std::array<int32_t, 200> kgds{}, known{};
  std::vector<double> lat, lon;
  std::map<Key, std::vector<double>> fields;
};
Truth read_truth(const std::string& path);

// The records of a little-endian sequential record file; `error` says where
// the framing is broken (empty when every marker pair matches and nothing
// follows the last record).
struct Records {
  std::vector<std::vector<uint8_t>> data;
  std::string error;
};
Records read_records(const std::string& path);
std::vector<float> as_floats(const std::vector<uint8_t>& rec);
std::vector<int32_t> as_ints(const std::vector<uint8_t>& rec);

// A fresh empty directory for one test.
std::string fresh_dir(const std::string& name);
std::vector<std::string> files_in(const std::string& dir);
std::string read_file(const std::string& path);

}  // namespace e2e
