// Index records: their lengths and layout for the section lengths that
// matter, the record length fixed by the file's first message, and the zero
// record of a message whose sections cannot be read inside it or that is not
// of edition 1; the editions a scan finds.
#include "index_fixture.h"

namespace {

using namespace index_test;

// Octets from 29 on hold their own number, so a test can tell from a byte in the record which PDS
// octet was copied there.
bytes pds_of(int len, int param = 11) {
  g1w::Pds p;
  p.param = param;
  p.length = len;
  for (int k = 29; k <= len; ++k) p.extra.push_back(static_cast<uint8_t>(k));
  return g1w::pds(p);
}

// Octets from 4 on hold their own number; the first three are left for the section length. len
// must be at least 6, because octet 6 is written below whatever the length.
bytes raw_gds(int len) {
  bytes g(static_cast<size_t>(len));
  for (int k = 4; k <= len; ++k) g[static_cast<size_t>(k - 1)] = static_cast<uint8_t>(k);
  g[5] = 0;  // data representation type
  return g1w::section(g);
}

// Six 8-bit values, enough for the 11 octets of BDS header that a record copies to be followed by
// real data.
bytes bds6() {
  g1w::Bds d;
  d.packed = {1, 2, 3, 4, 5, 6};
  d.nbits = 8;
  d.ref = 1.0;
  return g1w::bds_simple(d);
}

// Builds the record of the message at offset 16 of a file with lrec 320.
struct Built {
  // The length the record takes, as ixrec reports it: held to lrec when the sections would need
  // more.
  int32_t lrecact = 0;
  std::vector<uint8_t> rec;
  // The view points into rec, so it must not be used after this Built is gone or its rec has
  // changed.
  Record r() const { return {rec.data()}; }
};

// The 16 bytes of filler make the message's file offset differ from 0, so a stored offset can be
// told from an unset word. The record is written as number 2 of a two-record buffer, which also
// checks that ixrec places it by number; the first slot is then dropped and rec begins at byte 1
// of the record.
Built build(const bytes& msg, int32_t lu, int32_t lrec = 320) {
  g1w::FileImage f;
  f.gap(16, 'x');
  f.add(msg);
  std::string path = g1w::scratch_path("record");
  f.write(path);
  Built b;
  // The fill is not zero, so the zero() checks prove that ixrec cleared the bytes itself.
  b.rec.assign(static_cast<size_t>(lrec) * 2, 0xCC);
  int32_t iret = 0;
  bfopenr(lu, path, iret);
  EXPECT_EQ(iret, 0);
  ixrec(lu, 16, static_cast<int32_t>(msg.size()), lrec, 2, b.lrecact, b.rec);
  bfclose(lu, iret);
  b.rec.erase(b.rec.begin(), b.rec.begin() + lrec);  // record 2
  return b;
}

struct LengthCase {
  const char* what;
  int pds_len;
  int gds_len;  // 0: no GDS
  int32_t length;
};

// The base record is 25 bytes of header, 28 of PDS, 42 of GDS, 6 of BMS and 11 of BDS: 112. PDS
// octets 29 to 40 end at byte 184, so a PDS of 29 gives 173, and one of 40 or more gives 184. GDS
// octets from 43 on follow: a GDS of 100 gives 184 + 58 = 242. A GDS of 200 would need 342 and is
// held to 320.
TEST(Ixrec, RecordLengths) {
  const std::vector<LengthCase> cases = {
      {"PDS 28, GDS 32", 28, 32, 112},
      {"PDS 28, Lambert GDS 42", 28, 42, 112},
      {"PDS 28, no GDS", 28, 0, 112},
      {"PDS 29", 29, 32, 29 + 144},
      {"PDS 35", 35, 0, 35 + 144},
      {"PDS 40", 40, 32, 184},
      {"PDS 50", 50, 32, 184},
      {"PDS 120", 120, 0, 184},
      {"GDS 43", 28, 43, 185},
      {"GDS 178", 28, 178, 320},
      {"GDS 200", 28, 200, 320},
      {"PDS 40, GDS 100", 40, 100, 242},
  };
  int32_t lu = 500;
  for (const auto& c : cases) {
    g1w::Msg m{.pds = pds_of(c.pds_len), .bds = bds6()};
    // 42 octets is the longest GDS that fits the base record, so this case uses a real Lambert
    // section and not numbered filler.
    if (c.gds_len == 42) {
      m.gds = g1w::gds_lambert({.nx = 3, .ny = 2, .lov = -95000, .dx = 40000, .dy = 40000, .latin1 = 25000,
                                .latin2 = 25000});
    } else if (c.gds_len > 0) {
      m.gds = raw_gds(c.gds_len);
    }
    Built b = build(g1w::message(m), ++lu);
    EXPECT_EQ(b.lrecact, c.length) << c.what;
    EXPECT_TRUE(b.r().zero(c.length + 1, 320)) << c.what << ": nothing beyond the record";
  }
}

TEST(Ixrec, LayoutWithEverySection) {
  bytes pds = pds_of(50, 61);
  bytes gds = raw_gds(60);
  bytes bmap = g1w::bms({true, false, true, true, false, true});
  bytes bds = bds6();
  bytes msg = g1w::message({.pds = pds, .gds = gds, .bms = bmap, .bds = bds});
  Built b = build(msg, 520);
  Record r = b.r();
  // 184 bytes up to the end of the PDS extension, then GDS octets 43 to 60: 184 + 18 = 202.
  ASSERT_EQ(b.lrecact, 202);
  // Word 1 is the message's offset in the file. The section offsets after it count from the start
  // of the message, whose first 8 octets come before the PDS.
  EXPECT_EQ(r.word(1), 16);
  EXPECT_EQ(r.word(5), 8);
  EXPECT_EQ(r.word(9), 8 + 50);
  EXPECT_EQ(r.word(13), 8 + 50 + 60);
  EXPECT_EQ(r.word(17), 8 + 50 + 60 + static_cast<int32_t>(bmap.size()));
  EXPECT_EQ(r.word(21), static_cast<int32_t>(msg.size()));
  EXPECT_EQ(r.byte(25), 1);
  // Compared with the message and not with pds, because message() sets the flags in PDS octet 8
  // from the sections present: 0x80 for the GDS and 0x40 for the BMS.
  for (int k = 1; k <= 28; ++k) EXPECT_EQ(r.byte(25 + k), msg[7 + k]) << "PDS octet " << k;
  EXPECT_EQ(r.byte(25 + 8), 0xC0) << "GDS and BMS flags";
  for (int k = 1; k <= 42; ++k) EXPECT_EQ(r.byte(53 + k), gds[k - 1]) << "GDS octet " << k;
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(r.byte(95 + k), bmap[k - 1]) << "BMS octet " << k;
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(r.byte(101 + k), bds[k - 1]) << "BDS octet " << k;
  // The PDS extension is not stored in order: octets 41 on begin at byte 113, before octets 29 to
  // 40 at byte 173. With 50 octets, only 113 to 122 are used, and the rest up to 172 must be zero.
  for (int k = 41; k <= 50; ++k) EXPECT_EQ(r.byte(113 + k - 41), k) << "PDS octet " << k;
  EXPECT_TRUE(r.zero(123, 172));
  for (int k = 29; k <= 40; ++k) EXPECT_EQ(r.byte(173 + k - 29), k) << "PDS octet " << k;
  for (int k = 43; k <= 60; ++k) EXPECT_EQ(r.byte(185 + k - 43), k) << "GDS octet " << k;
  EXPECT_TRUE(r.zero(203, 320));
}

TEST(Ixrec, AbsentSectionsAreZero) {
  Built b = build(g1w::message({.pds = pds_of(28), .bds = bds6()}), 521);
  Record r = b.r();
  EXPECT_EQ(b.lrecact, 112);
  EXPECT_TRUE(r.zero(9, 16)) << "no GDS or BMS offsets";
  EXPECT_TRUE(r.zero(54, 101)) << "no GDS or BMS octets";
  // Without GDS and BMS the BDS follows the PDS at once: 8 + 28 = 36.
  EXPECT_EQ(r.word(17), 36);

  Built p29 = build(g1w::message({.pds = pds_of(29), .bds = bds6()}), 522);
  EXPECT_EQ(p29.lrecact, 173);
  EXPECT_TRUE(p29.r().zero(113, 172)) << "PDS 29 to 40 octets: no octets 41 on";
  EXPECT_EQ(p29.r().byte(173), 29);
}

// With lrec 112 the extension of a 50-octet PDS is dropped, and the bytes that remain are the same
// as in the full record of 184.
TEST(Ixrec, RecordLengthCutsAndPads) {
  bytes msg = g1w::message({.pds = pds_of(50), .gds = raw_gds(32), .bds = bds6()});
  Built cut = build(msg, 523, 112);
  EXPECT_EQ(cut.lrecact, 112);
  Built full = build(msg, 524, 320);
  EXPECT_EQ(full.lrecact, 184);
  EXPECT_TRUE(std::equal(cut.rec.begin(), cut.rec.begin() + 112, full.rec.begin()));
}

// The first message fixes the record length; later records are cut or
// padded to it.
TEST(Ixscan, RecordLengthFixedByFirstMessage) {
  // The parameters 1 and 2 name the messages in the checks below.
  const bytes short_rec = g1w::message({.pds = pds_of(28, 1), .gds = raw_gds(32), .bds = bds6()});
  const bytes long_rec = g1w::message({.pds = pds_of(50, 2), .gds = raw_gds(32), .bds = bds6()});
  {
    g1w::FileImage f;
    f.add(short_rec);
    f.add(long_rec);
    std::string path = g1w::scratch_path("fixed1");
    f.write(path);
    Scan s = scan_file(path, 530);
    EXPECT_EQ(s.lrec, 112);
    ASSERT_EQ(s.nrec, 2);
    // PDS octet 1 is byte 26 of the record, so octet 9, the parameter, is byte 26 + 8.
    EXPECT_EQ(s.record(2).byte(26 + 8), 2);
    EXPECT_EQ(s.buf[320], 0xCC) << "nothing stored past the first record's 320-byte trial";
    // Skipping the first message does not change the record length.
    s = scan_file(path, 531, 1);
    EXPECT_EQ(s.lrec, 112);
    EXPECT_EQ(s.nrec, 1);
    EXPECT_EQ(s.record(1).byte(26 + 8), 2);
  }
  {
    g1w::FileImage f;
    f.add(long_rec);
    f.add(short_rec);
    std::string path = g1w::scratch_path("fixed2");
    f.write(path);
    Scan s = scan_file(path, 532);
    // Now the 50-octet PDS comes first and fixes 184; the second message would need only 112.
    EXPECT_EQ(s.lrec, 184);
    ASSERT_EQ(s.nrec, 2);
    EXPECT_TRUE(s.record(2).zero(113, 184)) << "the shorter record is padded with zeros";
    EXPECT_EQ(s.record(2).byte(26 + 8), 1);
  }
}

// Sections that run past the end of their message or of the file: the
// record is counted but holds zeros, and the scan goes on.
TEST(Ixscan, UnreadableSectionsGiveZeroRecords) {
  struct Case {
    const char* what;
    bytes broken;
    bool last;  // the broken message ends the file
  };
  // The PDS starts at offset 8 of the message and the next section at 8 + 28, and each begins with
  // its length in three octets. Only that length is changed, so the message is still found by its
  // own total length and its closing 7777.
  bytes pds_long = g1w::message({.pds = pds_of(28), .gds = raw_gds(32), .bds = bds6()});
  g1w::set_u(pds_long, 8, 200, 3);  // PDS length points into what follows
  bytes gds_huge = g1w::message({.pds = pds_of(28), .gds = raw_gds(32), .bds = bds6()});
  g1w::set_u(gds_huge, 8 + 28, 60000, 3);  // GDS length past the end of the file
  bytes bms_long = g1w::message({.pds = pds_of(28), .bms = g1w::bms({true, true}), .bds = bds6()});
  g1w::set_u(bms_long, 8 + 28, 100, 3);
  // The length of 20 and the closing 7777 are right, so the scan accepts it, but only 8 octets lie
  // between them, too few for a PDS.
  bytes tiny = {'G', 'R', 'I', 'B', 0, 0, 20, 1, 0, 0, 0, 0, 0, 0, 0, 0, '7', '7', '7', '7'};
  const std::vector<Case> cases = {
      {"message of 20 bytes at the end of the file", tiny, true},
      {"PDS length beyond the message", pds_long, false},
      {"GDS length beyond the file", gds_huge, true},
      {"BMS length beyond the message", bms_long, false},
  };
  int32_t lu = 540;
  for (const auto& c : cases) {
    // Whole messages with parameter 9 stand around the broken one, to show that it disturbs
    // neither neighbour. The first also fixes the record length at 112.
    const bytes good = small_message(9);
    g1w::FileImage f;
    f.add(good);
    f.add(c.broken);
    size_t after = 0;
    if (!c.last) after = f.add(good);
    std::string path = g1w::scratch_path("broken");
    f.write(path);
    Scan s = scan_file(path, ++lu);
    ASSERT_EQ(s.nrec, c.last ? 2 : 3) << c.what;
    EXPECT_EQ(s.lrec, 112);
    EXPECT_EQ(s.record(1).word(21), static_cast<int32_t>(good.size())) << c.what;
    EXPECT_EQ(s.record(1).byte(26 + 8), 9) << c.what << ": the message before is indexed";
    EXPECT_TRUE(s.record(2).zero(1, 112)) << c.what;
    if (!c.last) {
      EXPECT_EQ(s.record(3).word(1), static_cast<int32_t>(after)) << c.what;
      EXPECT_EQ(s.record(3).byte(26 + 8), 9) << c.what;
    }
  }
}

// An edition 2 message is found by the scan (which goes on after it) but is
// not read with the edition 1 layout: its record is all zeros.
TEST(Ixscan, EditionTwoMessagesGetZeroRecords) {
  const bytes ed2 = g1w::message_edition2(200);
  Built alone = build(ed2, 545);
  // A record left at zero reports the base length of 112 and clears the slot to its full 320
  // bytes.
  EXPECT_EQ(alone.lrecact, 112);
  EXPECT_TRUE(alone.r().zero(1, 320));

  // The 50-octet PDS would need 184 bytes, but the first message in the file has already fixed
  // 112.
  const bytes one = small_message(9), two = small_message(52, 50);
  g1w::FileImage f;
  f.add(one);
  f.add(ed2);
  const size_t at3 = f.add(two);
  std::string path = g1w::scratch_path("editions");
  f.write(path);
  Scan s = scan_file(path, 546);
  ASSERT_EQ(s.nrec, 3);
  EXPECT_EQ(s.lrec, 112);
  EXPECT_EQ(s.record(1).byte(26 + 8), 9);
  EXPECT_TRUE(s.record(2).zero(1, 112));
  EXPECT_EQ(s.record(3).word(1), static_cast<int32_t>(at3));
  EXPECT_EQ(s.record(3).byte(25), 1);
  EXPECT_EQ(s.record(3).byte(26 + 8), 52);

  // First in the file, it fixes the record length as a zero record does.
  g1w::FileImage g;
  g.add(ed2);
  g.add(two);
  path = g1w::scratch_path("editions2");
  g.write(path);
  s = scan_file(path, 547);
  ASSERT_EQ(s.nrec, 2);
  EXPECT_EQ(s.lrec, 112);
  EXPECT_TRUE(s.record(1).zero(1, 112));
  // The messages are back to back, so the second one's offset is the first one's size.
  EXPECT_EQ(s.record(2).word(1), static_cast<int32_t>(ed2.size()));
  EXPECT_EQ(s.record(2).byte(26 + 8), 52);
}

TEST(CountEditions, MessagesTheScanFindsByEdition) {
  struct Case {
    const char* what;
    std::vector<bytes> messages;
    size_t gap;  // between messages
    int32_t ned1, ned2;
  };
  // In the last case the second message begins 3993 bytes after the end of the first, one byte too
  // far for the scan to bridge, so only one is counted.
  const bytes one = small_message(9), two = g1w::message_edition2(40);
  const std::vector<Case> cases = {
      {"no message", {}, 0, 0, 0},
      {"edition 1 only", {one, one}, 0, 2, 0},
      {"edition 2 only", {two, two, two}, 100, 0, 3},
      {"mixed", {two, one, two, one}, 0, 2, 2},
      {"beyond the next window", {two, two}, 3993, 0, 1},
  };
  int32_t lu = 550;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g1w::FileImage f;
    for (const bytes& m : c.messages) {
      f.add(m);
      // The filler also follows the last message, and must not add to the counts.
      f.gap(c.gap, 'x');
    }
    std::string path = g1w::scratch_path("count");
    f.write(path);
    // Starting at -1 shows that both counts are set, also when no message is found.
    int32_t iret = 0, ned1 = -1, ned2 = -1;
    bfopenr(++lu, path, iret);
    ASSERT_EQ(iret, 0);
    count_editions(lu, ned1, ned2);
    bfclose(lu, iret);
    EXPECT_EQ(ned1, c.ned1);
    EXPECT_EQ(ned2, c.ned2);
  }
}

}  // namespace
