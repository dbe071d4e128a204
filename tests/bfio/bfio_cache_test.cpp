// The read cache of bfread (option 1 = 1). A file changed behind the
// cache's back shows which bytes came from the cache and which from the file.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bfio.h"
#include "bfio_fixture.h"

namespace {

using namespace bfio_test;

// Overwrites bytes [from, from + n) of the file with `fill`.
void scribble(const std::string& path, size_t from, size_t n, uint8_t fill = 0xEE) {
  int fd = ::open(path.c_str(), O_WRONLY);
  std::vector<uint8_t> junk(n, fill);
  ASSERT_EQ(::pwrite(fd, junk.data(), n, static_cast<off_t>(from)), static_cast<ssize_t>(n));
  ::close(fd);
}

class ReadCache : public testing::Test {
 protected:
  void SetUp() override {
    path_ = pattern_file("cached", 20000);
    other_ = pattern_file("cached-other", 100);
    int32_t iret = 0;
    bfopenr(301, path_, iret);
    ASSERT_EQ(iret, 0);
    bfopenr(302, other_, iret);
    ASSERT_EQ(iret, 0);
    baseto(1, 1);
    // The cache outlives a test: a read on the other unit empties it, so
    // every test starts from the cache as a first request finds it.
    std::array<uint8_t, 1> one{};
    int32_t actual = 0;
    bfread(302, 0, 1, actual, one);
  }
  void TearDown() override {
    baseto(1, 0);
    int32_t iret = 0;
    bfclose(301, iret);
    bfclose(302, iret);
  }
  std::string path_, other_;
};

TEST_F(ReadCache, BytesAcrossTwoBlocksComeFromTheCache) {
  std::vector<uint8_t> buf(8192);
  int32_t actual = 0;
  bfread(301, 0, 8192, actual, buf);
  ASSERT_EQ(actual, 8192);
  for (size_t i : {size_t{0}, size_t{4095}, size_t{4096}, size_t{8191}}) ASSERT_EQ(buf[i], pattern(i));

  scribble(path_, 3000, 10000);
  std::array<uint8_t, 200> piece{};
  bfread(301, 4000, 200, actual, piece);
  EXPECT_EQ(actual, 200);
  bool all_old = true;
  for (size_t i = 0; i < 200; ++i) all_old = all_old && piece[i] == pattern(4000 + i);
  EXPECT_TRUE(all_old) << "96 bytes of the first block and 104 of the second, no read of the file";

  // Beyond the cached blocks the file is read again, from where they end.
  bfread(301, 8100, 200, actual, piece);
  EXPECT_EQ(actual, 200);
  EXPECT_EQ(piece[91], pattern(8191));
  EXPECT_EQ(piece[92], 0xEE);

  // A request for another unit empties the cache.
  bfread(302, 0, 10, actual, piece);
  EXPECT_EQ(actual, 10);
  bfread(301, 4000, 200, actual, piece);
  EXPECT_EQ(actual, 200);
  EXPECT_EQ(piece[0], 0xEE);
  EXPECT_EQ(piece[199], 0xEE);
}

// Slots that hold the same bytes from different moments show the order of
// the visit (from the slot filled longest ago to the slot filled last) and
// which slot a fill replaces (the one after the last, cycling 1 to 4).
TEST_F(ReadCache, SlotsAreVisitedOldestFirstAndRefilledInTurn) {
  std::array<uint8_t, 10> piece{};
  int32_t actual = 0;
  auto first_byte_at = [&](int32_t offset) {
    piece.fill(0);
    bfread(301, offset, 10, actual, piece);
    EXPECT_EQ(actual, 10) << offset;
    return piece[0];
  };
  EXPECT_EQ(first_byte_at(4000), pattern(4000));  // slot 1: 4000..8095
  scribble(path_, 0, 20000, 0xEE);
  EXPECT_EQ(first_byte_at(0), 0xEE);               // slot 2: 0..4095, overlaps slot 1
  EXPECT_EQ(first_byte_at(4050), pattern(4050)) << "slot 1, filled before slot 2, is visited first";
  EXPECT_EQ(first_byte_at(9000), 0xEE);            // slot 3
  EXPECT_EQ(first_byte_at(14000), 0xEE);           // slot 4
  scribble(path_, 0, 20000, 0x11);
  EXPECT_EQ(first_byte_at(18500), 0x11);           // replaces slot 1
  EXPECT_EQ(first_byte_at(4050), 0xEE) << "slot 1 was refilled; slot 2 still holds its bytes";
  EXPECT_EQ(first_byte_at(9005), 0xEE) << "slot 3 kept";
  EXPECT_EQ(first_byte_at(8090), 0x11);            // in no slot: read, replaces slot 2
  EXPECT_EQ(first_byte_at(100), 0x11) << "slot 2 was refilled";  // read into slot 3
  EXPECT_EQ(first_byte_at(14005), 0xEE) << "slot 4 kept";
}

TEST_F(ReadCache, LongRequestsChainBlocksAndStopAtTheEnd) {
  std::vector<uint8_t> buf(20100);
  int32_t actual = 0;
  bfread(301, 100, 20100, actual, buf);
  EXPECT_EQ(actual, 19900) << "the bytes up to the end of the file";
  bool same = true;
  for (size_t i = 0; i < 19900; ++i) same = same && buf[i] == pattern(100 + i);
  EXPECT_TRUE(same);

  bfread(301, -1, 10, actual, buf);
  EXPECT_EQ(actual, 0) << "no reads at the current position through the cache";
  bfread(301, 0, 20101, actual, buf);
  EXPECT_EQ(actual, -1) << "count beyond the buffer";
}

}  // namespace

