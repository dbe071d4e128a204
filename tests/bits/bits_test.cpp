// Bit fields and the IBM float: the documented examples, a random round trip
// of every width at every bit offset against a plain bit-by-bit reference,
// and the float's zero and infinity thresholds in both floating-point modes.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bits.h"
#include "runtime.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reference: one bit at a time.
uint32_t ref_get(const Bytes& s, int64_t pos, int width) {
  // Bit 0 is the top bit of byte 0, and the first bit read ends up highest in the result. Bits 3
  // to 6 of 0x5A (01011010) are 1, 1, 0, 1, so v goes 1, 3, 6, 13.
  uint32_t v = 0;
  for (int k = 0; k < width; ++k) {
    int64_t p = pos + k;
    v = (v << 1) | ((s[static_cast<size_t>(p / 8)] >> (7 - p % 8)) & 1u);
  }
  return v;
}

// Stores the field's highest bit first and touches only the bits it covers, so neighbours in
// shared bytes survive. Width must stay within 1..32, because the shift of v reaches width - 1.
// Value 1 at position 9 with width 1 sets mask 0x40 in byte 1.
void ref_put(Bytes& s, uint32_t v, int64_t pos, int width) {
  for (int k = 0; k < width; ++k) {
    int64_t p = pos + k;
    uint8_t bit = static_cast<uint8_t>(0x80u >> (p % 8));
    if ((v >> (width - 1 - k)) & 1u) {
      s[static_cast<size_t>(p / 8)] |= bit;
    } else {
      s[static_cast<size_t>(p / 8)] &= static_cast<uint8_t>(~bit);
    }
  }
}

// One bitgets call. The size of expected also sizes the output array, so it must equal count.
struct ReadCase {
  const char* what;
  Bytes bytes;
  int32_t pos, width, skip, count;
  std::vector<int32_t> expected;
};

