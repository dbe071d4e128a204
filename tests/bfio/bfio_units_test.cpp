// The unit wrappers: bfopen's two lines and its read-only opening, ranges of
// unit numbers, bfread's results, closing, writing, and descriptor 0 left
// alone on units that are not open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <set>
#include <sstream>

#include "bfio.h"
#include "bfio_fixture.h"
#include "runtime.h"

namespace {

using namespace bfio_test;

// Output of one call, captured from the run-time layer's sink.
template <class F>
std::string captured(F&& f) {
  std::ostringstream out;
  rt::set_out(&out);
  f();
  rt::set_out(nullptr);
  return out.str();
}

// The line bfopen must write for a unit whose slot held `before`.
std::string open_lines(int32_t before, std::string_view name) {
  return captured([&] {
    const std::array<int32_t, 7> call = {4, 0, 0, 1, 0, 0, before};
    rt::Line() << "BFIO_OPENRW" << std::span<const int32_t>(call) << name << 0.0f;
    rt::Line() << "OK!!!";
  });
}

// What the slot of a unit that only a failing open ever uses holds before
// that open: 0 the first time, the -1 the failed open left when the test runs
// again in the same process (the table is static for the process's life).
int32_t before_failing_open(int32_t lu) {
  static std::set<int32_t> failed;
  return failed.insert(lu).second ? 0 : -1;
}

// The two lines spelled out once, independent of how the free-format line
// is put together: mode 4, start, new position, element size 1, count,
// actual count, the descriptor before the open, the name, the data word.
TEST(Bfopen, LinesSpelledOut) {
  const std::string path = pattern_file("spelled.grb", 4);
  int32_t iret = 9;
  EXPECT_EQ(captured([&] { bfopen(204, path, iret); }), " BFIO_OPENRW 4,  2*0,  1,  3*0 " + path + " 0.\n OK!!!\n");
  EXPECT_EQ(iret, 0);
  bfclose(204, iret);
  EXPECT_EQ(iret, 0);
}

TEST(Bfopen, UnitsOutsideTheTableWriteNothing) {
  const std::string path = pattern_file("range", 4);
  for (int32_t lu : {0, 1000, -5}) {
    int32_t iret = 0;
    EXPECT_EQ(captured([&] { bfopen(lu, path, iret); }), "") << lu;
    EXPECT_EQ(iret, 6) << lu;
    iret = 0;
    bfopenr(lu, path, iret);
    EXPECT_EQ(iret, 6);
    iret = 0;
    bfopenw(lu, path, iret);
    EXPECT_EQ(iret, 6);
    iret = 0;
    bfclose(lu, iret);
    EXPECT_EQ(iret, 6);
  }
}

TEST(Bfopen, MissingPathFailsAndCreatesNothing) {
  const std::string path = g1w::scratch_path("absent.grb");
  int32_t iret = 0;
  const int32_t before = before_failing_open(201);
  std::string lines = captured([&] { bfopen(201, path, iret); });
  EXPECT_EQ(iret, -4);
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(lines, open_lines(before, path)) << "both lines whatever the outcome";
  int32_t actual = 9;
  std::array<uint8_t, 8> buf{};
  bfread(201, 0, 8, actual, buf);
  EXPECT_EQ(actual, 0) << "a failed open delivers nothing";
  bfclose(201, iret);
  EXPECT_EQ(iret, -4);
}

// A directory fails every open, the read-only ones included (say the output
// directory was given where the GRIB path belongs).
TEST(Bfopen, DirectoryFails) {
  const std::string dir = g1w::scratch_path("a-directory");
  std::filesystem::create_directory(dir);
  int32_t iret = 0;
  const int32_t before = before_failing_open(211);
  std::string lines = captured([&] { bfopen(211, dir, iret); });
  EXPECT_EQ(iret, -4);
  EXPECT_EQ(lines, open_lines(before, dir));
  bfopenr(212, dir, iret);
  EXPECT_EQ(iret, -4);
  int32_t fd = 0, newpos = 0, actual = 0;
  for (int32_t mode : {BFIO_OPENRO, BFIO_OPENWO, BFIO_OPENRW}) {
    fd = 0;
    EXPECT_EQ(bfio(mode, 0, newpos, 1, 0, actual, fd, dir, {}), -4) << mode;
    EXPECT_EQ(fd, -1) << mode;
  }
}

TEST(Bfopen, ReadOnlyFileOpensAndIsRead) {
  const std::string path = pattern_file("readonly.grb", 64);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  int32_t iret = 9;
  const std::string padded = path + std::string(40, ' ');
  std::string lines = captured([&] { bfopen(202, padded, iret); });
  EXPECT_EQ(iret, 0);
  EXPECT_EQ(lines, open_lines(0, padded)) << "the name at the full length passed";
  std::array<uint8_t, 16> buf{};
  int32_t actual = 0;
  bfread(202, 8, 16, actual, buf);
  EXPECT_EQ(actual, 16);
  EXPECT_EQ(buf[0], pattern(8));
  // The unit is open for reading only.
  bfwrite(202, 0, 4, actual, buf);
  EXPECT_EQ(actual, -1);
  bfclose(202, iret);
  EXPECT_EQ(iret, 0);
}

TEST(Bfopen, SecondOpenPrintsAndKeepsTheFirstDescriptor) {
  const std::string path = pattern_file("twice.grb", 32);
  // The next open takes the lowest free descriptor.
  const int first_fd = ::dup(0);
  ASSERT_GE(first_fd, 0);
  ::close(first_fd);
  int32_t iret = 0;
  EXPECT_EQ(captured([&] { bfopen(203, path, iret); }), open_lines(0, path));
  ASSERT_EQ(iret, 0);
  ASSERT_TRUE(fd_open(first_fd));
  EXPECT_EQ(captured([&] { bfopen(203, path, iret); }), open_lines(first_fd, path));
  EXPECT_EQ(iret, 0);
  EXPECT_TRUE(fd_open(first_fd)) << "the first descriptor is left open";
  bfclose(203, iret);
  EXPECT_EQ(iret, 0);
  EXPECT_TRUE(fd_open(first_fd)) << "closing closes the second descriptor only";
  ::close(first_fd);
}

TEST(Bfread, Results) {
  const std::string path = pattern_file("reads", 100);
  int32_t iret = 0;
  bfopenr(205, path, iret);
  ASSERT_EQ(iret, 0);
  struct Case {
    const char* what;
    int32_t lu, offset, count, actual;
    int first;  // expected first byte (file offset), -1: not checked
  };
  const std::vector<Case> cases = {
      {"unit never opened", 206, 0, 10, 0, -1},
      {"inside the file", 205, 10, 5, 5, 10},
      {"at the current position", 205, -1, 5, 5, 15},
      {"past the end", 205, 80, 50, 20, 80},
      {"at the end", 205, 100, 10, 0, -1},
      {"negative count", 205, 0, -1, -1, -1},
      {"count beyond the buffer", 205, 0, 65, -1, -1},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 64> buf{};
    int32_t actual = 77;
    bfread(c.lu, c.offset, c.count, actual, buf);
    EXPECT_EQ(actual, c.actual) << c.what;
    if (c.first >= 0) {
      EXPECT_EQ(buf[0], pattern(static_cast<size_t>(c.first))) << c.what;
    }
  }
  bfclose(205, iret);
  EXPECT_EQ(iret, 0);
}

TEST(Bfio, WritingByUnit) {
  const std::string path = g1w::scratch_path("written");
  int32_t iret = 0;
  bfopenw(207, path, iret);
  ASSERT_EQ(iret, 0);
  const std::array<uint8_t, 4> abcd = {'a', 'b', 'c', 'd'};
  int32_t actual = 0;
  bfwrite(207, 2, 4, actual, abcd);
  EXPECT_EQ(actual, 4);
  wryte(207, 2, abcd);            // at the current position: bytes 6-7
  bfwrite(207, -1, 1, actual, abcd);  // and on: byte 8
  EXPECT_EQ(actual, 1);
  bfwrite(208, 0, 4, actual, abcd);
  EXPECT_EQ(actual, 0) << "unit not open";
  bfclose(207, iret);
  EXPECT_EQ(iret, 0);
  std::array<uint8_t, 12> back{};
  const int f = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(f, 0);
  EXPECT_EQ(::read(f, back.data(), back.size()), 9);
  ::close(f);
  const std::array<uint8_t, 12> expected = {0, 0, 'a', 'b', 'c', 'd', 'a', 'b', 'a', 0, 0, 0};
  EXPECT_EQ(back, expected) << "at offset 2, then twice at the current position";
}

// Units never opened hold descriptor 0: closing or writing them must leave
// standard input alone. A scratch file stands in for descriptor 0 here so a
// write to it would show.
TEST(Bfio, UnitsNotOpenLeaveDescriptorZeroAlone) {
  const std::string stand_in = g1w::scratch_path("stdin-stand-in");
  g1w::write_file(stand_in, {});
  const int saved = ::dup(0);
  const int f = ::open(stand_in.c_str(), O_RDWR);
  ASSERT_GE(f, 0);
  ASSERT_EQ(::dup2(f, 0), 0);
  ::close(f);

  int32_t iret = 0;
  bfclose(209, iret);
  EXPECT_EQ(iret, -4);
  const std::array<uint8_t, 3> xyz = {'x', 'y', 'z'};
  wryte(209, 3, xyz);
  const bool still_open = fd_open(0);
  const auto size = std::filesystem::file_size(stand_in);

  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(size, 0u);
}

TEST(Bfclose, ClosesOnceAndClearsTheSlot) {
  const std::string path = pattern_file("closing", 8);
  int32_t iret = 0;
  bfopenr(210, path, iret);
  ASSERT_EQ(iret, 0);
  bfclose(210, iret);
  EXPECT_EQ(iret, 0);
  bfclose(210, iret);
  EXPECT_EQ(iret, -4) << "the slot is 0 again: nothing to close";
  int32_t actual = 5;
  std::array<uint8_t, 4> buf{};
  bfread(210, 0, 4, actual, buf);
  EXPECT_EQ(actual, 0);
}

}  // namespace

