// Parameter lines: the 255-character buffer, the name up to the first blank,
// and the end of input as an I/O failure.
#include <gtest/gtest.h>

#include <sstream>

#include "runtime.h"

namespace {

// Feeds text to the run-time layer's parameter reader and checks the lines, names, exit statuses
// and messages that come back. Input makes a string stream the layer's input for as long as it
// lives, and its destructor sets null again so that no pointer to a dead stream remains. Code
// expected to stop or fail runs as a function without arguments under rt::run_main, which turns
// the stop into a status. Such functions get their data, where it varies, from globals that the
// test sets just before the run.
struct Input {
  std::istringstream s;
  explicit Input(std::string text) : s(std::move(text)) { rt::set_in(&s); }
  ~Input() { rt::set_in(nullptr); }
};

TEST(ParamLine, PaddedCutAndNamed) {
  std::string long_line(300, 'a');
  // The blank lies past character 255, so a name taken before the cut would have 260 characters
  // instead of 255.
  long_line[260] = ' ';
  Input in("/data/f.grb\n /lead/blank\n" + long_line + "\nlast-without-newline");
  std::string a = rt::read_param_line();
  EXPECT_EQ(a.size(), 255u);
  // The name has 11 characters, and 244 blanks fill the line to 255.
  EXPECT_EQ(a, "/data/f.grb" + std::string(244, ' '));
  EXPECT_EQ(rt::name_of(a), "/data/f.grb");
  std::string b = rt::read_param_line();
  EXPECT_EQ(rt::name_of(b), "");  // a leading blank gives an empty name
  std::string c = rt::read_param_line();
  EXPECT_EQ(c, std::string(255, 'a'));  // cut at 255; the blank beyond is gone
  EXPECT_EQ(rt::name_of(c), std::string(255, 'a'));
  // The 45 characters cut from the third line must not turn up here. The end of input also ends a
  // last line that has no newline.
  std::string d = rt::read_param_line();
  EXPECT_EQ(rt::name_of(d), "last-without-newline");
}

// name_of must also work on text that is not padded to 255 characters, down to an empty string.
TEST(ParamLine, NameOf) {
  EXPECT_EQ(rt::name_of("9999    "), "9999");
  EXPECT_EQ(rt::name_of("a b c"), "a");
  EXPECT_EQ(rt::name_of(""), "");
  EXPECT_EQ(rt::name_of("   "), "");
}

// Asks for one line more than the test supplies, so the third read fails after two names are
// printed.
void read_three() {
  for (int k = 0; k < 3; ++k) rt::Line() << std::string(rt::name_of(rt::read_param_line()));
}

TEST(ParamLine, EndOfInputIsAnIoFailure) {
  Input in("one\ntwo\n");
  std::ostringstream out;
  rt::set_out(&out);
  testing::internal::CaptureStderr();
  int st = rt::run_main(read_three);
  std::string err = testing::internal::GetCapturedStderr();
  rt::set_out(nullptr);
  EXPECT_EQ(st, 2);
  // Lines finished before the failure stay in the output, each with the leading blank that
  // rt::Line adds.
  EXPECT_EQ(out.str(), " one\n two\n");
  EXPECT_EQ(err, "I/O failure on 'standard input': end of file while reading a parameter line\n");
}

void read_named_lines() {
  rt::read_param_line("the GRIB file line");
  rt::read_param_line("the output directory line");
}

// Empty input fails the first read and a single line fails the second, so the message must carry
// the description passed to the failing call.
TEST(ParamLine, EndOfInputNamesTheLineExpected) {
  const struct {
    const char* input;
    const char* line;
  } cases[] = {{"", "the GRIB file line"}, {"/data/f.grb\n", "the output directory line"}};
  for (const auto& c : cases) {
    Input in(c.input);
    testing::internal::CaptureStderr();
    const int st = rt::run_main(read_named_lines);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st, 2);
    EXPECT_EQ(err, std::string("I/O failure on 'standard input': end of file where ") + c.line +
                       " was expected\n");
  }
}

// The line goes to standard output, while the notes go to standard error after the STOP line.
void stop_with_two_notes() {
  rt::Line() << "the stop's own line";
  const std::string notes[] = {"first note", "second note"};
  rt::stop_with_notes(notes);
}

void stop_with_no_note() { rt::stop_with_notes({}); }

TEST(Stop, NotesFollowTheStopLine) {
  std::ostringstream out;
  rt::set_out(&out);
  testing::internal::CaptureStderr();
  int st = rt::run_main(stop_with_two_notes);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(out.str(), " the stop's own line\n");
  EXPECT_EQ(err, " STOP 1\nfirst note\nsecond note\n");
  // Reading the captured text ended the first capture, so the second run needs its own.
  testing::internal::CaptureStderr();
  st = rt::run_main(stop_with_no_note);
  err = testing::internal::GetCapturedStderr();
  rt::set_out(nullptr);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(err, " STOP 1\n");
}