TEST(Bitgets, DocumentedFields) {
  const std::vector<ReadCase> cases = {
      {"inside one byte", {0x5A}, 3, 4, 0, 1, {13}},
      {"across bytes", {0x12, 0x34}, 4, 12, 0, 1, {0x234}},
      {"width 32 unaligned, five bytes", {0x0A, 0xBC, 0xDE, 0xF1, 0x20}, 4, 32, 0, 1,
       {static_cast<int32_t>(0xABCDEF12u)}},
      {"width 32 all ones is -1", {0x0F, 0xFF, 0xFF, 0xFF, 0xF0}, 4, 32, 0, 1, {-1}},
      {"width 32 aligned, top bit set", {0x80, 0, 0, 1}, 0, 32, 0, 1, {INT32_MIN + 1}},
      {"width 0 reads 0", {0xFF}, 5, 0, 0, 3, {0, 0, 0}},
      {"skip between fields", {0xAB, 0xCD}, 0, 4, 4, 2, {10, 12}},
      {"whole bytes", {1, 2, 0xFE}, 0, 8, 0, 3, {1, 2, 254}},
      {"half-words", {0x12, 0x34, 0xFF, 0xFE}, 0, 16, 0, 2, {0x1234, 0xFFFE}},
      {"bytes with a skip", {1, 2, 3, 4}, 0, 8, 8, 2, {1, 3}},
      {"wider than 32 keeps the low 32 bits", {0xFF, 0x12, 0x34, 0x56, 0x78}, 0, 40, 0, 1, {0x12345678}},
      {"the last bits of the string", {0x00, 0x03}, 14, 2, 0, 1, {3}},
  };
  for (const auto& c : cases) {
    // The 77s show up any field the call leaves unwritten, which matters for width 0, where zeros
    // must really be stored. With a skip, the next field starts width + skip bits on: 0xAB 0xCD
    // with width 4 and skip 4 is read at bits 0 and 8, giving 10 and 12.
    std::vector<int32_t> got(c.expected.size(), 77);
    bitgets(c.bytes, got, c.pos, c.width, c.skip, c.count);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(Bitgets, CountZeroOrBelowReadsNothing) {
  const Bytes s = {0xFF};
  for (int32_t count : {0, -1}) {
    std::vector<int32_t> got = {77};
    bitgets(s, got, 0, 8, 0, count);
    EXPECT_EQ(got[0], 77) << count;
  }
  int32_t one = 0;
  bitget(s, one, 1, 3);
  EXPECT_EQ(one, 7);
}

// One bitputs call. The number of values is the field count, and after is the whole string, so
// damage to bits outside the fields fails the case too.
struct PutCase {
  const char* what;
  Bytes before;
  std::vector<int32_t> values;
  int32_t pos, width, skip;
  Bytes after;
};

TEST(Bitputs, DocumentedStores) {
  const std::vector<PutCase> cases = {
      {"one bit at position 9", {0x00, 0x00}, {1}, 9, 1, 0, {0x00, 0x40}},
      {"a cleared bit keeps its neighbours", {0xFF, 0xFF}, {0}, 9, 1, 0, {0xFF, 0xBF}},
      {"across bytes keeps first and last neighbours", {0xFF, 0xFF, 0xFF}, {0x234}, 4, 12, 0, {0xF2, 0x34, 0xFF}},
      {"inside one byte", {0xA5}, {0}, 2, 4, 0, {0x81}},
      {"only the low width bits", {0x00}, {0x1F3}, 0, 4, 0, {0x30}},
      {"width 0 stores nothing", {0x5A}, {0xFF}, 3, 0, 0, {0x5A}},
      {"skip between fields", {0x00, 0x00}, {10, 12}, 0, 4, 4, {0xA0, 0xC0}},
      {"width 32 unaligned", {0xFF, 0, 0, 0, 0x0F},
       {static_cast<int32_t>(0xABCDEF12u)}, 4, 32, 0, {0xFA, 0xBC, 0xDE, 0xF1, 0x2F}},
      {"wider than 32 stores zeros above the value", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {-1}, 0, 40, 0,
       {0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    Bytes s = c.before;
    bitputs(s, c.values, c.pos, c.width, c.skip, static_cast<int32_t>(c.values.size()));
    EXPECT_EQ(s, c.after) << c.what;
  }
  Bytes s = {0x00, 0x00};
  bitput(s, 1, 9, 1);
  EXPECT_EQ(s, (Bytes{0x00, 0x40}));
  // Were the count ignored, the value 1 would turn the first byte into 0x01.
  bitputs(s, std::vector<int32_t>{1}, 0, 8, 0, 0);
  EXPECT_EQ(s, (Bytes{0x00, 0x40})) << "count 0 stores nothing";
}

// Every width 1..32 at every bit offset 0..7, with and without a skip, on a
// string that ends exactly at the last field (the sanitizer build catches
// any read past it).
TEST(Bitfields, RandomRoundTripAgainstReference) {
  // The fixed seed makes every run draw the same strings, so a failure can be repeated.
  std::mt19937 rng(20261221);
  for (int width = 1; width <= 32; ++width) {
    for (int offset = 0; offset < 8; ++offset) {
      for (int skip : {0, 3, 11}) {
        const int count = 1 + static_cast<int>(rng() % 40);
        const int64_t stride = width + skip;
        // The skip after the last field is not counted, so the string has no spare byte. Offset 3,
        // width 5, skip 11 and count 2 give 3 + 16 + 5 = 24 bits, exactly 3 bytes.
        const int64_t end_bit = offset + (count - 1) * stride + width;
        const size_t nbytes = static_cast<size_t>((end_bit + 7) / 8);
        Bytes s(nbytes);
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);

        std::vector<int32_t> got(static_cast<size_t>(count));
        bitgets(s, got, offset, width, skip, count);
        for (int i = 0; i < count; ++i) {
          // A 32-bit field with its top bit set comes back negative, hence the unsigned
          // comparison.
          ASSERT_EQ(static_cast<uint32_t>(got[static_cast<size_t>(i)]), ref_get(s, offset + i * stride, width))
              << "read width " << width << " offset " << offset << " skip " << skip << " field " << i;
        }

        std::vector<int32_t> values(static_cast<size_t>(count));
        for (auto& v : values) v = static_cast<int32_t>(rng());
        // Both copies start from the same random bytes, so comparing them whole also proves that
        // the skipped bits and the edges are unchanged.
        Bytes mine = s, ref = s;
        bitputs(mine, values, offset, width, skip, count);
        for (int i = 0; i < count; ++i) {
          ref_put(ref, static_cast<uint32_t>(values[static_cast<size_t>(i)]) & mask, offset + i * stride, width);
        }
        ASSERT_EQ(mine, ref) << "store width " << width << " offset " << offset << " skip " << skip;

        bitgets(mine, got, offset, width, skip, count);
        for (int i = 0; i < count; ++i) {
          ASSERT_EQ(static_cast<uint32_t>(got[static_cast<size_t>(i)]),
                    static_cast<uint32_t>(values[static_cast<size_t>(i)]) & mask);
        }
      }
    }
  }
}

// Callers check their fields with bits_fit first; a field they failed to
// check still reads and stores nothing outside the string (the sanitizer
// build would catch it): missing bytes read as zeros.
TEST(Bitfields, FieldsPastTheEndTouchNothingOutside) {
  std::vector<uint8_t> s = {0xFF, 0xFF, 0xFF};
  std::vector<int32_t> got(4, 77);
  // The fields start at bits 4, 16, 28 and 40 of a 24-bit string. The second has 8 real bits and 4
  // missing ones, giving 0xFF0; the last two lie wholly outside.
  bitgets(s, got, 4, 12, 0, 4);
  EXPECT_EQ(got, (std::vector<int32_t>{0xFFF, 0xFF0, 0, 0}));
  // Zeros go to bits 12-19, 20-27 and 28-35. Only bits 12-23 exist, so the second field is stored
  // in part and the third not at all.
  bitputs(s, std::vector<int32_t>{0, 0, 0}, 12, 8, 0, 3);
  EXPECT_EQ(s, (std::vector<uint8_t>{0xFF, 0xF0, 0x00}));
}

// A field fits when its last bit lies inside the string: 5 bytes hold 40 bits, so width 32 fits at
// position 8 but not at 9. With count INT32_MAX, the total of 32 * count would wrap to -32 in
// 32-bit arithmetic and seem to fit.
TEST(BitsFit, Table) {
  struct Case {
    const char* what;
    size_t size;
    int64_t pos;
    int32_t width, skip, count;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"one byte", 1, 0, 8, 0, 1, true},
      {"one bit too many", 1, 0, 9, 0, 1, false},
      {"width 0 needs the byte at pos", 1, 7, 0, 0, 1, true},
      {"width 0 past the end", 1, 8, 0, 0, 1, false},
      {"count 0 needs nothing", 0, 0, 8, 0, 0, true},
      {"negative position", 4, -1, 8, 0, 1, false},
      {"negative width", 4, 0, -1, 0, 1, false},
      {"second field past the end", 1, 0, 4, 4, 2, false},
      {"second field inside", 2, 0, 4, 4, 2, true},
      {"last field ends at the end", 5, 8, 32, 0, 1, true},
      {"last field one bit out", 5, 9, 32, 0, 1, false},
      {"huge count does not wrap", 16, 0, 32, 0, INT32_MAX, false},
  };
  for (const auto& c : cases) {
    Bytes s(c.size);
    EXPECT_EQ(bits_fit(s, c.pos, c.width, c.skip, c.count), c.fits) << c.what;
  }
}

TEST(Bytes, BytevalAndWordlen) {
  EXPECT_EQ(byteval(0), 0);
  EXPECT_EQ(byteval(255), 255);
  int32_t n = 0;
  wordlen(n);
  EXPECT_EQ(n, 4);
}

struct IbmCase {
  const char* what;
  uint32_t word;
  float expected;
};

void check_ibm(const char* mode) {
  const float inf = INFINITY;
  // The value is mantissa / 2^24 * 16^(exponent - 64). For 0x42640000 the exponent is 66 and the
  // mantissa 0x640000, so 0.390625 * 256 = 100. Exponent 39 with mantissa 1 gives 2^-100 * 2^-24 =
  // 2^-124, still a normal float.
  const std::vector<IbmCase> cases = {
      {"100", 0x42640000u, 100.0f},
      {"-100", 0xC2640000u, -100.0f},
      {"1", 0x41100000u, 1.0f},
      {"0.5", 0x40800000u, 0.5f},
      {"mantissa 0, sign set", 0x80000000u, 0.0f},
      {"mantissa 0, top exponent", 0x7F000000u, 0.0f},
      {"exponent 38 is zero", 0x26FFFFFFu, 0.0f},
      {"exponent 39 smallest exact power", 0x27000001u, std::ldexp(1.0f, -124)},
      {"exponent 101 largest exact power", 0x65000001u, std::ldexp(1.0f, 124)},
      {"exponent 101 product overflows", 0x65100000u, inf},
      {"exponent 102 is infinite", 0x66000001u, inf},
      {"exponent 127 negative is -infinite", 0xFF000001u, -inf},
      {"unnormalised mantissa", 0x42006400u, 100.0f / 256.0f},
  };
  for (const auto& c : cases) {
    // At bit 0 and at an unaligned bit position.
    Bytes s = {static_cast<uint8_t>(c.word >> 24), static_cast<uint8_t>(c.word >> 16),
               static_cast<uint8_t>(c.word >> 8), static_cast<uint8_t>(c.word)};
    EXPECT_EQ(ibm_float(s, 0), c.expected) << c.what << " (" << mode << ")";
    // 32 bits from bit 3 end at bit 35, so five bytes are needed. This check also relies on bitput
    // storing the word correctly.
    Bytes shifted(5, 0);
    bitput(shifted, static_cast<int32_t>(c.word), 3, 32);
    EXPECT_EQ(ibm_float(shifted, 3), c.expected) << c.what << " at bit 3 (" << mode << ")";
  }
  Bytes neg = {0xA6, 0x10, 0x00, 0x00};
  // Negative zero compares equal to zero, so the sign needs its own test. 0xA6 is the sign bit
  // plus exponent 38, the range that becomes zero.
  EXPECT_TRUE(std::signbit(ibm_float(neg, 0)) && ibm_float(neg, 0) == 0.0f) << "negative below range";
}

TEST(IbmFloat, ExamplesAndThresholdsInBothModes) {
  // Saved before startup changes the register, and put back at the end so that later tests keep
  // their mode.
  const unsigned int saved = _mm_getcsr();
  rt::startup();  // flush-to-zero, denormals-are-zero: the mode of every run
  check_ibm("flush-to-zero");
  // 0x8040 covers the flush-to-zero and denormals-are-zero bits. They must be cleared explicitly,
  // since main has already called startup and the saved value may hold them.
  _mm_setcsr(saved & ~0x8040u);  // plain IEEE arithmetic: same results
  check_ibm("ieee");
  _mm_setcsr(saved);
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before any test, so the other tests also use the programs' floating-point mode.
  rt::startup();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
