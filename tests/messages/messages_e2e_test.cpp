// What a run that cannot go on tells its user, as users meet it: a GRIB file
// cut short inside its last message (the note after " STOP 1" naming the
// file, where that message begins, what it claims and the file's size, all
// taken here from the bytes), a search status with its meaning on the stop
// line, and standard input that ends before a line the program needs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "ecc_grib1.h"
#include "grib1_writer.h"
#include "test_files.h"
#include "tiles.h"

namespace fs = std::filesystem;

namespace {

std::string fresh_dir(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("messages_e2e." + std::to_string(getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d.string();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string note(const std::string& path, size_t offset, size_t claimed, size_t size) {
  return "the GRIB file " + path + " ends inside a message: the last message begins at byte offset " +
         std::to_string(offset) + " and claims " + std::to_string(claimed) +
         " bytes, but the file has " + std::to_string(size) + " bytes";
}

// The messages of a GRIB1 file one after another, by their own lengths.
struct Message {
  size_t offset, length;
  int param, ltype, level;
};
std::vector<Message> messages_of(const std::string& bytes) {
  std::vector<Message> list;
  auto octet = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (size_t at = 0; at + 20 <= bytes.size();) {
    EXPECT_EQ(bytes.substr(at, 4), "GRIB");
    const size_t len = (octet(at + 4) << 16) | (octet(at + 5) << 8) | octet(at + 6);
    list.push_back({at, len, octet(at + 16), octet(at + 17), (octet(at + 18) << 8) | octet(at + 19)});
    at += len;
  }
  return list;
}

struct Program {
  const char* name;
  const char* exe;
  ecc::Grid grid;
  std::vector<ecc::Field> whole;  // the messages the run finds
};

const ecc::Grid kSmall{.nx = 5, .ny = 4, .la1 = 40000, .lo1 = 0, .la2 = 37000, .lo2 = 4000,
                       .di = 1000, .dj = 1000};
const ecc::Grid kGlobal{.nx = 144, .ny = 73, .la1 = 90000, .lo1 = 0, .la2 = -90000, .lo2 = 357500,
                        .di = 2500, .dj = 2500};
const ecc::Field kT500{11, 100, 500, {250.0}, 0};
const ecc::Field kZ500{7, 100, 500, {5500.0}, 0};
const ecc::Field kZ1000{7, 100, 1000, {100.0}, 16};

// The file the run reads holds whole messages and then the first half of one
// more (the 1000 hPa height), or that message alone cut; the run stops on
// what is missing with the standard output of the run on the same file
// without the cut message, and names the cut on standard error.
TEST(CutGribFile, StopOnMissingDataNamesTheCut) {
  if (!ecc::available()) GTEST_SKIP() << "ecCodes tools or GRIB1 sample not installed";
  const std::vector<Program> programs = {
      {"varnek", VARNEK_EXE, kSmall, {kT500}},
      {"sulmet", SULMET_EXE, kSmall, {kT500}},
      {"oprisk", OPRISK_EXE, kGlobal, {kZ500, kT500}},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    const std::string src = fresh_dir(std::string("src_") + p.name);
    ASSERT_EQ(ecc::make(src + "/whole.grb", p.grid, {}, p.whole), "");
    ASSERT_EQ(ecc::make(src + "/tail.grb", p.grid, {}, {kZ1000}), "");
    const std::string whole = e2e::read_file(src + "/whole.grb");
    const std::string tail = e2e::read_file(src + "/tail.grb");
    ASSERT_EQ(messages_of(tail).size(), 1u);
    const std::string half = tail.substr(0, tail.size() / 2);

    const std::string clean_dir = fresh_dir(std::string("clean_") + p.name);
    write_bytes(clean_dir + "/in.grb", whole);
    const e2e::Child clean = e2e::run(p.exe, clean_dir, "in.grb\n.\n");
    EXPECT_EQ(clean.status, 1);
    EXPECT_EQ(clean.err, " STOP 1\n") << "a file that ends cleanly gets no note";

    const std::string cut_dir = fresh_dir(std::string("cut_") + p.name);
    write_bytes(cut_dir + "/in.grb", whole + half);
    const e2e::Child cut = e2e::run(p.exe, cut_dir, "in.grb\n.\n");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, clean.out);
    EXPECT_EQ(cut.err, " STOP 1\n" + note("in.grb", whole.size(), tail.size(), whole.size() + half.size()) + "\n");
    EXPECT_EQ(e2e::files_in(cut_dir), std::vector<std::string>{"in.grb"});
  }

  // The only message of the file cut: no 500 hPa record.
  const std::string src = fresh_dir("src_only");
  ASSERT_EQ(ecc::make(src + "/t500.grb", kSmall, {}, {kT500}), "");
  const std::string t500 = e2e::read_file(src + "/t500.grb");
  const std::string dir = fresh_dir("cut_only");
  write_bytes(dir + "/in.grb", t500.substr(0, 40));
  const e2e::Child c = e2e::run(VARNEK_EXE, dir, "in.grb\n.\n");
  EXPECT_EQ(c.status, 1);
  const auto lines = e2e::lines_of(c.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            " the GRIB file holds no 500 hPa temperature record, status 99 (no record with these keys)");
  EXPECT_EQ(c.err, " STOP 1\n" + note("in.grb", 0, t500.size(), 40) + "\n");
  EXPECT_EQ(e2e::files_in(dir), std::vector<std::string>{"in.grb"});
}

// tandrel reads several files: every tile file cut short is named, in the
// order the run first scanned them, whichever tile the stop is about.
TEST(CutGribFile, TandrelNamesEveryCutTile) {
  if (!tiles::available()) GTEST_SKIP() << "ecCodes (python3-eccodes) not installed";
  const tiles::Made m = tiles::make(fresh_dir("tiles"), {"--tiles", "2x2"});
  ASSERT_EQ(m.error, "");
  std::string expected = " STOP 1\n";
  for (int n : {2, 3}) {
    const std::string bytes = e2e::read_file(m.path(n));
    const auto list = messages_of(bytes);
    // Cut inside the message after the 500 hPa height, so that every tile
    // can still be placed and the run stops on a missing level.
    size_t z500 = 0;
    while (z500 < list.size() && !(list[z500].param == 7 && list[z500].ltype == 100 && list[z500].level == 500))
      ++z500;
    ASSERT_LT(z500 + 1, list.size());
    bool upper_air_lost = false;
    for (size_t k = z500 + 1; k < list.size(); ++k) upper_air_lost = upper_air_lost || list[k].ltype == 100;
    ASSERT_TRUE(upper_air_lost);
    const Message& at = list[z500 + 1];
    const size_t size = at.offset + at.length / 2;
    write_bytes(m.path(n), bytes.substr(0, size));
    expected += note(m.path(n), at.offset, at.length, size) + "\n";
  }
  const std::string out = fresh_dir("tiles_out");
  std::string input;
  for (int n : {1, 2, 3, 4}) input += m.path(n) + "\n";
  const e2e::Child c = e2e::run(TANDREL_EXE, out, input + "9999\n" + out + "\n");
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, expected);
  EXPECT_TRUE(e2e::files_in(out).empty());
}

// A record that is there but whose field cannot be unpacked (simple packing
// with the extra-flags bit, which the unpacker does not handle).
TEST(StatusWords, UnreadableRecordSaysWhy) {
  using namespace g1w;
  Pds p;
  LatLon g{.ni = 3, .nj = 2, .la1 = 10000, .lo1 = 0, .la2 = 9000, .lo2 = 2000, .di = 1000, .dj = 1000};
  Bds d{.packed = {0, 1, 2, 3, 4, 5}, .nbits = 8, .ref = 250.0, .E = 0, .flags = 0x10};
  const std::string dir = fresh_dir("unreadable");
  write_file(dir + "/in.grb", message({.pds = pds(p), .gds = gds_latlon(g), .bds = bds_simple(d)}));
  const e2e::Child c = e2e::run(VARNEK_EXE, dir, "in.grb\n.\n");
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, " STOP 1\n");
  const auto lines = e2e::lines_of(c.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], " back from gribget in get_gds:  11");
  EXPECT_EQ(lines.back(),
            " the 500 hPa temperature record of the GRIB file cannot be read, status 11 (packing not "
            "handled, or no grid point)");
  EXPECT_EQ(e2e::files_in(dir), std::vector<std::string>{"in.grb"});
}

