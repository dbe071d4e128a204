// Read cache of bfread (on when option 1 is 1): four slots of 4096 bytes,
// refilled in turn, owned by one unit at a time; a request for another unit
// empties it. A request takes what the slots hold of it, from the slot filled
// longest ago to the slot filled last, then reads whole blocks for the rest.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "bfio.h"
#include "bfio_state.h"

namespace {

constexpr int32_t kBlock = 4096;

struct CacheSlot {
  int32_t offset = 0;
  int32_t length = 0;  // bytes held; 0 empty, -1 after a failed read
  std::array<uint8_t, kBlock> data{};
};

int32_t cache_owner = 0;
int32_t cache_last = 0;  // slot filled last, 1..4 (0: none)
std::array<CacheSlot, 4> cache_slots;

CacheSlot& slot_no(int32_t k) { return cache_slots[static_cast<size_t>(k - 1)]; }
int32_t next_slot(int32_t k) { return k % 4 + 1; }

void deliver(const CacheSlot& s, int32_t from, int32_t count, int32_t& actual, std::span<uint8_t> buf) {
  int32_t n = std::min(s.length - from, count - actual);
  if (n <= 0) return;
  std::memcpy(buf.data() + actual, s.data.data() + from, static_cast<size_t>(n));
  actual += n;
}

// Fills slot k with the block at offset (or at the current position).
void fill(int32_t lu, int32_t k, int64_t offset, bool at_position) {
  CacheSlot& s = slot_no(k);
  if (offset > INT32_MAX) {  // beyond the addressable part of a file
    s.offset = 0;
    s.length = 0;
    return;
  }
  s.offset = static_cast<int32_t>(offset);
  int32_t newpos = 0;
  int32_t mode = at_position ? BFIO_READAT | BFIO_ATPOS : BFIO_READAT;
  bfio(mode, at_position ? 0 : offset, newpos, 1, kBlock, s.length, *bfio_state::unit_slot(lu), {},
       s.data);
}

}  // namespace

namespace bfio_state {

void empty_cache() {
  cache_owner = 0;
  cache_last = 0;
  for (CacheSlot& s : cache_slots) s.offset = s.length = 0;
}

void cached_read(int32_t lu, int32_t offset, int32_t count, int32_t& actual, std::span<uint8_t> buf) {
  actual = 0;
  if (cache_owner == lu) {
    for (int32_t step = 1; step <= 4; ++step) {
      int32_t k = (cache_last + step - 1) % 4 + 1;
      const CacheSlot& s = slot_no(k);
      if (actual >= count) break;
      int64_t p = static_cast<int64_t>(offset) + actual;
      if (s.offset <= p && p < static_cast<int64_t>(s.offset) + s.length) {
        deliver(s, static_cast<int32_t>(p - s.offset), count, actual, buf);
      }
    }
  } else {
    empty_cache();
  }
  if (actual >= count) return;

  cache_owner = lu;
  cache_last = next_slot(cache_last);
  fill(lu, cache_last, static_cast<int64_t>(offset) + actual, false);
  if (slot_no(cache_last).length > 0) deliver(slot_no(cache_last), 0, count, actual, buf);
  while (slot_no(cache_last).length == kBlock && actual < count) {
    int64_t before = slot_no(cache_last).offset;
    cache_last = next_slot(cache_last);
    fill(lu, cache_last, before + kBlock, true);
    if (slot_no(cache_last).length > 0) deliver(slot_no(cache_last), 0, count, actual, buf);
  }
}

}  // namespace bfio_state