namespace {

using namespace bfio_test;

// The scanner's read-ahead: the read cache with option 1 off.
TEST(ReadAhead, ServesSmallReadsAsTheFileHoldsThemAndForgetsThemWhenSwitched) {
  const std::string path = pattern_file("ahead", 10000);
  int32_t iret = 0;
  bfopenr(303, path, iret);
  ASSERT_EQ(iret, 0);
  struct Piece {
    int32_t offset, count, actual;
  };
  // Pieces as a scan reads them: heads, ends, across blocks, past the end.
  const Piece pieces[] = {{0, 128, 128},   {0, 36, 36},       {36, 42, 42},   {4092, 8, 8},
                          {8190, 4, 4},    {9990, 128, 10},   {10000, 4, 0},  {20000, 8, 0},
                          {100, 5000, 5000}, {9999, 1, 1}};
  bfreadahead(true);
  for (const Piece& p : pieces) {
    std::vector<uint8_t> buf(static_cast<size_t>(p.count), 0xAA);
    int32_t actual = -7;
    bfread(303, p.offset, p.count, actual, buf);
    EXPECT_EQ(actual, p.actual) << p.offset;
    for (int32_t i = 0; i < std::max(actual, 0); ++i)
      ASSERT_EQ(buf[static_cast<size_t>(i)], pattern(static_cast<size_t>(p.offset + i))) << p.offset;
  }
  // Bytes the cache holds are served from it while it is on ...
  std::array<uint8_t, 4> head{};
  int32_t actual = 0;
  bfread(303, 0, 4, actual, head);
  scribble(path, 0, 64);
  bfread(303, 0, 4, actual, head);
  EXPECT_EQ(head[0], pattern(0));
  // ... and never after it was switched off and on again.
  bfreadahead(false);
  bfreadahead(true);
  bfread(303, 0, 4, actual, head);
  EXPECT_EQ(head[0], 0xEE);
  bfreadahead(false);
  bfread(303, 0, 4, actual, head);
  EXPECT_EQ(head[0], 0xEE);
  bfclose(303, iret);
}

}  // namespace
