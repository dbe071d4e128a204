// Free-format line items and fixed-format dump rows, as one table of cases
// each.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "runtime.h"

namespace {

// Captures what rt writes while it is alive.
struct Capture {
  std::ostringstream s;
  Capture() { rt::set_out(&s); }
  // The destructor body runs before s is destroyed, so rt is handed null while the stream still
  // exists.
  ~Capture() { rt::set_out(nullptr); }
  std::string text() const { return s.str(); }
};

struct RealCase {
  float v;
  const char* text;
};

TEST(FormatReal, Table) {
  const RealCase cases[] = {
      {1000.0f, "1000."},
      {-99999.0f, "-99999."},
      {100.25f, "100.25"},
      {0.14f, "0.140000001"},
      {273.15f, "273.149994"},
      {0.0f, "0."},
      {-0.0f, "-0."},
      {1.0f, "1."},
      {-1.5f, "-1.5"},
      {0.1f, "0.100000001"},
      {0.5f, "0.5"},
      {123456789.0f, "123456792."},
      {999999936.0f, "999999936."},  // largest float below 1e9: still fixed
      {1e9f, "1.E+09"},
      {1e10f, "1.E+10"},
      {1e20f, "1.00000002E+20"},  // the float nearest 1e20
      {9.999e20f, "9.99900026E+20"},
      {std::bit_cast<float>(0x6258D19Au), "9.99900026E+20"},  // the undefined value
      {-3.2e10f, "-3.2E+10"},
      {-2.5e10f, "-2.49999995E+10"},
      {0.099999994f, "9.9999994E-02"},  // just below 0.1: exponent form
      {1e-5f, "9.99999975E-06"},
      {std::numeric_limits<float>::max(), "3.40282347E+38"},
      {std::numeric_limits<float>::infinity(), "Infinity"},
      {-std::numeric_limits<float>::infinity(), "-Infinity"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {57.2957764f, "57.2957764"},
      {1.57079637f, "1.57079637"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::format_real(c.v), c.text) << "value " << c.v;
}

// Doubles carry seventeen significant digits but leave the fixed form at the same 1e9:
// 999999999.9999999 still prints nine digits before the point and eight after, while 1e9 becomes
// 1.E+09. An exponent of three digits is written in full.
TEST(FormatDouble, Table) {
  struct C {
    double v;
    const char* text;
  } cases[] = {
      {0.1, "0.10000000000000001"},
      {1000.0, "1000."},
      {-6371200.0, "-6371200."},
      {1.0 / 3.0, "0.33333333333333331"},
      {1e15, "1.E+15"},
      {1.6e13, "1.6E+13"},
      {1e-300, "1.E-300"},
      {1e300, "1.0000000000000001E+300"},
      {0.0, "0."},
      {999999999.9999999, "999999999.99999988"},
      {1e9, "1.E+09"},
      {0.7, "0.69999999999999996"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::format_double(c.v), c.text) << "value " << c.v;
}

TEST(FormatInt, Table) {
  EXPECT_EQ(rt::format_int(0), "0");
  EXPECT_EQ(rt::format_int(39), "39");
  EXPECT_EQ(rt::format_int(-5), "-5");
  // The magnitude of INT32_MIN does not fit in an int32_t, so a formatter that negates first in 32
  // bits would overflow here.
  EXPECT_EQ(rt::format_int(INT32_MIN), "-2147483648");
  EXPECT_EQ(rt::format_int(INT32_MAX), "2147483647");
}

// A char would print as its code: it must not compile as an item.
template <typename T>
concept Appendable = requires(rt::Line& l, T v) { l << v; };
static_assert(!Appendable<char>);
// The accepted types show that the concept can hold, so the refusal of char is not just a broken
// requires expression.
static_assert(Appendable<const std::vector<float>&> && Appendable<int32_t> && Appendable<std::string>);

// A line opens with one blank. Neighbouring values are parted by a comma and two blanks, a value
// and a text by one blank, and two texts by nothing. Equal neighbours of one kind fold into
// count*value, but 0. and -0. stay apart although they compare equal.
TEST(Line, Separators) {
  struct C {
    void (*build)(rt::Line&);
    const char* text;
  } cases[] = {
      {[](rt::Line& l) { l << "calling read_degrib"; }, " calling read_degrib\n"},
      {[](rt::Line& l) { l << "inside get_fullgds..." << "/data/x.grb"; }, " inside get_fullgds.../data/x.grb\n"},
      {[](rt::Line& l) { l << "Height data missing at level: " << 900.0f; },
       " Height data missing at level:  900.\n"},
      {[](rt::Line& l) { l << "RH data missing at level: " << 3 << 950.0f; },
       " RH data missing at level:  3,  950.\n"},
      {[](rt::Line& l) { l << "will process " << 4 << " tiles"; }, " will process  4  tiles\n"},
      {[](rt::Line& l) { l << 1 << 2 << 3; }, " 1,  2,  3\n"},
      {[](rt::Line& l) { l << 0 << 0 << 0; }, " 3*0\n"},
      {[](rt::Line& l) { l << 5 << 5.0f; }, " 5,  5.\n"},  // different kinds do not join
      {[](rt::Line& l) { l << 5 << "" << 5; }, " 5  5\n"},   // a text ends a run
      {[](rt::Line& l) { l << 0.0f << -0.0f; }, " 0.,  -0.\n"},
      {[](rt::Line& l) { l << 2.0 << 2.0 << 3.0; }, " 2*2.,  3.\n"},
      {[](rt::Line& l) { l << 7 << "x"; }, " 7 x\n"},
      {[](rt::Line& l) { l << ""; }, " \n"},
      {[](rt::Line&) {}, " \n"},
  };
  for (const auto& c : cases) {
    Capture cap;
    {
      // The inner block ends the Line before the text is compared, because a Line without end()
      // writes when it is destroyed.
      rt::Line l;
      c.build(l);
    }
    EXPECT_EQ(cap.text(), c.text);
  }
}

TEST(Line, ArraysAndRunsAcrossItems) {
  Capture cap;
  const int32_t bf[7] = {4, 0, 0, 1, 0, 0, 0};
  rt::Line() << "BFIO_OPENRW" << std::span<const int32_t>(bf) << "f.grb   " << 0.0f;
  const float sfc[6] = {101325.0f, 101325.0f, 101300.5f, -99999.0f, -99999.0f, -99999.0f};
  rt::Line() << std::span<const float>(sfc);
  const double d[3] = {1.5, 1.5, 1.5};
  // The three array values and the scalar form one run, hence 4*1.5 in the expected text.
  rt::Line() << "xll " << std::span<const double>(d) << 1.5;
  const int32_t lv[4] = {1, 1, 2, 2};
  rt::Line() << 1 << std::span<const int32_t>(lv) << 2;  // runs join scalar and array items
  rt::Line() << std::span<const float>();                 // an empty array adds nothing
  EXPECT_EQ(cap.text(),
            " BFIO_OPENRW 4,  2*0,  1,  3*0 f.grb    0.\n"
            " 2*101325.,  101300.5,  3*-99999.\n"
            " xll  4*1.5\n"
            " 3*1,  3*2\n"
            " \n");
}

TEST(Line, EndWritesOnceAndIgnoresLaterItems) {
  Capture cap;
  {
    rt::Line l;
    l << "a" << 1;
    l.end();
    // Checked while l is still alive, so the text must come from end() and not from the
    // destructor.
    EXPECT_EQ(cap.text(), " a 1\n");
    l << "b";
  }
  EXPECT_EQ(cap.text(), " a 1\n");
}

TEST(Line, ManyValuesOnOneLine) {
  Capture cap;
  std::vector<float> v(1000);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(k);
  rt::Line() << std::span<const float>(v);
  std::string t = cap.text();
  EXPECT_EQ(t.substr(0, 17), " 0.,  1.,  2.,  3");
  EXPECT_EQ(t.substr(t.size() - 8), ",  999.\n");
}

// Each value takes seven columns with one decimal, then a blank. What needs more columns after
// rounding becomes seven stars: 99999.95 rounds to 100000.0, eight characters, while -9999.9 just
// fits. 1.25 and 1.75 are exact in binary, so they are true ties. An empty input still writes a
// newline.
TEST(FixedRows, Table) {
  struct C {
    std::vector<float> v;
    const char* text;
  } cases[] = {
      {{0.0f}, "    0.0 \n"},
      {{1.25f, 1.75f, -1.25f}, "    1.3     1.8    -1.3 \n"},  // halves away from zero
      {{0.04f, -0.04f}, "    0.0    -0.0 \n"},
      {{99999.9f, -9999.9f}, "99999.9 -9999.9 \n"},
      {{99999.95f, 100000.0f, -9999.96f, -10000.0f}, "******* ******* ******* ******* \n"},
      {{1e20f, -99999.0f, 5432.14f}, "******* *******  5432.1 \n"},
      {{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()},
       "    NaN     Inf \n"},
      {{}, "\n"},
  };
  for (const auto& c : cases) {
    Capture cap;
    rt::fixed_rows(c.v);
    EXPECT_EQ(cap.text(), c.text);
  }
}

TEST(FixedRows, ThirtyPerLine) {
  Capture cap;
  std::vector<float> v(61);
  // 61 values make rows of 30, 30 and 1, so the second row starts at v[30] = 3.0 and the third
  // holds only v[60] = 6.0. A full row is 30 * 8 = 240 characters.
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(k) / 10.0f;
  rt::fixed_rows(v);
  std::istringstream lines(cap.text());
  std::string l1, l2, l3, l4;
  std::getline(lines, l1);
  std::getline(lines, l2);
  std::getline(lines, l3);
  EXPECT_FALSE(std::getline(lines, l4));
  // This takes over the output from cap, whose text was already copied into lines.
  Capture exact;
  rt::fixed_rows(std::vector<float>(30, 1.0f));  // a full line and no empty one after it
  std::string row;
  for (int k = 0; k < 30; ++k) row += "    1.0 ";
  EXPECT_EQ(exact.text(), row + "\n");
  EXPECT_EQ(l1.size(), 240u);
  EXPECT_EQ(l2.size(), 240u);
  EXPECT_EQ(l1.substr(0, 16), "    0.0     0.1 ");
  EXPECT_EQ(l2.substr(0, 8), "    3.0 ");
  EXPECT_EQ(l3, "    6.0 ");
}

}  // namespace
