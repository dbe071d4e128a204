// The core call: refused mode pairs and every status code it can return.
#include <gtest/gtest.h>

#include <sstream>

#include "bfio.h"
#include "bfio_fixture.h"
#include "runtime.h"

namespace {

using namespace bfio_test;

// The results of one bfio call. newpos and actual start at -7, a value no check here expects of
// them, so a field that the call leaves unwritten fails its comparison.
struct CoreCall {
  int32_t status = 0, newpos = -7, actual = -7;
};

// Passes 1 as bfio's fourth argument, so counts and positions are in bytes. fd goes by reference:
// an open stores its descriptor in the caller's variable, later calls reuse it, and the caller
// closes it unless the mode includes BFIO_CLOSEFD.
CoreCall core(int32_t mode, int32_t start, int32_t count, int32_t& fd, std::string_view name,
              std::span<uint8_t> data) {
  CoreCall c;
  c.status = bfio(mode, start, c.newpos, 1, count, c.actual, fd, name, data);
  return c;
}

// Contradictory mode pairs are turned down before the open, so neither the slot nor the file
// system changes. actual is still set to 0.
TEST(BfioCore, RefusedModePairs) {
  std::string path = g1w::scratch_path("refused");
  struct Case {
    int32_t mode, status;
  };
  for (const Case& c : std::vector<Case>{{BFIO_OPENRO | BFIO_OPENWO, -1},
                                         {BFIO_OPENRO | BFIO_OPENWO | BFIO_READAT, -1},
                                         {BFIO_READAT | BFIO_WRITEAT, -2},
                                         {BFIO_OPENRW | BFIO_READAT | BFIO_WRITEAT, -2}}) {
    int32_t fd = 123456;
    uint8_t b[4];
    CoreCall r = core(c.mode, 0, 4, fd, path, b);
    EXPECT_EQ(r.status, c.status) << c.mode;
    EXPECT_EQ(r.actual, 0) << c.mode;
    EXPECT_EQ(fd, 123456) << "nothing opened for mode " << c.mode;
    EXPECT_FALSE(exists(path)) << c.mode;
  }
}

TEST(BfioCore, StatusCodes) {
  const std::string data = pattern_file("codes", 100);
  const std::string missing = g1w::scratch_path("codes-missing");
  // The size matters: the 201-byte request near the end of this test is one more than this buffer
  // holds.
  uint8_t buf[200];
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);

  {  // read-only open never creates
    // Starting from 0 shows that a failed open itself writes -1 into the slot, the value the next
    // block passes in.
    int32_t fd = 0;
    EXPECT_EQ(core(BFIO_OPENRO, 0, 0, fd, missing, {}).status, -4);
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(exists(missing));
  }
  {  // a slot holding a failed open
    int32_t fd = -1;
    EXPECT_EQ(core(BFIO_READAT, 0, 4, fd, {}, buf).status, -4);
  }
  {  // write-only open and read: refused after the open
    const std::string out = g1w::scratch_path("codes-wo");
    int32_t fd = 0;
    // The mode conflict is found only once the file is open, so the file has been created and the
    // descriptor stays with the caller, who must close it.
    EXPECT_EQ(core(BFIO_OPENWO | BFIO_READAT, 0, 4, fd, out, buf).status, -5);
    EXPECT_GT(fd, 0);
    EXPECT_TRUE(exists(out));
    ::close(fd);
  }
  {  // read-only open and write
    int32_t fd = 0;
    CoreCall r = core(BFIO_OPENRO | BFIO_WRITEAT, 0, 4, fd, data, buf);
    EXPECT_EQ(r.status, -7);
    EXPECT_GT(fd, 0);
    ::close(fd);
  }
  {  // seeks that fail: a pipe cannot seek
    int32_t fd = pipefd[0];
    // Without BFIO_ATPOS the call seeks to start before the transfer. Each direction gets the pipe
    // end that suits it, so the seek is the step that fails, with separate codes for read and
    // write.
    EXPECT_EQ(core(BFIO_READAT, 0, 4, fd, {}, buf).status, -6);
    fd = pipefd[1];
    EXPECT_EQ(core(BFIO_WRITEAT, 0, 4, fd, {}, buf).status, -8);
  }
  {  // no data buffer
    std::ostringstream out;
    rt::set_out(&out);
    int32_t fd = pipefd[0];
    // BFIO_ATPOS skips the seek, which would fail first on a pipe. The pipe is empty and its write
    // end is open, so a read that got as far as the system would block.
    EXPECT_EQ(core(BFIO_READAT | BFIO_ATPOS, 0, 4, fd, {}, {}).status, -666);
    fd = pipefd[1];
    EXPECT_EQ(core(BFIO_WRITEAT | BFIO_ATPOS, 0, 4, fd, {}, {}).status, -666);
    // The output pointer must be dropped before the local stream is destroyed.
    rt::set_out(nullptr);
    EXPECT_EQ(out.str(),
              "Massive catastrophe -- datary pointer is NULL\nMassive catastrophe -- datary pointer is NULL\n");
  }
  {  // close of a descriptor that is not open
    int32_t fd = 1 << 20;
    EXPECT_EQ(core(BFIO_CLOSEFD, 0, 0, fd, {}, {}).status, -9);
  }
  {  // open, read, close in one call; then short reads give -10
    int32_t fd = 0;
    CoreCall r = core(BFIO_OPENRO | BFIO_READAT | BFIO_CLOSEFD, 10, 20, fd, data, buf);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.actual, 20);
    EXPECT_EQ(r.newpos, 30);
    EXPECT_EQ(buf[0], pattern(10));
    EXPECT_FALSE(fd_open(fd));

