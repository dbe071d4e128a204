// Static state of the byte-addressed file layer, shared by the wrappers and
// the read cache: one descriptor per unit number and the option words.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bfio_state {

// Descriptor of unit lu (1..999); 0 not open, negative after a failed open.
// Units outside 1..999 have no slot (nullptr).
int32_t* unit_slot(int32_t lu);
int32_t option(int32_t n);

// The name an open of `name` uses: up to its first blank or control character.
std::string open_name(std::string_view name);

// The read cache: fills buf with count bytes at offset (offset >= 0) and
// sets actual to the number delivered.
void empty_cache();
void cached_read(int32_t lu, int32_t offset, int32_t count, int32_t& actual, std::span<uint8_t> buf);

}  // namespace bfio_state
