// The output writers: record framing of the model input file and the gdsinfo
// file, get_fullgds on an open GRIB file, and the rule that a stop leaves no
// output and no older file changed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "capture.h"
#include "grib1_writer.h"
#include "steps.h"

using namespace varnek;
namespace fs = std::filesystem;

namespace {
// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, so
// callers assert the size before they index into it.
std::vector<uint8_t> bytes_of(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Wipes the directory before creating it, so leftovers of an earlier run cannot upset the checks
// on which files exist. Each test needs its own name for the same reason.
std::string scratch_dir(const char* name) {
  fs::path d = fs::path(g1w::scratch_path(name));
  fs::remove_all(d);
  fs::create_directories(d);
  return d.string();
}

// One 3 x 2 latitude/longitude message of the given parameter at 500 hPa.
std::string grib_with(int param, const std::string& path) {
  using namespace g1w;
  Pds p;
  p.param = param;
  // The corners and steps agree with the counts: 0 to 2000 by 1000 gives 3 columns, 10000 to 9000
  // gives 2 rows, and the six packed values below supply one per point.
  LatLon g{.ni = 3, .nj = 2, .la1 = 10000, .lo1 = 0, .la2 = 9000, .lo2 = 2000, .di = 1000,
           .dj = 1000};
  Bds d{.packed = {0, 1, 2, 3, 4, 5}, .nbits = 8, .ref = 250.0, .E = 0};
  FileImage f;
  f.add(message({.pds = pds(p), .gds = gds_latlon(g), .bds = bds_simple(d)}));
  f.write(path);
  return path;
}

// gribget keeps the index of the unit searched last, whatever file that unit
// has been reopened on since: a search on another unit makes the next search
// on unit 11 scan its file afresh.
void forget_unit11_index(const std::string& any_grib) {
  ASSERT_EQ(grib_open(12, any_grib), 0);
  grib200 kpds{}, kgds{};
  // The status and both descriptors are dropped, because only the side effect on the remembered
  // index matters. The file therefore need not hold a matching record.
  read_500hpa(12, 11, kpds, kgds);
}
}  // namespace

TEST(ModelFile, RecordFraming) {
  const std::string dir = scratch_dir("framing");
  const std::string name = dir + "/m";
  vt::run([&] {
    Fields f(2, 1, 39);
    f.plev = level_list(39);
    auto w = open_model_file(name, 39);
    write_model_records(*w, f);
    w->commit();
  });
  auto b = bytes_of(name);
  const size_t field = 4 * 2 * 39;
  // Every record carries its byte length before and after the data, 8 bytes in all. With field =
  // 312 the sum is 12 + 4 * 320 + 164 + 104 = 1560.
  ASSERT_EQ(b.size(), 12 + 4 * (field + 8) + (4 * 39 + 8) + (48 * 2 + 8));
  const std::vector<uint8_t> rec1 = {4, 0, 0, 0, 39, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 12), rec1);
  // Byte 12 starts the second record's leading length, low byte first: 312 is stored as 56, 1.
  EXPECT_EQ(b[12], field & 255);
  EXPECT_EQ(b[13], field >> 8);
}

TEST(GdsinfoFile, OneRecordOf200Integers) {
  const std::string dir = scratch_dir("gdsrec");
  grib200 k{};
  // Every element gets a different value, from 993 to 199993, so a shifted or swapped integer
  // shows up. Indices run from 1.
  for (int i = 1; i <= 200; ++i) at(k, i) = i * 1000 - 7;
  auto r = vt::run([&] {
    auto w = write_gdsinfo_file(dir + "/gdsinfo.OZV212", k);
    w->commit();
  });
  EXPECT_EQ(r.out, " GDS written to " + dir + "/gdsinfo.OZV212\n" +
                       " writing kgds  993,  1993,  2993,  3993,  4993,  5993,  6993,  7993,  "
                       "8993,  9993,  10993,  11993,  12993,  13993\n");
  auto b = bytes_of(dir + "/gdsinfo.OZV212");
  ASSERT_EQ(b.size(), 808u);
  // 200 integers of 4 bytes make 800, which is 0x0320, stored low byte first.
  const std::vector<uint8_t> marker = {0x20, 0x03, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), marker);
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 4, b.end()), marker);
  int32_t last;
  // The last integer starts after the 4-byte marker and 199 others, at byte 800. Copying avoids
  // reading an int32_t through a byte pointer.
  std::memcpy(&last, &b[4 + 199 * 4], 4);
  EXPECT_EQ(last, 199993);
}

