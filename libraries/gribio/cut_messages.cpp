// Files whose index scan ended inside a message. A scan ends where no next
// message begins within its window; when a message header lies there whose
// claimed length runs past the end of the file, the file was cut short (a
// transfer that stopped, a file still being copied). A converter that then
// misses a field can name that as the likely cause.
#include <algorithm>
#include <string>
#include <vector>

#include "bfio.h"
#include "index.h"

namespace {

std::vector<CutMessage>& cuts() {
  static std::vector<CutMessage> list;
  return list;
}

uint64_t be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int k = 0; k < n; ++k) v = (v << 8) | p[k];
  return v;
}

// The first header in the window whose message would end past the end of
// the file; false when there is none.
bool find_cut(int32_t lugb, int64_t from, int32_t window, int64_t size, CutMessage& cut) {
  if (window < 8 || from < 0 || from >= size || from > INT32_MAX) return false;
  // 8 bytes more than the window: an edition 2 header holds its length in
  // octets 9-16.
  const int64_t want = std::min<int64_t>({static_cast<int64_t>(window) + 8, size - from,
                                          static_cast<int64_t>(INT32_MAX) - from});
  std::vector<uint8_t> block(static_cast<size_t>(want));
  int32_t got = 0;
  bfread(lugb, static_cast<int32_t>(from), static_cast<int32_t>(want), got, block);
  const int64_t heads = std::min<int64_t>(got, window);  // a header's first 8 bytes in the window
  for (int64_t i = 0; i + 8 <= heads; ++i) {
    const uint8_t* p = block.data() + i;
    if (p[0] != 'G' || p[1] != 'R' || p[2] != 'I' || p[3] != 'B') continue;
    uint64_t claimed = 0;
    if (p[7] == 1) {
      claimed = be(p + 4, 3);
    } else if (p[7] == 2 && i + 16 <= got) {
      claimed = be(p + 8, 8);
    } else {
      continue;
    }
    const int64_t start = from + i;
    if (claimed <= static_cast<uint64_t>(size - start)) continue;
    cut.offset = start;
    cut.length = claimed > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(claimed);
    cut.size = size;
    return true;
  }
  return false;
}

}  // namespace

void note_scan_end(int32_t lugb, int64_t from, int32_t window) {
  const std::string_view name = bfname(lugb);
  if (name.empty()) return;
  CutMessage cut;
  const bool is_cut = find_cut(lugb, from, window, bfsize(lugb), cut);
  auto& list = cuts();
  auto kept = std::find_if(list.begin(), list.end(), [&](const CutMessage& c) { return c.path == name; });
  if (!is_cut) {
    if (kept != list.end()) list.erase(kept);
    return;
  }
  cut.path = name;
  if (kept != list.end())
    *kept = std::move(cut);
  else
    list.push_back(std::move(cut));
}

void cut_messages(std::vector<CutMessage>& found) { found = cuts(); }