// Standard input that ends before a line the program reads: the failure
// names that line.
TEST(EarlyEndOfInput, NamesTheLineExpected) {
  const std::string stdin_end = "I/O failure on 'standard input': end of file where ";
  const struct {
    const char* exe;
    std::string input, line;
  } cases[] = {
      {VARNEK_EXE, "", "the GRIB file line"},
      {VARNEK_EXE, "in.grb\n", "the output directory line"},
      {SULMET_EXE, "", "the GRIB file line"},
      {SULMET_EXE, "in.grb\n", "the output directory line"},
      {OPRISK_EXE, "", "the GRIB file line"},
      {OPRISK_EXE, "in.grb\n", "the output directory line"},
      {TANDREL_EXE, "", "a tile file line or the end line 9999"},
      {TANDREL_EXE, "tile01\n", "a tile file line or the end line 9999"},
      {TANDREL_EXE, "tile01\n9999\n", "the output directory line"},
      {QUESSAR_EXE, "", "the global field file line"},
      {QUESSAR_EXE, "glb/f024\n", "the gdsinfo directory line"},
  };
  const std::string dir = fresh_dir("stdin");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " <<< '" + c.input + "'");
    const e2e::Child r = e2e::run(c.exe, dir, c.input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, stdin_end + c.line + " was expected\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(e2e::files_in(dir).empty());
  }
}

}  // namespace