TEST(GetFullgds, DeliversTheTemperatureRecordsGrid) {
  const std::string dir = scratch_dir("fullgds_ok");
  const std::string path = grib_with(11, dir + "/t.grb");
  forget_unit11_index(path);
  grib200 kgds{};
  auto r = vt::run([&] {
    ASSERT_EQ(grib_open(11, path), 0);
    // Unit 11 must already be open on the file here, unlike get_gds, which is called below without
    // an opening.
    get_fullgds(path, 3, 2, kgds);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(at(kgds, 1), 0);
  EXPECT_EQ(at(kgds, 2), 3);
  EXPECT_EQ(at(kgds, 3), 2);
  EXPECT_EQ(at(kgds, 4), 10000);
  auto lines = r.lines();
  ASSERT_GE(lines.size(), 6u);
  // Lines are counted from the end because the opening prints lines of its own first.
  EXPECT_EQ(lines[lines.size() - 6], " inside get_fullgds..." + path);
  EXPECT_EQ(lines[lines.size() - 5], " calling gribget ");
  // Repeated values are folded as count*value: 4 + 3 + 193 makes the 200 keys. Those of -1 match
  // anything, leaving parameter 11, level type 100 and level 500 to select the record.
  EXPECT_EQ(lines[lines.size() - 4], " jpds =   4*-1,  11,  100,  500,  193*-1");
  EXPECT_EQ(lines[lines.size() - 3], " jgds =   200*-1");
  EXPECT_EQ(lines[lines.size() - 2], " return from gribget  0");
  EXPECT_EQ(lines[lines.size() - 1], " leaving get_fullgds");
}

TEST(GetFullgds, FailureAfterRecordOneLeavesNoFileAndKeepsTheOldOne) {
  const std::string dir = scratch_dir("fullgds_fail");
  const std::string path = grib_with(7, dir + "/z.grb");  // no temperature record
  const std::string model = dir + "/24061512006.OZVwrk";
  const std::string gds = dir + "/gdsinfo.OZVwrk";
  { std::ofstream(model) << "older model file"; }
  forget_unit11_index(path);
  auto r = vt::run([&] {
    ASSERT_EQ(grib_open(11, path), 0);
    auto w = open_model_file(model, 39);
    // The stop happens inside this call, so neither commit below is reached, although the model
    // writer is already open on the older file's name.
    auto g = gdsinfo_file(path, dir, "OZVwrk", 3, 2);
    g->commit();
    w->commit();
  });
  EXPECT_EQ(r.status, 1);
  auto lines = r.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], " return from gribget  99");
  EXPECT_EQ(lines[lines.size() - 1], " Error  getting GDS in get_fullgds  99");
  std::ifstream in(model);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "older model file");
  EXPECT_FALSE(fs::exists(gds));
  // Counting the entries also catches a partial file left under some other name.
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(dir)) (void)e, ++entries;
  EXPECT_EQ(entries, 2u) << "only the GRIB file and the older model file remain";
}

TEST(GridSummary, MissingFileAndMissingTemperatureStop) {
  const std::string dir = scratch_dir("summary");
  GdsInfo g;
  grib200 kpds{};
  // The reason for the I/O failure goes to standard error, whereas the line naming the unit goes
  // to the output that vt::run captures, so each is checked separately.
  testing::internal::CaptureStderr();
  auto none = vt::run([&] { get_gds(dir + "/absent.grb", g, kpds); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "I/O failure on '" + dir + "/absent.grb': cannot open: No such file or directory\n");
  // A file that cannot be opened stops with status 2; a readable file without the wanted record
  // stops with 1.
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.out.find(" Error opening unit=11, file name = " + dir + "/absent.grb iostat = "),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/absent.grb"));
  const std::string z = grib_with(7, dir + "/z.grb");
  forget_unit11_index(z);
  auto no_t = vt::run([&] { get_gds(z, g, kpds); });
  EXPECT_EQ(no_t.status, 1);
  auto lines = no_t.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], " back from gribget in get_gds:  99");
  EXPECT_EQ(lines.back(),
            " the GRIB file holds no 500 hPa temperature record, status 99 (no record with these keys)");
  const std::string t = grib_with(11, dir + "/t.grb");
  // Without this, the search could still use the index of z.grb and report 99 for a file that does
  // hold the record.
  forget_unit11_index(t);
  auto ok = vt::run([&] { get_gds(t, g, kpds); });
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(g(1), 3);
  EXPECT_EQ(g(2), 2);
  EXPECT_EQ(g(10), 0);
  EXPECT_EQ(g(11), 255);
}

