// A GRIB file of one message, the 500 hPa temperature as a constant field
// on a 3700 x 3700 grid: a hundred bytes that claim 13.7 million points. The
// converters size their arrays from that grid (more than 10 GB on 39 levels)
// and then stop at the first level check, the 1000 hPa height being absent.
// Only what the run writes may cost memory: the one temperature level the
// record fills and the work arrays of the reads (a surface plane that no
// record fills is preset only once the level checks have passed), a few
// hundred MB at most.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "child_run.h"
#include "ecc_grib1.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::string constant_500hpa_file() {
  static const std::string path = [] {
    const std::string dir = std::string(CLAIMED_WORK_DIR) + "/input";
    fs::create_directories(dir);
    ecc::Grid g;
    g.nx = g.ny = 3700;
    g.la1 = 0;
    g.lo1 = 0;
    g.la2 = 36990;
    g.lo2 = 36990;
    g.di = g.dj = 10;
    g.scan = 64;
    const std::string p = dir + "/constant3700.grb";
    const std::string err = ecc::make(p, g, {}, {{.param = 11, .ltype = 100, .level = 500,
                                                  .values = {250.0}, .bits = 0}});
    EXPECT_EQ(err, "");
    return p;
  }();
  return path;
}

struct Case {
  const char* program;
  const char* exe;
  const char* stop;  // the level check of the lowest level
};

class ClaimedGrid : public testing::TestWithParam<Case> {};

TEST_P(ClaimedGrid, StopsAtTheFirstLevelCheckWithMemoryForWhatItWrites) {
  if (!ecc::available()) GTEST_SKIP() << "ecCodes tools are not installed";
  const std::string grb = constant_500hpa_file();
  ASSERT_LT(fs::file_size(grb), 200u);
  const std::string out = std::string(CLAIMED_WORK_DIR) + "/" + GetParam().program;
  fs::remove_all(out);
  fs::create_directories(out);
  const e2e::Child c = e2e::run(GetParam().exe, out, grb + "\n" + out + "\n");
  EXPECT_EQ(c.status, 1) << c.err;
  EXPECT_EQ(c.err, " STOP 1\n");
  const auto lines = e2e::lines_of(c.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(c.out.find("\n calling degrib2model  2*3700,  "), std::string::npos) << c.out;
  EXPECT_EQ(lines.back(), GetParam().stop);
  EXPECT_LT(c.peak_kb, 256L * 1024) << "peak resident memory in KiB";
  std::printf("%s: peak resident memory %ld KiB\n", GetParam().program, c.peak_kb);
  EXPECT_TRUE(e2e::files_in(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Converters, ClaimedGrid,
                         testing::Values(Case{"varnek", VARNEK_EXE, " Height data missing at level:  1000."},
                                         Case{"sulmet", SULMET_EXE, " Height data missing at level:  1020."}),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
