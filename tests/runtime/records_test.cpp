// Record framing byte for byte in both orders, read-back, damaged frames, and
// the writer's temporary file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "records.h"
#include "runtime.h"
#include "sysio.h"

namespace fs = std::filesystem;

namespace {

// Swaps system calls of the run-time layer for the life of the object.
struct SysCalls {
  SysCalls() = default;
  ~SysCalls() { rt::sys::reset(); }
  rt::sys::Calls& calls() { return rt::sys::calls(); }
};

// A file system without unnamed temporary files.
int no_tmpfile(const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(path, flags, mode);
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rt_records_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  fs::path dir;
};

// Runs f as a main unit; returns its status and what it wrote on stderr.
std::pair<int, std::string> in_main(void (*f)()) {
  testing::internal::CaptureStderr();
  int st = rt::run_main(f);
  return {st, testing::internal::GetCapturedStderr()};
}

TEST_F(Records, IntegerThirtyNineBothOrders) {
  const int32_t v[1] = {39};
  {
    rt::RecordWriter w((dir / "le").string());
    w.write(v);
    w.commit();
  }
  {
    rt::RecordWriter w((dir / "be").string(), rt::ByteOrder::big);
    w.write(v);
    w.commit();
  }
  EXPECT_EQ(slurp(dir / "le"), bytes({4, 0, 0, 0, 0x27, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(slurp(dir / "be"), bytes({0, 0, 0, 4, 0, 0, 0, 0x27, 0, 0, 0, 4}));
}

TEST_F(Records, RealsBytesAndEmptyRecord) {
  const float f[2] = {1.0f, -99999.0f};  // 3F800000, C7C34F80
  const uint8_t raw[3] = {1, 2, 3};
  for (auto order : {rt::ByteOrder::little, rt::ByteOrder::big}) {
    fs::path p = dir / (order == rt::ByteOrder::little ? "le" : "be");
    rt::RecordWriter w(p.string(), order);
    w.write(f);
    w.write_bytes(raw);
    w.write(std::span<const int32_t>());
    w.commit();
  }
  EXPECT_EQ(slurp(dir / "le"), bytes({8, 0, 0, 0, 0, 0, 0x80, 0x3F, 0x80, 0x4F, 0xC3, 0xC7, 8, 0, 0, 0,
                                      3, 0, 0, 0, 1, 2, 3, 3, 0, 0, 0,  //
                                      0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(slurp(dir / "be"), bytes({0, 0, 0, 8, 0x3F, 0x80, 0, 0, 0xC7, 0xC3, 0x4F, 0x80, 0, 0, 0, 8,
                                      0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 3,  //
                                      0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Records, ReadBackBothOrders) {
  std::vector<float> big(40000);  // longer than one swap chunk
  for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<float>(k) * 0.5f;
  const int32_t ints[3] = {-1, 0, 2147483647};
  for (auto order : {rt::ByteOrder::little, rt::ByteOrder::big}) {
    fs::path p = dir / "f";
    {
      rt::RecordWriter w(p.string(), order);
      w.write(ints);
      w.write(big);
      w.write(big);
      w.commit();
    }
    rt::RecordReader r(p.string(), order);
    EXPECT_FALSE(r.at_end());
    EXPECT_EQ(r.read_ints(), std::vector<int32_t>(std::begin(ints), std::end(ints)));
    EXPECT_EQ(r.read_reals(), big);
    std::vector<float> first(100, -1.0f);  // takes the first values, skips the rest
    r.read(std::span<float>(first));
    EXPECT_EQ(first, std::vector<float>(big.begin(), big.begin() + 100));
    EXPECT_TRUE(r.at_end());
  }
}

// The temporary file: unnamed where the file system allows it (nothing in
// the directory until the commit), else created under a fresh name beside
// the target; either way gone once the writer is destroyed.
TEST_F(Records, DestroyedWriterLeavesNoFileAndKeepsOlder) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    SysCalls seam;
    if (!unnamed) seam.calls().open = no_tmpfile;
    fs::path p = dir / "out";
    {
      rt::RecordWriter w(p.string());
      const int32_t v[1] = {1};
      w.write(v);
      EXPECT_EQ(entries(), unnamed ? 0u : 1u);
      if (!unnamed) {
        EXPECT_TRUE(fs::exists(p.string() + ".tmp." + std::to_string(getpid())));
      }
    }
    EXPECT_EQ(entries(), 0u);
    std::ofstream(p) << "old";
    {
      rt::RecordWriter w(p.string());
      w.write_bytes(std::span<const uint8_t>());
      w.discard();
      w.discard();  // twice is harmless
    }
    EXPECT_EQ(slurp(p), "old");
    EXPECT_EQ(entries(), 1u);
    fs::remove(p);
  }
}

fs::path g_path;

void write_to_g() {
  std::string p = g_path.string();
  rt::RecordWriter w(p);
  const int32_t v[1] = {1};
  w.write(v);
  rt::stop();
}

// Reads up to four records of three values.
void read_g() {
  rt::RecordReader r(g_path.string(), rt::ByteOrder::big);
  std::vector<float> v(3);
  for (int n = 0; n < 4; ++n) r.read(std::span<float>(v));
}

TEST_F(Records, StopInsideMainDiscardsTheWriter) {
  g_path = dir / "out";
  auto [st, err] = in_main(write_to_g);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(err, " STOP 1\n");
  EXPECT_EQ(entries(), 0u);
}

// Past the first record a frame error names the record, so that the damage
// in a long file can be found.
TEST_F(Records, DamagedFramesAreIoFailures) {
  const std::string rec = bytes({0, 0, 0, 12, 0x3f, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0, 0, 0, 0, 12});
  struct C {
    std::string file;
    std::string cause;
  } cases[] = {
      {"", "end of file"},
      {bytes({0, 0}), "truncated record length"},
      {bytes({0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}), "record length markers disagree"},
      {bytes({0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 0}), "record length 2147483647 beyond the end of the file"},
      {bytes({0xff, 0xff, 0xff, 0xfc, 0, 0, 0, 0}), "bad record length"},
      {bytes({0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}), "record holds 2 values, 3 needed"},
      {rec, "end of file before record 2"},
      {rec + rec + rec, "end of file before record 4"},
      {rec + bytes({0, 0}), "record 2: truncated record length"},
      {rec + rec + bytes({0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}),
       "record 3: record length markers disagree"},
      {rec + bytes({0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4}), "record 2: record holds 1 values, 3 needed"},
      {rec + bytes({0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "record 2: record length 9 beyond the end of the file"},
  };
  g_path = dir / "glb";
  for (const auto& c : cases) {
    std::ofstream(g_path, std::ios::binary | std::ios::trunc) << c.file;
    auto [st, err] = in_main(read_g);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(err, "I/O failure on '" + g_path.string() + "': " + c.cause + "\n");
  }
  std::ofstream(g_path, std::ios::binary | std::ios::trunc) << rec + rec + rec + rec;
  EXPECT_EQ(in_main(read_g).first, 0);
  fs::remove(g_path);
  auto [st, err] = in_main(read_g);
  EXPECT_EQ(st, 2);
  EXPECT_EQ(err, "I/O failure on '" + g_path.string() + "': cannot open: No such file or directory\n");
}

}  // namespace