void stop_mid_line() {
  rt::Line() << "before";
  // The comma gives the void call a value to stream. The stop comes after the line has taken "cut
  // ", so an unfinished line is being destroyed and must not print.
  rt::Line() << "cut " << (rt::stop(), 1);
}

void stop_with_code() { rt::stop(999); }

TEST(Stop, UnwindsToRunMain) {
  std::ostringstream out;
  rt::set_out(&out);
  testing::internal::CaptureStderr();
  int st = rt::run_main(stop_mid_line);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(out.str(), " before\n");  // the line cut short by the stop is not written
  EXPECT_EQ(err, " STOP 1\n");
  testing::internal::CaptureStderr();
  st = rt::run_main(stop_with_code);
  err = testing::internal::GetCapturedStderr();
  rt::set_out(nullptr);
  // An exit status keeps the low eight bits: 999 - 3 * 256 = 231. The STOP line still shows the
  // full 999.
  EXPECT_EQ(st, 231);
  EXPECT_EQ(err, " STOP 999\n");
}

}  // namespace

namespace {

// What a parameter line gives as a name, and what refuses it.
TEST(ParamLine, LineEndingsAndHighBytes) {
  struct Case {
    std::string input, name;
  } cases[] = {
      {"/data/f.grb\r\n", "/data/f.grb"},             // CR LF: the CR ends the line
      {"/data/f.grb\r", "/data/f.grb"},               // CR at the end of input
      {"/data/out\r more\r\n", "/data/out\r"},        // a CR inside the name stays with it
      {"/data/donn\xc3\xa9" "es/f.grb\n", "/data/donn\xc3\xa9" "es/f.grb"},  // UTF-8
      {"/a/\x80\xff\n", "/a/\x80\xff"},
  };
  for (const Case& c : cases) {
    Input in(c.input);
    const std::string line = rt::read_param_line();
    // The length counts bytes, so an accented letter in UTF-8 takes two of the 255.
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(rt::name_of(line), c.name) << c.input;
    // For a name that fits, checked_name agrees with name_of; the label matters only in a refusal.
    EXPECT_EQ(rt::checked_name(line, "GRIB file"), c.name) << c.input;
  }
}

std::string g_line;
void check_g_line() { rt::checked_name(g_line, "output directory"); }
std::string g_dir, g_leaf;
void build_name() { rt::Line() << rt::output_file_name(g_dir, g_leaf); }

// After the read each line has 255 characters, so only a blank among them proves that the name
// ended. A name of exactly 255 is refused too, as it looks the same as a longer one that was cut.
TEST(ParamLine, NamesThatDoNotFitAreRefused) {
  struct Case {
    std::string line;
    int status;
  } cases[] = {
      {std::string(254, 'p'), 0},         // 254 characters and a blank: fits
      {std::string(255, 'p'), 2},         // no blank left in the 255 characters
      {std::string(300, 'p'), 2},         // cut at 255: would be another name
      {std::string(260, 'p') + " x", 2},  // the blank lies beyond the line's 255 characters
  };
  for (const Case& c : cases) {
    Input in(c.line + "\n");
    // The read stays outside run_main, so the status below comes from the check alone.
    g_line = rt::read_param_line();
    testing::internal::CaptureStderr();
    const int st = rt::run_main(check_g_line);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st, c.status) << c.line.size();
    EXPECT_EQ(err, c.status == 0 ? ""
                                 : "bad parameter line (output directory): the name does not end "
                                   "within the line's 255 characters\n");
  }
}

TEST(OutputFileName, WholeNamesOrRefusal) {
  struct Case {
    std::string dir;
    // The length of the leaf name, which is built from that many x characters.
    size_t leaf;
    std::string err;
  } cases[] = {
      {"/data", 249, ""},  // 5 + 1 + 249 = 255 characters
      {"/data", 250, "the file name /data/" + std::string(250, 'x') + " is longer than 255 characters"},
      {"/", 14, ""},
      {"", 14, "empty directory name (the line is empty or begins with a blank; write / for the "
               "root directory)"},
  };
  for (const Case& c : cases) {
    g_dir = c.dir;
    g_leaf = std::string(c.leaf, 'x');
    std::ostringstream out;
    rt::set_out(&out);
    testing::internal::CaptureStderr();
    const int st = rt::run_main(build_name);
    const std::string err = testing::internal::GetCapturedStderr();
    rt::set_out(nullptr);
    EXPECT_EQ(st, c.err.empty() ? 0 : 2) << c.dir << " " << c.leaf;
    if (c.err.empty()) {
      // The slash is added even after the root directory, so "/" gives a name beginning with two
      // slashes.
      EXPECT_EQ(out.str(), " " + c.dir + "/" + g_leaf + "\n");
    } else {
      EXPECT_EQ(err, "bad parameter line (output directory): " + c.err + "\n");
      // The refusal comes while the line is still being built, so nothing of it is printed.
      EXPECT_EQ(out.str(), "");
    }
  }
}

}  // namespace
