// Finding messages: the windows of the scan, false starts, and the end of an
// index at the first gap too wide.
#include "index_fixture.h"

namespace {

using namespace index_test;

struct WindowCase {
  const char* what;
  std::vector<size_t> gaps;  // filler before each message
  size_t found;              // messages indexed
};

// scan_file searches 32000 bytes for the first message and 4000 after each one, and the first 8
// bytes of a message must lie inside the window. So 3992 + 8 = 4000 is bridged and 3993 is not;
// 31992 + 8 = 32000 is found and 31993 is not.
TEST(Ixscan, Windows) {
  const bytes m = small_message();
  const std::vector<WindowCase> cases = {
      {"back to back", {0, 0, 0}, 3},
      {"gap of 3992 bridged", {0, 3992, 0}, 3},
      {"gap of 3993 ends the index", {0, 3993, 0}, 1},
      {"first message at 31992", {31992, 0}, 2},
      {"first message at 31993", {31993, 0}, 0},
      {"empty file", {}, 0},
  };
  int32_t lu = 400;
  for (const auto& c : cases) {
    g1w::FileImage f;
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (size_t g : c.gaps) {
      f.gap(g, 'x');
      size_t at = f.add(m);
      // The messages found are always the leading ones: after a gap too wide, even a message
      // standing right behind the next is not reached.
      if (expected.size() < c.found) expected.emplace_back(static_cast<int32_t>(at), static_cast<int32_t>(m.size()));
    }
    std::string path = g1w::scratch_path("window");
    f.write(path);
    Scan s = scan_file(path, ++lu);
    EXPECT_EQ(s.iret, 0) << c.what;
    EXPECT_EQ(s.nrec, static_cast<int32_t>(c.found)) << c.what;
    EXPECT_EQ(s.places(), expected) << c.what;
  }
}

// The scan must go on from the end of the message it found and not from the next byte, or the
// inner message would be listed with parameter 33.
TEST(Ixscan, GribInsideDataIsNotAMessage) {
  // A complete message hidden in the packed values of another.
  const bytes inner = small_message(33);
  g1w::Pds p;
  g1w::Bds d;
  d.nbits = 8;
  d.packed.assign(inner.begin(), inner.end());
  const bytes outer = g1w::message({.pds = g1w::pds(p), .bds = g1w::bds_simple(d)});
  const bytes next = small_message(7);
  g1w::FileImage f;
  f.add(outer);
  size_t at = f.add(next);
  std::string path = g1w::scratch_path("inside");
  f.write(path);
  Scan s = scan_file(path, 420);
  EXPECT_EQ(s.places(), (std::vector<std::pair<int32_t, int32_t>>{
                            {0, static_cast<int32_t>(outer.size())},
                            {static_cast<int32_t>(at), static_cast<int32_t>(next.size())}}));
  EXPECT_EQ(s.record(2).byte(26 + 8), 7) << "the parameter of the second message";
}

TEST(Gribseek, FalseStartsAreSkipped) {
  const bytes m = small_message();
  struct Case {
    const char* what;
    bytes before;
  };
  // A length of 0x7FFFFF bytes, far beyond this small file.
  bytes past_end = {'G', 'R', 'I', 'B', 0x7F, 0xFF, 0xFF, 1};
  // The length of 20 leads to "7776", so only the closing text is wrong.
  bytes not_7777 = {'G', 'R', 'I', 'B', 0, 0, 20, 1, 0, 0, 0, 0, 0, 0, 0, 0, '7', '7', '7', '6', 0, 0};
  bytes edition3 = m;
  // Octet 8 is the edition; everything else in this message stays valid, so the edition alone must
  // refuse it.
  edition3[7] = 3;
  bytes tiny = {'G', 'R', 'I', 'B', 0, 0, 0, 1};
  const std::vector<Case> cases = {
      {"length past the end of the file", past_end},
      {"length not pointing at 7777", not_7777},
      {"edition other than 1 or 2", edition3},
      {"length 0", tiny},
      {"GRIB text then the message at once", {'G', 'R', 'I', 'B'}},
  };
  int32_t lu = 430;
  for (const auto& c : cases) {
    g1w::FileImage f;
    f.add(c.before);
    // The real message follows the false start directly. In the last case it begins 4 bytes after
    // the false "GRIB", within the 8 bytes that were read as its head, so the search may not jump
    // over that head.
    size_t at = f.add(m);
    std::string path = g1w::scratch_path("false");
    f.write(path);
    int32_t iret = 0, lskip = -5, lgrib = -5;
    bfopenr(++lu, path, iret);
    gribseek(lu, 0, 32000, lskip, lgrib);
    EXPECT_EQ(lskip, static_cast<int32_t>(at)) << c.what;
    EXPECT_EQ(lgrib, static_cast<int32_t>(m.size())) << c.what;
    bfclose(lu, iret);
  }
}

// A search that finds nothing sets lgrib to 0 and leaves lskip alone, which the start value -5
// shows. The message is at 300, so a window from 0 must reach 308 to take in its first 8 bytes.
TEST(Gribseek, WindowEdges) {
  const bytes m = small_message();
  g1w::FileImage f;
  f.gap(300, 'x');
  f.add(m);
  std::string path = g1w::scratch_path("edges");
  f.write(path);
  int32_t iret = 0;
  // One open unit serves every case: each call gets its own start, so the cases do not depend on
  // their order.
  bfopenr(440, path, iret);
  struct Case {
    const char* what;
    int32_t start, window, lskip, lgrib;
  };
  const std::vector<Case> cases = {
      {"window shorter than 8 leaves the offset", 300, 7, -5, 0},
      {"first 8 bytes just inside", 0, 308, 300, static_cast<int32_t>(m.size())},
      {"one byte short", 0, 307, -5, 0},
      {"start inside the message's head", 301, 4000, -5, 0},
      {"negative start", -1, 4000, -5, 0},
      {"start past the end", 100000, 4000, -5, 0},
  };
  for (const auto& c : cases) {
    int32_t lskip = -5, lgrib = -5;
    gribseek(440, c.start, c.window, lskip, lgrib);
    EXPECT_EQ(lskip, c.lskip) << c.what;
    EXPECT_EQ(lgrib, c.lgrib) << c.what;
  }
  bfclose(440, iret);
}

// The blocks of the scan overlap by 7 bytes: a message is found wherever it
// begins, also across a block boundary, exactly when its first 8 bytes lie
// inside the window.
TEST(Gribseek, EveryStartOffsetAndWindowEnd) {
  const bytes m = small_message();
  int32_t lu = 445;
  // Moving the message one byte at a time puts its head at each position relative to the block
  // boundaries in this range.
  for (int32_t at = 0; at <= 400; ++at) {
    g1w::FileImage f;
    f.gap(static_cast<size_t>(at), 'x');
    f.add(m);
    std::string path = g1w::scratch_path("offsets");
    f.write(path);
    int32_t iret = 0;
    bfopenr(lu, path, iret);
    ASSERT_EQ(iret, 0);
    struct Case {
      int32_t start, window;
      bool found;
    };
    // Starting halfway shows that the window counts from the start and not from the beginning of
    // the file. For a message at 101 the start is 50, and a window of 59 ends at 109, just after
    // its first 8 bytes; 58 is one short.
    const int32_t from = at / 2;
    for (const Case& c : {Case{0, 32000, true}, Case{0, at + 8, true}, Case{0, at + 7, false},
                          Case{from, at - from + 8, true}, Case{from, at - from + 7, false}}) {
      int32_t lskip = -5, lgrib = -5;
      gribseek(lu, c.start, c.window, lskip, lgrib);
      EXPECT_EQ(lgrib, c.found ? static_cast<int32_t>(m.size()) : 0)
          << "message at " << at << ", start " << c.start << ", window " << c.window;
      EXPECT_EQ(lskip, c.found ? at : -5) << "message at " << at << ", window " << c.window;
    }
    bfclose(lu, iret);
  }
}

// An edition 2 message whose length octets (13-16) lie beyond the block in
// which its "GRIB" was seen: the length is read from the file itself.
TEST(Gribseek, EditionTwoLengthBeyondTheBlock) {
  // Edition 2 has a 16-octet head with the length in its last 8 octets. Filler up to 36 and the
  // closing 7777 make the 40 bytes that the length states.
  bytes m2 = {'G', 'R', 'I', 'B', 0, 0, 0, 2};
  g1w::put_u(m2, 40, 8);
  m2.resize(36, 0);
  m2.insert(m2.end(), {'7', '7', '7', '7'});
  for (size_t before : {size_t{0}, size_t{120}, size_t{121 + 119}}) {
    g1w::FileImage f;
    f.gap(before, 'x');
    f.add(m2);
    std::string path = g1w::scratch_path("ed2");
    f.write(path);
    int32_t iret = 0, lskip = -5, lgrib = -5;
    bfopenr(441, path, iret);
    gribseek(441, 0, 32000, lskip, lgrib);
    EXPECT_EQ(lskip, static_cast<int32_t>(before));
    EXPECT_EQ(lgrib, 40);
    bfclose(441, iret);
  }
}

TEST(Ixscan, SkipsAndAFullBuffer) {
  g1w::FileImage f;
  std::vector<size_t> at;
  // Parameter k marks the k-th message, and at[k - 1] keeps its offset.
  for (int k = 1; k <= 5; ++k) at.push_back(f.add(small_message(k)));
  std::string path = g1w::scratch_path("five");
  f.write(path);

  Scan s = scan_file(path, 450, 2);
  EXPECT_EQ(s.iret, 0);
  ASSERT_EQ(s.nrec, 3);
  // With two skipped, record 1 describes the third message.
  EXPECT_EQ(s.record(1).word(1), static_cast<int32_t>(at[2]));

  // 335 bytes are one short of three records of 112, so two are stored and status 1 tells that the
  // buffer was full.
  s = scan_file(path, 451, 0, 112 * 2 + 111);
  EXPECT_EQ(s.iret, 1) << "more messages follow";
  EXPECT_EQ(s.nrec, 2);
  EXPECT_EQ(s.lrec, 112);

  s = scan_file(path, 455, 0, 300);
  EXPECT_EQ(s.lrec, 320) << "a buffer below 320 bytes keeps the longest record length";
  EXPECT_EQ(s.nrec, 0);
  EXPECT_EQ(s.iret, 1);

  // 320 bytes are just enough to build the first record at its longest. Its length then becomes
  // 112, which leaves room for a second record but not for a third.
  s = scan_file(path, 452, 0, 320);
  EXPECT_EQ(s.lrec, 112);
  EXPECT_EQ(s.nrec, 2);
  EXPECT_EQ(s.iret, 1);

  // The record length comes from the first message even when that message is skipped.
  s = scan_file(path, 453, 9);
  EXPECT_EQ(s.nrec, 0) << "skipped past the last message";
  EXPECT_EQ(s.iret, 0);
  EXPECT_EQ(s.lrec, 112);

  Scan none;
  none.buf.assign(1000, 0);
  // Unlike ixload, which gives status 3 for a unit that is not open, the scan gives status 0 and
  // no records.
  ixscan(454, 32000, 4000, 0, 1000, none.buf, none.lrec, none.nrec, none.iret);
  EXPECT_EQ(none.nrec, 0) << "unit not open";
  EXPECT_EQ(none.iret, 0);
}

}  // namespace