    fd = 0;
    // Only 10 of the 20 bytes exist from 90 on, so the status is -10, yet the bytes are delivered
    // and newpos is 90 + 10. The descriptor stays open for the calls below.
    r = core(BFIO_OPENRO | BFIO_READAT, 90, 20, fd, data, buf);
    EXPECT_EQ(r.status, -10) << "past the end";
    EXPECT_EQ(r.actual, 10);
    EXPECT_EQ(r.newpos, 100);
    // The descriptor still stands at 100 from the previous read. start does not move it and only
    // enters the sum 5 + 0.
    r = core(BFIO_READAT | BFIO_ATPOS, 5, 4, fd, {}, buf);
    EXPECT_EQ(r.status, -10) << "at the end";
    EXPECT_EQ(r.actual, 0);
    EXPECT_EQ(r.newpos, 5) << "start plus actual, no seek made";
    // With a count of -1, a failed read's actual of -1 equals the count, so comparing the two
    // alone would report success.
    for (int32_t negative : {-3, -1}) {  // -1 too: a failed read is no success
      r = core(BFIO_READAT, 0, negative, fd, {}, buf);
      EXPECT_EQ(r.status, -10) << "negative count " << negative;
      EXPECT_EQ(r.actual, -1);
    }
    r = core(BFIO_READAT, 0, 201, fd, {}, buf);
    EXPECT_EQ(r.status, -10) << "count beyond the buffer is refused";
    EXPECT_EQ(r.actual, -1);
    ::close(fd);
  }
  ::close(pipefd[0]);
  ::close(pipefd[1]);
}

TEST(BfioCore, WriteModesCreateWith0666) {
  // The mask is process-wide and is set here so the result is predictable: 0666 without the bits
  // of 022 is 0644.
  const mode_t old = ::umask(022);
  for (int32_t mode : {BFIO_OPENWO, BFIO_OPENRW}) {
    // The mode in the name gives each pass its own file, since permission bits are applied only
    // when a file is created.
    const std::string out = g1w::scratch_path("created" + std::to_string(mode));
    int32_t fd = 0;
    uint8_t msg[] = {'a', 'b', 'c'};
    CoreCall r = core(mode | BFIO_WRITEAT | BFIO_CLOSEFD, 2, 3, fd, out, msg);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.actual, 3);
    EXPECT_EQ(r.newpos, 5);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << mode;
    EXPECT_EQ(st.st_size, 5);
  }
  ::umask(old);
}

