// Parameter lines: the 255-character buffer, the name up to the first blank,
// and the end of input as an I/O failure.
#include <gtest/gtest.h>

#include <sstream>

#include "runtime.h"

namespace {

struct Input {
  std::istringstream s;
  explicit Input(std::string text) : s(std::move(text)) { rt::set_in(&s); }
  ~Input() { rt::set_in(nullptr); }
};

TEST(ParamLine, PaddedCutAndNamed) {
  std::string long_line(300, 'a');
  long_line[260] = ' ';
  Input in("/data/f.grb\n /lead/blank\n" + long_line + "\nlast-without-newline");
  std::string a = rt::read_param_line();
  EXPECT_EQ(a.size(), 255u);
  EXPECT_EQ(a, "/data/f.grb" + std::string(244, ' '));
  EXPECT_EQ(rt::name_of(a), "/data/f.grb");
  std::string b = rt::read_param_line();
  EXPECT_EQ(rt::name_of(b), "");  // a leading blank gives an empty name
  std::string c = rt::read_param_line();
  EXPECT_EQ(c, std::string(255, 'a'));  // cut at 255; the blank beyond is gone
  EXPECT_EQ(rt::name_of(c), std::string(255, 'a'));
  std::string d = rt::read_param_line();
  EXPECT_EQ(rt::name_of(d), "last-without-newline");
}

TEST(ParamLine, NameOf) {
  EXPECT_EQ(rt::name_of("9999    "), "9999");
  EXPECT_EQ(rt::name_of("a b c"), "a");
  EXPECT_EQ(rt::name_of(""), "");
  EXPECT_EQ(rt::name_of("   "), "");
}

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
  EXPECT_EQ(out.str(), " one\n two\n");
  EXPECT_EQ(err, "I/O failure on 'standard input': end of file while reading a parameter line\n");
}

void stop_mid_line() {
  rt::Line() << "before";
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
  EXPECT_EQ(st, 231);
  EXPECT_EQ(err, " STOP 999\n");
}

}  // namespace
