/*
 * Walks a sequential record file from its first octet, checks the two length markers around each
 * record, and hands the payloads back as raw octets that as_floats and as_ints turn into 32-bit
 * values. An unreadable file arrives as an empty string, giving no records and no error, so
 * callers check the record count too.
 */
#include "record_file.h"

#include <cstddef>
#include <cstring>

#include "test_files.h"

namespace e2e {

int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

Records read_records(const std::string& path) {
  Records r;
  const std::string s = read_file(path);
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  size_t pos = 0;
  while (pos < s.size()) {
    if (pos + 4 > s.size()) {
      r.error = "truncated leading marker at byte " + std::to_string(pos);
      return r;
    }
    const int32_t len = le32(b + pos);
    // This test comes before the trailing marker is read, keeping that read inside the buffer. The
    // 8 is both markers: a 4-octet record occupies 12 octets.
    if (len < 0 || pos + 8 + static_cast<size_t>(len) > s.size()) {
      r.error = "record at byte " + std::to_string(pos) + " runs past the end";
      return r;
    }
    if (le32(b + pos + 4 + len) != len) {
      r.error = "trailing marker differs at byte " + std::to_string(pos + 4 + len);
      return r;
    }
    r.data.emplace_back(b + pos + 4, b + pos + 4 + len);
    pos += 8 + static_cast<size_t>(len);
  }
  return r;
}

std::vector<float> as_floats(const std::vector<uint8_t>& rec) {
  std::vector<float> v(rec.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), rec.data(), v.size() * 4);
  return v;
}

std::vector<int32_t> as_ints(const std::vector<uint8_t>& rec) {
  std::vector<int32_t> v(rec.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), rec.data(), v.size() * 4);
  return v;
}

}  // namespace e2e