TEST(BfioCore, NameIsItsLeadingGraphicRun) {
  const std::string path = pattern_file("namecut", 10);
  struct Case {
    std::string name;
    int32_t status;
  };
  // The padding length is an unsigned subtraction, so path must not exceed 255 characters. In the
  // last case the x is graphic and joins the name, which then matches no file.
  const std::vector<Case> cases = {
      {path + std::string(255 - path.size(), ' '), 0},  // blank-padded field
      {path + " trailing words", 0},                    // cut at the blank
      {path + std::string(1, '\0') + "x", 0},           // cut at a control character
      {path + "x", -4},
  };
  for (const auto& c : cases) {
    int32_t fd = 0;
    EXPECT_EQ(core(BFIO_OPENRO | BFIO_CLOSEFD, 0, 0, fd, c.name, {}).status, c.status) << c.name;
  }
  // 255 graphic characters are used whole.
  std::string dir = std::filesystem::path(path).parent_path().string() + "/";
  // Exactly 255 characters with no blank: losing even one would name a file that does not exist
  // and give -4.
  std::string longname = dir + std::string(255 - dir.size(), 'n');
  g1w::write_file(longname.substr(0, 255), {1});
  int32_t fd = 0;
  EXPECT_EQ(core(BFIO_OPENRO | BFIO_CLOSEFD, 0, 0, fd, longname, {}).status, 0);
}

TEST(BfnioCore, CountsInElements) {
  const std::string path = pattern_file("elements", 30);
  uint8_t buf[64];
  int32_t fd = 0, newpos = 0, actual = 0;
  // start is a byte offset while count is in elements: 3 elements of 4 bytes from 4 end at 16.
  EXPECT_EQ(bfnio(BFIO_OPENRO | BFIO_READAT, 4, newpos, 4, 3, actual, fd, path, buf), 0);
  EXPECT_EQ(actual, 3);
  EXPECT_EQ(newpos, 16);
  EXPECT_EQ(buf[0], pattern(4));
  EXPECT_EQ(bfnio(BFIO_READAT, 20, newpos, 4, 5, actual, fd, {}, buf), -10);
  EXPECT_EQ(actual, 2) << "10 bytes are 2 whole elements";
  EXPECT_EQ(newpos, 30) << "start plus bytes moved";
  // A failed transfer moves -1 bytes: -1 over the element size, rounded
  // toward zero, is 0 elements; the position is start - 1 as for bfio.
  struct Failed {
    const char* what;
    int32_t elsize, count, actual;
  };
  // 17 elements of 4 bytes make 68, over the 64 of buf. Element size 0 reports -1 without a
  // division.
  for (const Failed& c : std::vector<Failed>{{"negative count", 4, -2, 0},
                                             {"68 bytes exceed the buffer", 4, 17, 0},
                                             {"one-byte elements", 1, -1, -1},
                                             {"element size 0", 0, 1, -1}}) {
    // Reset on each pass so that an expected 0 must have been written by the call.
    actual = 77;
    EXPECT_EQ(bfnio(BFIO_READAT, 8, newpos, c.elsize, c.count, actual, fd, {}, buf), -10) << c.what;
    EXPECT_EQ(actual, c.actual) << c.what;
    EXPECT_EQ(newpos, 7) << c.what;
  }
  ::close(fd);
}

// A transfer that fails on its count still closes the descriptor when the
// call asks for it.
TEST(BfioCore, FailedTransferStillCloses) {
  const std::string path = pattern_file("fail-close", 16);
  uint8_t buf[8];
  struct Case {
    const char* what;
    int32_t mode, count;
    bool elements;
  };
  for (const Case& c : std::vector<Case>{{"read, negative count", BFIO_READAT, -1, false},
                                         {"read, count beyond the buffer", BFIO_READAT, 9, false},
                                         {"write, negative count", BFIO_WRITEAT, -4, false},
                                         {"elements, negative count", BFIO_READAT, -1, true}}) {
    int32_t fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Keeps the number, because the call receives fd by reference and may change it.
    const int32_t opened = fd;
    int32_t newpos = 0, actual = 0;
    const int32_t mode = c.mode | BFIO_CLOSEFD;
    const int32_t status = c.elements ? bfnio(mode, 0, newpos, 2, c.count, actual, fd, {}, buf)
                                      : bfio(mode, 0, newpos, 1, c.count, actual, fd, {}, buf);
    // The successful close must not replace the transfer's status.
    EXPECT_EQ(status, -10) << c.what;
    EXPECT_FALSE(fd_open(opened)) << c.what << ": the descriptor is closed";
    // Runs only if the expectation above failed, so that the descriptor does not leak into the
    // next case.
    if (fd_open(opened)) ::close(opened);
  }
}

}  // namespace
