// Index files: the header with "GB1IX1" and its three ten-column integers,
// and the records that follow.
#include <cstdio>

#include "index_fixture.h"

namespace {

using namespace index_test;

// Cuts as well as pads: a header line comes out at exactly 81 characters, so two of them fill 162
// bytes, the number the good header gives in its first field.
std::string line(std::string text) {
  text.resize(81, ' ');
  return text;
}

std::string first_line(const char* magic = "GB1IX1") {
  // Seven characters of tag and 34 of these blanks put the magic in columns 42 to 47; line() then
  // fills the rest.
  std::string l(41, ' ');
  return line("!GFHDR!" + l.substr(7) + magic + " 1 1 ");
}

// Second line: 8 ignored columns, then three I10 fields as given.
std::string second_line(const std::string& fields) { return line("IX1FORM:" + fields); }

// Right-justifies v in ten columns. A value wider than that would push the later fields out of
// their places.
std::string i10(long v) {
  char b[16];
  std::snprintf(b, sizeof b, "%10ld", v);
  return b;
}

struct LoadCase {
  const char* what;
  std::string header;
  size_t records_present;  // records of 20 bytes written after the header
  int32_t nskip, mbuf;
  int32_t iret, lrec, nrec;
  int first_record;  // number (from 1) of the record expected first in the buffer; 0: none
};

TEST(Ixload, Table) {
  const std::string good = first_line() + second_line(i10(162) + i10(20) + i10(5));
  // The expected nrec is the header's count less the skip, even below zero: 5 - 7 gives -2 with
  // status 0. A file that holds only 3 of its 5 records still reports 5, with status 2.
  const std::vector<LoadCase> cases = {
      {"good header", good, 5, 0, 1000, 0, 20, 5, 1},
      {"skip two", good, 5, 2, 1000, 0, 20, 3, 3},
      {"buffer for two and a half", good, 5, 0, 50, 1, 20, 2, 1},
      {"records missing from the file", good, 3, 0, 1000, 2, 20, 5, 1},
      {"skip beyond the count", good, 5, 7, 1000, 0, 20, -2, 0},
      {"blanks inside the fields", first_line() + second_line("  1 6  2  " + std::string("     2   0") + i10(5)),
       5, 0, 1000, 0, 20, 5, 1},
      {"digits up to every field's edge, and around the fields",
       first_line() + line("99999999" "0000000162" "0000000020" "0000000005" "99999"), 5, 0, 1000, 0, 20, 5, 1},
      {"blank fields read 0", first_line() + second_line(std::string(30, ' ')), 5, 0, 1000, 0, 0, 0, 0},
      {"wrong magic", first_line("GB1IX2") + second_line(i10(162) + i10(20) + i10(5)), 5, 0, 1000, 3, 0, 0, 0},
      {"letters in a field", first_line() + second_line(i10(162) + "      2O  " + i10(5)), 5, 0, 1000, 3, 0, 0, 0},
      {"short header", good.substr(0, 161), 0, 0, 1000, 3, 0, 0, 0},
  };
  int32_t lu = 600;
  for (const auto& c : cases) {
    g1w::bytes file(c.header.begin(), c.header.end());
    // Record n is 20 bytes of the value n, so the bytes at the front of the buffer tell which
    // record was loaded there.
    for (size_t n = 1; n <= c.records_present; ++n) file.insert(file.end(), 20, static_cast<uint8_t>(n));
    std::string path = g1w::scratch_path("index.ix");
    g1w::write_file(path, file);
    int32_t iret = 0;
    bfopenr(++lu, path, iret);
    std::vector<uint8_t> buf(1000, 0xCC);
    int32_t lrec = -9, nrec = -9, status = -9;
    ixload(lu, c.nskip, c.mbuf, buf, lrec, nrec, status);
    bfclose(lu, iret);
    EXPECT_EQ(status, c.iret) << c.what;
    EXPECT_EQ(lrec, c.lrec) << c.what;
    EXPECT_EQ(nrec, c.nrec) << c.what;
    // Bytes 0 and 19 are the two ends of one 20-byte record.
    if (c.first_record > 0) {
      EXPECT_EQ(buf[0], c.first_record) << c.what;
      EXPECT_EQ(buf[19], c.first_record) << c.what;
    }
    // A limit of 50 bytes holds two whole records, bytes 0 to 39, so byte 40 is the first that
    // must keep its fill.
    if (c.iret == 1) {
      EXPECT_EQ(buf[40], 0xCC) << c.what << ": nothing read past the whole records that fit";
    }
    // A refused header must leave the buffer as it was.
    if (c.iret == 3) {
      EXPECT_EQ(buf[0], 0xCC) << c.what;
    }
  }
}

TEST(Ixload, UnitNotOpen) {
  std::vector<uint8_t> buf(100);
  // The -9 start values show that the call itself sets both counts to 0.
  int32_t lrec = -9, nrec = -9, status = -9;
  ixload(690, 0, 100, buf, lrec, nrec, status);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(lrec, 0);
  EXPECT_EQ(nrec, 0);
}

}  // namespace