namespace {

using namespace bfio_test;

// The name and size of the file on a unit, for the callers that report on
// it: the name as the open used it, only while the open holds.
TEST(Bfname, NameAndSizeWhileTheOpenHolds) {
  const std::string a = pattern_file("named_a", 300);
  const std::string b = pattern_file("named_b", 17);
  int32_t iret = 0;
  EXPECT_EQ(bfname(707), "");
  EXPECT_EQ(bfsize(707), -1);
  captured([&] { bfopen(707, a + "   trailing words", iret); });
  ASSERT_EQ(iret, 0);
  EXPECT_EQ(bfname(707), a);
  EXPECT_EQ(bfsize(707), 300);
  bfopenr(707, b, iret);  // reopened on another file
  ASSERT_EQ(iret, 0);
  EXPECT_EQ(bfname(707), b);
  EXPECT_EQ(bfsize(707), 17);
  bfclose(707, iret);
  EXPECT_EQ(bfname(707), "");
  EXPECT_EQ(bfsize(707), -1);
  captured([&] { bfopen(708, a + ".absent", iret); });
  EXPECT_NE(iret, 0);
  EXPECT_EQ(bfname(708), "");
  EXPECT_EQ(bfsize(708), -1);
  EXPECT_EQ(bfname(0), "");
  EXPECT_EQ(bfsize(1000), -1);
}

}  // namespace
