// A strict reader of the converters' output files, independent of the
// run-time layer that writes them. Layout of a little-endian sequential
// record file: per record a 4-octet length n, n octets of data, the same
// 4-octet length again; nothing after the last record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// The records of a file; `error` says where the framing is broken (empty when
// every marker pair matches and nothing follows the last record). The records
// before a break are kept.
struct Records {
  std::vector<std::vector<uint8_t>> data;
  std::string error;
};
Records read_records(const std::string& path);

// A record's data as 32-bit reals or integers (a trailing partial word is
// dropped).
std::vector<float> as_floats(const std::vector<uint8_t>& rec);
std::vector<int32_t> as_ints(const std::vector<uint8_t>& rec);

// The little-endian 32-bit integer at p.
int32_t le32(const uint8_t* p);

}  // namespace e2e
