// Free-format reads of a description file: values over one or several lines,
// the rest of a line skipped, text lines and tokens, bad forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime.h"
#include "textin.h"

namespace fs = std::filesystem;

namespace {

// Each test writes a small text file into its own temporary directory, opens an rt::TextReader on
// it and checks what successive reads return. A reader keeps its place between calls, so the order
// of reads in a test follows the lines of its text. Malformed input is run through rt::run_main
// instead, where the exit status and the standard error text are compared.
class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rt_text_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Reuses one path, so each call replaces the previous text. The temporary stream closes at the
  // end of its statement, before a reader opens the file; binary mode keeps "\r\n" as given.
  std::string file(const std::string& text) {
    fs::path p = dir / "InputModelInf.txt";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return p.string();
  }
  fs::path dir;
};

TEST_F(Text, DimensionsOnOneOrSeveralLines) {
  for (const char* body : {"360 181 26 ignored\n7\n", "360,181, 26\n7\n", "  360\n\n181 ,\n26 x y\n7\n",
                           "360\t181\t26\r\n7\r\n", "2*360 26\n7\n"}) {
    rt::TextReader r(file(body));
    int32_t d[3] = {0, 0, 0};
    r.read(std::span<int32_t>(d));
    // "2*360 26" is a repeat count: 360 fills d[0] and d[1], then 26 goes to d[2].
    bool repeat = std::string(body).starts_with("2*");
    EXPECT_EQ(d[0], 360) << body;
    EXPECT_EQ(d[1], repeat ? 360 : 181) << body;
    EXPECT_EQ(d[2], 26) << body;
    EXPECT_EQ(r.read_int(), 7) << body;  // the next read starts on the next line
  }
}

TEST_F(Text, ModelNameGridIntegersAndLevels) {
  rt::TextReader r(file("GLOBAL MODEL X and more\n3 2 1\n0 99\n-90000\n1000.0 extra\n 975.5, 950\n5e2\n"));
  EXPECT_EQ(r.read_text(15), "GLOBAL MODEL X ");
  int32_t d[3];
  r.read(std::span<int32_t>(d));
  EXPECT_EQ(r.read_int(), 0);
  EXPECT_EQ(r.read_int(), -90000);
  EXPECT_EQ(r.read_real(), 1000.0f);
  EXPECT_EQ(r.read_real(), 975.5f);
  // The 950 after "975.5," is dropped with the rest of its line, so this read gets 5e2.
  EXPECT_EQ(r.read_real(), 500.0f);
}

TEST_F(Text, ShortTextLineIsPadded) {
  rt::TextReader r(file("GFS\n\n"));
  EXPECT_EQ(r.read_text(15), "GFS            ");
  // A blank line counts as text here, whereas the numeric reads pass over it.
  EXPECT_EQ(r.read_text(15), std::string(15, ' '));
}

TEST_F(Text, RealForms) {
  struct C {
    const char* text;
    float v;
  } cases[] = {{"1", 1.0f},         {"-2.5", -2.5f},     {"+.5", 0.5f},      {"1.", 1.0f},
               {"1.5E3", 1500.0f},  {"1.5d-1", 0.15f},   {"2.5+2", 250.0f},  {"9.999e20", 9.999e20f},
               {"1e-50", 0.0f},     {"0.14", 0.14f}};
  // "2.5+2" has an exponent without a letter, 2.5 x 10^2 = 250; "1e-50" is too small for a float
  // and gives 0 rather than a failure.
  for (const auto& c : cases) {
    rt::TextReader r(file(std::string(c.text) + "\n"));
    EXPECT_EQ(r.read_real(), c.v) << c.text;
  }
}

TEST_F(Text, NullValuesAndSlash) {
  rt::TextReader r(file("1,,3\n,5 /\n4*\n"));
  int32_t a[3] = {-1, -1, -1};
  r.read(std::span<int32_t>(a));
  EXPECT_EQ(a[1], -1);  // an empty value leaves the target as it was
  EXPECT_EQ(a[2], 3);
  int32_t b[3] = {-1, -1, -1};
  r.read(std::span<int32_t>(b));
  EXPECT_EQ(b[0], -1);
  EXPECT_EQ(b[1], 5);
  EXPECT_EQ(b[2], -1);  // the slash ended the read
  // "4*" stands for four null values, enough to cover both targets, so each keeps its 8.
  int32_t c[2] = {8, 8};
  r.read(std::span<int32_t>(c));
  EXPECT_EQ(c[0], 8);
  EXPECT_EQ(c[1], 8);
}

TEST_F(Text, Tokens) {
  {
    rt::TextReader r(file("  2026122100 rest\n"));
    EXPECT_EQ(r.read_token(8), "20261221");
  }
  {
    rt::TextReader r(file("\n'a b''c'\n"));
    // The empty line is skipped, the doubled apostrophe yields one, and the five characters are
    // padded to eight.
    EXPECT_EQ(r.read_token(8), "a b'c   ");
  }
}

// Carries the path to read_three_ints, which takes no arguments; set it before each run_main call.
std::string g_file;
void read_three_ints() {
  rt::TextReader r(g_file);
  int32_t d[3];
  r.read(std::span<int32_t>(d));
}

TEST_F(Text, BadFormsAndEndOfFileAreIoFailures) {
  // "360 181" fails at end of file because the read goes on to further lines for its third value;
  // 99999999999 exceeds the int32_t maximum, 2147483647.
  struct C {
    const char* text;
    const char* cause;
  } cases[] = {
      {"360 181.5 26\n", "bad integer '181.5' in line 1"},
      {"360\nabc\n", "bad integer 'abc' in line 2"},
      {"360 181\n", "end of file"},
      {"", "end of file"},
      {"99999999999 1 1\n", "bad integer '99999999999' in line 1"},
      {"0*5 1 1\n", "bad repeat count '0*5' in line 1"},
  };
  for (const auto& c : cases) {
    g_file = file(c.text);
    testing::internal::CaptureStderr();
    int st = rt::run_main(read_three_ints);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st, 2) << c.text;
    EXPECT_EQ(err, "I/O failure on '" + g_file + "': " + c.cause + "\n") << c.text;
  }
  g_file = (dir / "missing.txt").string();
  testing::internal::CaptureStderr();
  EXPECT_EQ(rt::run_main(read_three_ints), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "I/O failure on '" + g_file + "': cannot open: No such file or directory\n");
}

}  // namespace
