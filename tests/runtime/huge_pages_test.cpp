// Zeroed blocks on a 2 MiB boundary: every byte asked for is there, zero and
// writable, whatever the size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime.h"

TEST(HugeZeroed, AlignedZeroAndWritableToItsLastByte) {
  // The sizes sit on and beside the 4 KiB and 2 MiB edges, where a rounding slip would show.
  for (size_t bytes : {size_t{1}, size_t{4096}, size_t{4097}, (size_t{2} << 20) - 1,
                       size_t{2} << 20, (size_t{2} << 20) + 100000, size_t{9} << 20}) {
    auto* p = static_cast<uint8_t*>(rt::huge_zeroed(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (uintptr_t{2} << 20), 0u) << bytes;
    size_t nonzero = 0;
    // A stride just under 4096 touches every 4 KiB page without reading each byte; the last byte
    // is checked separately.
    for (size_t i = 0; i < bytes; i += 4093) nonzero += p[i] != 0;
    nonzero += p[bytes - 1] != 0;
    EXPECT_EQ(nonzero, 0u) << bytes;
    std::memset(p, 0xA5, bytes);
    EXPECT_EQ(p[bytes - 1], 0xA5) << bytes;
    rt::huge_free(p, bytes);
  }
}

TEST(HugeZeroed, NothingForNothingOrTooMuch) {
  EXPECT_EQ(rt::huge_zeroed(0), nullptr);
  // Rounding this size up to a boundary would wrap around to a small number.
  EXPECT_EQ(rt::huge_zeroed(SIZE_MAX), nullptr);
  rt::huge_free(nullptr, 0);
}
