// oprisk's whole flow in-process on GRIB1 files built byte by byte (no
// ecCodes needed), so that the sanitizer build runs the row reversal, the
// wrap-around column and the stops over real field arrays. The ecCodes-made
// files of the whole-program tests check the values in depth.
#include "driver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "grib1_writer.h"
#include "levels.h"
#include "record_file.h"
#include "runtime.h"
#include "search.h"

namespace fs = std::filesystem;

namespace {

const std::vector<int>& kLev26 = oprisk_test::kLevels26;
const std::vector<int>& kLev17 = oprisk_test::kLevels17;

g1w::bytes field(int ni, int nj, int param, int ltype, int level, double value, bool by_row) {
  using namespace g1w;
  Pds p;
  p.param = param;
  p.level_type = ltype;
  p.level = level;
  p.year = 24;
  p.month = 6;
  p.day = 15;
  p.hour = 0;
  p.p1 = 12;
  const int step = ni == 360 ? 1000 : 2500;
  LatLon g{.ni = ni, .nj = nj, .la1 = 90000, .lo1 = 0, .la2 = 90000 - (nj - 1) * step,
           .lo2 = (ni - 1) * step, .di = step, .dj = step};
  Bds d;
  d.ref = value;
  if (by_row) {  // value + row number - 1
    d.nbits = 8;
    for (int j = 0; j < nj; ++j)
      for (int i = 0; i < ni; ++i) d.packed.push_back(static_cast<uint32_t>(j));
  }
  Msg m;
  m.pds = pds(p);
  m.gds = gds_latlon(g);
  m.bds = bds_simple(d);
  return message(m);
}

// Height, temperature, humidity and winds on every level, the surface fields
// of the first four planes and one soil layer; the 500 hPa height varies by row.
std::string make_file(const std::string& name, int ni, int nj, const std::vector<int>& levels) {
  g1w::FileImage f;
  f.add(field(ni, nj, 81, 1, 0, 1.0, false));
  f.add(field(ni, nj, 2, 102, 0, 101000.0, true));
  f.add(field(ni, nj, 1, 1, 0, 98000.0, false));
  f.add(field(ni, nj, 7, 1, 0, 0.0, false));
  f.add(field(ni, nj, 11, 112, 10, 280.0, false));
  for (int lev : levels) {
    f.add(field(ni, nj, 7, 100, lev, 10000.0 - 5 * lev, lev == 500));
    f.add(field(ni, nj, 11, 100, lev, 250.0, false));
    f.add(field(ni, nj, 52, 100, lev, 50.0, false));
    f.add(field(ni, nj, 33, 100, lev, 10.0, lev == 500));
    f.add(field(ni, nj, 34, 100, lev, -5.0, false));
  }
  const std::string path = g1w::scratch_path(name);
  f.write(path);
  return path;
}

// The whole records of a file (up to the first broken frame).
std::vector<std::vector<uint8_t>> records(const std::string& path) {
  return e2e::read_records(path).data;
}

float real_at(const std::vector<uint8_t>& rec, size_t n) {
  float v;
  std::memcpy(&v, &rec.at(n * 4), 4);
  return v;
}
int32_t int_at(const std::vector<uint8_t>& rec, size_t n) {
  int32_t v;
  std::memcpy(&v, &rec.at(n * 4), 4);
  return v;
}

// gribget keeps one index per process, for the unit searched last, even when
// that unit is reopened on another file. A search on another unit (998, never
// opened) makes the run's first search on unit 11 index its own file, as in a
// fresh process, so the tests do not depend on which ran before.
void forget_index() {
  grib200 keys;
  keys.fill(-1);
  grib200 kpds{}, kgds{};
  int32_t kf = 0, k = 0, iret = 0;
  gribget(998, 0, 0, 0, keys, keys, kf, k, kpds, kgds, {}, {}, iret);
}

vt::Run run_driver(const std::string& grib, const std::string& outdir) {
  forget_index();
  std::istringstream in(grib + "\n" + outdir + "\n");
  rt::set_in(&in);
  vt::Run r = vt::run([] { oprisk::degrib2model_driver(); });
  rt::set_in(nullptr);
  return r;
}

std::string fresh_outdir(const std::string& name) {
  const std::string d = g1w::scratch_path(name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

TEST(OpriskDriver, OneDegreeGridIsWrittenWithReversedRows) {
  const std::string grib = make_file("one.grb", 360, 181, kLev26);
  const std::string out = fresh_outdir("one_out");
  const vt::Run r = run_driver(grib, out);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto m = records(out + "/240615000012.OZV_avn");
  ASSERT_EQ(m.size(), 7u);
  const size_t plane = 360u * 181u;
  ASSERT_EQ(m[3].size(), 4 * plane * 26);
  // Height at 500 hPa (level 13) was 7500 + row - 1 in GRIB order.
  EXPECT_EQ(real_at(m[3], 12 * plane), 7500.0f + 180);
  EXPECT_EQ(real_at(m[3], 12 * plane + 180 * 360), 7500.0f);
  EXPECT_EQ(real_at(m[6], plane + 5), 101000.0f + 180);  // sea-level pressure, plane 2
  const auto g = records(out + "/gdsinfo.OZV_avn");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(int_at(g[0], 3), -90000);
  EXPECT_EQ(int_at(g[0], 6), 90000);
}

TEST(OpriskDriver, TwoHalfDegreeGridGetsItsWrapAroundColumn) {
  const std::string grib = make_file("two.grb", 144, 73, kLev17);
  const std::string out = fresh_outdir("two_out");
  const vt::Run r = run_driver(grib, out);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto m = records(out + "/240615000012.OZV_rnl");
  ASSERT_EQ(m.size(), 7u);
  const size_t plane = 145u * 73u;
  ASSERT_EQ(m[1].size(), 4 * plane * 17);
  ASSERT_EQ(m[6].size(), 4 * plane * 12);
  // U at 500 hPa (level 6) is 10 + row - 1; rows keep their order.
  for (size_t j : {0u, 40u, 72u}) {
    EXPECT_EQ(real_at(m[1], 5 * plane + j * 145), 10.0f + static_cast<float>(j));
    EXPECT_EQ(real_at(m[1], 5 * plane + j * 145 + 144), 10.0f + static_cast<float>(j));
  }
  EXPECT_EQ(real_at(m[6], 4 * plane + 100), 275.0f);  // plane 5 preset over the file's 280
  const auto g = records(out + "/gdsinfo.OZV_rnl");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(int_at(g[0], 1), 145);
  EXPECT_EQ(int_at(g[0], 7), 0);
}

// Every row of the surface table delivers a field that grows by one per row,
// so each dump shows by its value where it began: row 19 at c/4, row 37 at
// c/2 of the 144 x 73 grid (c = 10512).
TEST(OpriskDriver, AllFourteenSurfaceReadsWriteTheirLinesAndDumps) {
  g1w::FileImage img;
  struct Key { int param, ltype, level; double base; };
  const Key keys[] = {{81, 1, 0, 0.0},        {2, 102, 0, 101000.0}, {1, 1, 0, 98000.0},
                      {7, 1, 0, 0.0},         {11, 112, 10, 200.0},  {11, 112, 2600, 300.0},
                      {11, 112, 10340, 400.0}, {11, 112, 25800, 500.0}, {11, 112, 2760, 600.0},
                      {144, 112, 10, 1.0},    {144, 112, 2600, 2.0}, {144, 112, 10340, 3.0},
                      {144, 112, 25800, 4.0}, {144, 112, 2760, 5.0}};
  for (const Key& k : keys) img.add(field(144, 73, k.param, k.ltype, k.level, k.base, true));
  for (int lev : kLev17) {
    img.add(field(144, 73, 7, 100, lev, 10000.0 - 5 * lev, false));
    img.add(field(144, 73, 11, 100, lev, 250.0, false));
    img.add(field(144, 73, 52, 100, lev, 50.0, false));
    img.add(field(144, 73, 33, 100, lev, 10.0, false));
    img.add(field(144, 73, 34, 100, lev, -5.0, false));
  }
  const std::string grib = g1w::scratch_path("soil14.grb");
  img.write(grib);
  const std::string out = fresh_outdir("soil14_out");
  const vt::Run r = run_driver(grib, out);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto lines = r.lines();
  const auto from = std::find(lines.begin(), lines.end(), " here3");
  ASSERT_NE(from, lines.end());
  const auto to = std::find_if(from, lines.end(),
                               [](const std::string& l) { return l.rfind(" Z,T,Q,U,V ", 0) == 0; });
  const std::vector<std::string> got(from + 1, to);
  const std::vector<std::string> want = {
      " first GRIBGET, IRET1=  0", " LAND/SEA READ!!!!! ", " 6*36.",
      " PMSL READ!!!!! ", " 9*101036.",
      " PSFC READ!!!!! ", " 9*98036.",
      " ZSFC READ!!!!! ", " 9*36.",
      " found soil temp at  10", " 9*218.", " 9*236.",
      " found soil temp at  2600", " 9*336.", " 9*336.",
      " found soil temp at  10340", " 6*436.",
      " found soil temp at  25800", " 6*518.",
      " found soil temp at  2760", " 9*618.",
      " found soil wet at  10", " 9*19.",
      " found soil wet at  2600", " 9*38.",
      " found soil wet at  10340", " 6*39.",
      " found soil wet at  25800", " 6*40.",
      " found soil wet at  2760", " 6*23."};
  EXPECT_EQ(got, want);
  // Planes 9 to 12 keep what was read (the presets touch 5 to 8 only).
  const auto m = records(out + "/240615000012.OZV_rnl");
  ASSERT_EQ(m.size(), 7u);
  const size_t plane = 145u * 73u;
  EXPECT_EQ(real_at(m[6], 10 * plane + 40 * 145 + 3), 540.0f);  // plane 11, row 41
  EXPECT_EQ(real_at(m[6], 11 * plane + 40 * 145 + 3), 44.0f);   // plane 12, row 41
}

// A file with no surface record at all: the reads that always write their
// lines do so, with no dump values while no read has delivered a point count;
// planes 1 to 4 are written as the missing value, 5 to 12 preset and filled.
TEST(OpriskDriver, NoSurfaceRecordsLeavePlanesOneToFourMissing) {
  g1w::FileImage img;
  for (int lev : kLev17) {
    img.add(field(144, 73, 7, 100, lev, 10000.0 - 5 * lev, false));
    img.add(field(144, 73, 11, 100, lev, 250.0, false));
    img.add(field(144, 73, 52, 100, lev, 50.0, false));
    img.add(field(144, 73, 33, 100, lev, 10.0, false));
    img.add(field(144, 73, 34, 100, lev, -5.0, false));
  }
  const std::string grib = g1w::scratch_path("nosfc.grb");
  img.write(grib);
  const std::string out = fresh_outdir("nosfc_out");
  const vt::Run r = run_driver(grib, out);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto lines = r.lines();
  const auto from = std::find(lines.begin(), lines.end(), " here3");
  ASSERT_NE(from, lines.end());
  const std::vector<std::string> got(from + 1, std::min(from + 9, lines.end()));
  const std::vector<std::string> want = {" first GRIBGET, IRET1=  99", " PMSL READ!!!!! ", " ",
                                         " PSFC READ!!!!! ", " ", " ZSFC READ!!!!! ", " ",
                                         " Z,T,Q,U,V  5000.,  250.,  50.,  10.,  -5."};
  EXPECT_EQ(got, want);
  const auto m = records(out + "/240615000012.OZV_rnl");
  ASSERT_EQ(m.size(), 7u);
  const size_t plane = 145u * 73u;
  for (size_t p = 0; p < 4; ++p) EXPECT_EQ(real_at(m[6], p * plane + 77), -99999.0f) << p + 1;
  EXPECT_EQ(real_at(m[6], 8 * plane + 77), 275.0f);   // plane 9 from plane 7
  EXPECT_EQ(real_at(m[6], 11 * plane + 77), 0.14f);   // plane 12 from plane 8
}

TEST(OpriskDriver, UnknownGridStopsWith999BeforeWriting) {
  const std::string grib = make_file("odd.grb", 144, 72, {500});
  const std::string out = fresh_outdir("odd_out");
  const vt::Run r = run_driver(grib, out);
  EXPECT_EQ(r.status, 231);
  EXPECT_TRUE(fs::is_empty(out));
  const auto lines = r.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[lines.size() - 5], " what grid is this???  144,  72");
}

}  // namespace
