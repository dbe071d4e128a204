// quessar's own steps in-process (so that the sanitizer build runs them):
// the hand-built grid description, the output names, the undefined-value
// mapping, and whole conversions in a scratch working directory.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "global_case.h"
#include "quessar.h"
#include "record_file.h"
#include "runtime.h"

namespace fs = std::filesystem;

namespace {

TEST(QuessarKgds, EntriesOfTheDescriptionAndZerosElsewhere) {
  quessar::Description d;
  d.nx = 360;
  d.ny = 181;
  // build_kgds negates two of these entries: grid[1] = 90000 comes out as k[3] = -90000, and
  // grid[3] = -90000 as k[6] = 90000, while 359000 and the two 1000s arrive unchanged.
  d.grid = {0, 90000, 0, -90000, 359000, 1000, 1000};
  const auto k = quessar::build_kgds(d);
  const std::array<int32_t, 11> head = {0, 360, 181, -90000, 0, 128, 90000, 359000, 1000, 1000, 64};
  for (size_t n = 0; n < head.size(); ++n) EXPECT_EQ(k[n], head[n]) << "entry " << n + 1;
  // Index 19, which the messages count as entry 20, holds 255; the rest of the tail must be zero
  // and not left unset.
  for (size_t n = 11; n < 200; ++n) EXPECT_EQ(k[n], n == 19 ? 255 : 0) << "entry " << n + 1;
}

TEST(QuessarKgds, TheMostNegativeLatitudeDoesNotOverflow) {
  quessar::Description d;
  // The minimum has no positive counterpart in 32 bits, so a plain signed negation would be
  // undefined behaviour and trip the sanitizer build. The expected k[3] is the wrapped value, the
  // minimum itself; the maximum in grid[3] negates normally.
  d.grid[1] = std::numeric_limits<int32_t>::min();
  d.grid[3] = std::numeric_limits<int32_t>::max();
  const auto k = quessar::build_kgds(d);
  EXPECT_EQ(k[3], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(k[6], -std::numeric_limits<int32_t>::max());
}

// Name arguments are passed as 255 characters filled up with blanks; a longer string would be cut
// to 255 here.
std::string padded(std::string s) {
  s.resize(255, ' ');
  return s;
}

TEST(QuessarNames, BesideTheGlobalFileAndInTheGdsinfoDirectory) {
  quessar::OutputNames n;
  const vt::Run r = vt::run(
      [&] { n = quessar::output_names(padded("/data/glb/f024 x"), padded("/data/out")); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(n.model, "/data/glb/f024.OZVwrk");
  EXPECT_EQ(n.slice, "/data/glb/f024.OZVwrk2");
  EXPECT_EQ(n.gdsinfo, "/data/out/gdsinfo.OZVwrk");
}

TEST(QuessarNames, RefusedBeforeAnyWork) {
  // The first two cases sit right on the limit: 247 characters plus the 8 of ".OZVwrk2" make 255,
  // and so do 240 plus the 15 of "/gdsinfo.OZVwrk". The third is a blank directory, and the last
  // two fill 255 characters without a closing blank.
  const struct {
    std::string p, d;
  } cases[] = {
      {padded(std::string(247, 'p')), padded("out")},
      {padded("f"), padded(std::string(240, 'd'))},
      {padded("f"), padded("")},
      {std::string(255, 'p'), padded("out")},
      {padded("f"), std::string(255, 'd')},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const vt::Run r = vt::run([&] { quessar::output_names(c.p, c.d); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 2) << c.p.size() << " " << c.d.size();
    EXPECT_EQ(err.rfind("bad parameter line (", 0), 0u) << err;
  }
}

TEST(QuessarUndefined, MissingAloftZeroAtTheSurfaceLandMissing) {
  varnek::Fields f(2, 2, 1);
  f.z = {quessar::undefined, 1, 2, quessar::undefined};
  f.t = {3, quessar::undefined, 4, 5};
  // With four points to a plane, sfc[0] to sfc[3] are plane 1, where undefined turns into missing;
  // in later planes it turns into 0. The 7.0 set after the fill shows that defined values survive.
  std::fill(f.sfc.begin(), f.sfc.end(), quessar::undefined);
  f.sfc[4] = 7.0f;  // plane 2, point 1
  quessar::map_undefined(f);
  EXPECT_EQ(f.z, (std::vector<float>{varnek::missing, 1, 2, varnek::missing}));
  EXPECT_EQ(f.t, (std::vector<float>{3, varnek::missing, 4, 5}));
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(f.sfc[n], varnek::missing);
  EXPECT_EQ(f.sfc[4], 7.0f);
  for (size_t n = 5; n < f.sfc.size(); ++n) EXPECT_EQ(f.sfc[n], 0.0f);
}

// Whole conversions in-process, in a scratch working directory.
class QuessarInProcess : public ::testing::Test {
 protected:
  // The conversion gets relative names, so the working directory is moved; the old one must be
  // read before that, as TearDown returns to it. Emptying the directory keeps files of an earlier
  // run from satisfying the checks on outputs.
  void SetUp() override {
    dir_ = std::string(QUESSAR_UNIT_DIR) + "/" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/out");
    old_ = fs::current_path();
    fs::current_path(dir_);
    varnek::es_ini();
  }
  void TearDown() override { fs::current_path(old_); }
  vt::Run convert(const e2e::GlobalCase& g) {
    e2e::write_global_case(g, ".", "f024");
    return vt::run([] { quessar::conv2model(padded("f024"), padded("out")); });
  }
  std::string dir_;
  fs::path old_;
};

TEST_F(QuessarInProcess, WritesTheThreeFiles) {
  e2e::GlobalCase g;
  g.nz = 6;
  const vt::Run r = convert(g);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(e2e::read_records("f024.OZVwrk").data.size(), 7u);
  EXPECT_EQ(e2e::read_records("f024.OZVwrk2").data.size(), 36u);
  EXPECT_EQ(e2e::read_records("out/gdsinfo.OZVwrk").data.size(), 1u);
}

TEST_F(QuessarInProcess, FiveLevelsStopInTheHumidityRepair) {
  e2e::GlobalCase g;
  g.nz = 5;
  const vt::Run r = convert(g);
  EXPECT_EQ(r.status, 1);
  // back() on an empty vector is undefined, so this check has to be fatal.
  ASSERT_FALSE(r.lines().empty());
  EXPECT_EQ(r.lines().back(), " RH patch did not work.");
  EXPECT_FALSE(fs::exists("f024.OZVwrk"));
  EXPECT_FALSE(fs::exists("f024.OZVwrk2"));
  EXPECT_FALSE(fs::exists("out/gdsinfo.OZVwrk"));
}

TEST_F(QuessarInProcess, AShortFileIsRefusedBeforeTheArraysAreSized) {
  e2e::GlobalCase g;
  e2e::write_global_case(g, ".", "f024");
  // A description claiming a grid of 6000 x 6000 points on one level would
  // need 2.4 GB of arrays; the file holds 7 kB.
  std::string d = e2e::description_text(g);
  // find has to hit the default grid: if those numbers change, it returns npos and replace throws,
  // instead of the test running on with an unaltered description.
  d.replace(d.find("6 5 8"), 5, "6000 6000 1");
  std::ofstream("InputModelInf.txt") << d;
  testing::internal::CaptureStderr();
  const vt::Run r = vt::run([] { quessar::conv2model(padded("f024"), padded("out")); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(err.find("ends early"), std::string::npos) << err;
}

}  // namespace