TEST(GridSummary, RecordThatCannotBeDeliveredStopsBeforeAnyArrayIsSized) {
  // A 500 hPa temperature record whose grid description claims 65535 x 200
  // points over six packed values: without a stop here every array of the
  // run would be sized for 13 million points (some 10 GB) before the same
  // record failed again at 500 hPa.
  using namespace g1w;
  const std::string dir = scratch_dir("summary_short");
  Pds p;
  LatLon g{.ni = 65535, .nj = 200, .la1 = 10000, .lo1 = 0, .la2 = 9000, .lo2 = 2000, .di = 1000,
           .dj = 1000};
  Bds d{.packed = {0, 1, 2, 3, 4, 5}, .nbits = 8, .ref = 250.0, .E = 0};
  FileImage f;
  f.add(message({.pds = pds(p), .gds = gds_latlon(g), .bds = bds_simple(d)}));
  const std::string path = dir + "/short.grb";
  f.write(path);
  forget_unit11_index(path);
  GdsInfo gi;
  grib200 kpds{};
  auto r = vt::run([&] { get_gds(path, gi, kpds); });
  EXPECT_EQ(r.status, 1);
  auto lines = r.lines();
  ASSERT_GE(lines.size(), 2u);
  // rfind with position 0 tests for a prefix. The exact status is left open; the next check only
  // rules out 0.
  EXPECT_EQ(lines[lines.size() - 2].rfind(" back from gribget in get_gds:  ", 0), 0u);
  EXPECT_NE(lines[lines.size() - 2], " back from gribget in get_gds:  0");
  EXPECT_EQ(lines.back().rfind(" the 500 hPa temperature record of the GRIB file cannot be read, "
                               "status ", 0),
            0u)
      << lines.back();
}

TEST(GridSummary, FixedCapacityStillFillsTheDescription) {
  const std::string dir = scratch_dir("capacity");
  const std::string t = grib_with(11, dir + "/t.grb");
  forget_unit11_index(t);
  grib200 kpds{}, kgds{};
  vt::run([&] {
    ASSERT_EQ(grib_open(11, t), 0);
    // A capacity of 5 is too small for 6 points and gives 98, yet the grid description must be
    // filled, so a caller can learn the size and read again.
    EXPECT_EQ(read_500hpa(11, 11, kpds, kgds, 5), 98);  // the record has 6 points
    EXPECT_EQ(at(kgds, 2), 3);
    EXPECT_EQ(read_500hpa(11, 11, kpds, kgds), 0);
    EXPECT_EQ(read_500hpa(11, 11, kpds, kgds, 0, 5), 98);  // beyond the bound: not unpacked
  });
}

TEST(CheckGrid, GridsThatCannotBeHeldOrWrittenStop) {
  // The last two cases lie on either side of 2147483647, the largest signed 4-byte length: 3000 x
  // 3000 x 39 x 4 is 1404000000 bytes, 3000 x 4600 x 39 x 4 is 2152800000. For 65535 x 65535 even
  // the point count exceeds 32-bit signed range.
  struct Case {
    int nx, ny, nz;
    bool fits;
  } cases[] = {{349, 277, 39, true}, {1, 1, 1, true},      {0, 277, 39, false},
               {349, -1, 39, false}, {65535, 65535, 39, false}, {3000, 3000, 39, true},
               {3000, 4600, 39, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(fits_one_record(c.nx, c.ny, c.nz), c.fits) << c.nx << "x" << c.ny;
    auto r = vt::run([&] { check_grid(c.nx, c.ny, c.nz); });
    EXPECT_EQ(r.status, c.fits ? 0 : 1);
    if (!c.fits) {
      // The fixed "39 levels" holds because every refused case has nz = 39.
      EXPECT_EQ(r.out, " cannot convert a grid of " + std::to_string(c.nx) + " x " +
                           std::to_string(c.ny) + " points on 39 levels\n");
    }
  }
}
