// gribunpk's driver and section steps: locating the sections, KPDS and kgds
// layouts, the 50-octet PDS handed to the second-order restore, and which
// arrays each status leaves as the caller had them.
#include <functional>
#include <string>
#include <tuple>

#include "unpack_fixture.h"

namespace {

using namespace unpk_test;
using g1w::set_u;

// ---- locating the message ---------------------------------------------------

TEST(Unpk1, GribFoundUpToByte104AndNotBeyond) {
  const bytes m = build({.gds = latlon(3, 2), .values = 6});
  // A lead of 104 octets is the last start the search accepts, so these values take both ends of
  // its range and two points between. The tail of the string differs in length each time, because
  // the message itself is never padded.
  for (size_t lead : {0u, 1u, 57u, 104u}) {
    bytes shifted(lead, 'x');
    shifted.insert(shifted.end(), m.begin(), m.end());
    Unpacked u = unpack(shifted);
    EXPECT_EQ(u.iret, 0) << lead;
    // Entry 9 holds the start of the message in bits, not octets: a lead of 57 gives 456 and a
    // lead of 104 gives 832.
    EXPECT_EQ(at(u.ksec, 9), static_cast<int32_t>(8 * lead));
    EXPECT_EQ(u.npoints(), 6);
    // The ramp stores i at point i, so the last of the six points reads 5 only if every section
    // was found relative to the shifted start.
    EXPECT_EQ(u.fld[5], 5.0f);
  }
  // One octet past the last accepted start. The message behind it is intact, so status 1 here
  // comes from the search range and not from damaged data.
  bytes late(105, 'x');
  late.insert(late.end(), m.begin(), m.end());
  Unpacked u = unpack(late);
  EXPECT_EQ(u.iret, 1);
  EXPECT_TRUE(u.kpds_untouched());
  EXPECT_TRUE(u.kgds_untouched());
  EXPECT_TRUE(u.lb_untouched());
  EXPECT_TRUE(u.fld_untouched());
}

TEST(Unpk1, NoGribInShortOrEmptyStrings) {
  // The three strings cover no data at all, an end of data inside the marker, and four letters
  // that differ from it in the last one.
  for (const bytes& b : {bytes{}, bytes{'G', 'R', 'I'}, bytes{'G', 'R', 'I', 'X', 0, 0, 0, 1}}) {
    Unpacked u = unpack(b);
    EXPECT_EQ(u.iret, 1);
    EXPECT_TRUE(u.kpds_untouched());
  }
}

TEST(Unpk1, SectionLengthsAndPositions) {
  // The bit map has six bits for the 3 x 2 grid, one of them 0, so the BDS carries five values.
  // Its section is 6 header octets plus one octet of bits, filled up to an even 8.
  const bytes m = build({.gds = latlon(3, 2), .bms = g1w::bms({1, 1, 0, 1, 1, 1}), .values = 5});
  Unpacked u = unpack(m);
  ASSERT_EQ(u.iret, 0);
  // Entry 1 is the whole message and entries 2 to 6 are the IS, PDS, GDS, BMS and BDS in message
  // order. The BDS length is therefore what remains after the others and the 4 octets of 7777.
  EXPECT_EQ(at(u.ksec, 1), static_cast<int32_t>(m.size()));
  EXPECT_EQ(at(u.ksec, 2), 8);
  EXPECT_EQ(at(u.ksec, 3), 28);
  EXPECT_EQ(at(u.ksec, 4), 32);
  EXPECT_EQ(at(u.ksec, 5), 8);
  EXPECT_EQ(at(u.ksec, 6), static_cast<int32_t>(m.size()) - 8 - 28 - 32 - 8 - 4);
  // The flag octet announces both optional sections: 128 for the GDS and 64 for the BMS.
  EXPECT_EQ(at(u.kpds, 4), 128 + 64);
  EXPECT_EQ(at(u.kpds, 18), 1);
  // The entries the unpacker does not own stay as the caller had them.
  for (int e : {7, 13, 16, 17, 18, 21, 22, 100, 200}) EXPECT_EQ(at(u.ksec, e), kKeep) << e;
}

// Status 2: every inconsistent or overrunning length. Only KPDS entries 4 and
// 18 may have been written; kgds, lbmap and fld are the caller's.
TEST(Unpk1, InconsistentLengthsGiveStatus2) {
  const bytes base = build({.gds = latlon(3, 2), .values = 6});
  // Offsets into the base message, counted from 0: the IS takes 8 octets, the PDS 28 (8 + 28 = 36)
  // and the GDS 32 (36 + 32 = 68). The cases below patch length fields at these places, so they
  // hold only while the base keeps those section sizes.
  const size_t pds = 8, gds = 36, bds = 68;
  auto raw = [](const bytes& pds_bytes, const bytes& rest) {
    return g1w::message_raw(g1w::concat({pds_bytes, rest}));
  };
  g1w::Pds plain;
  plain.flags = 0;
  struct Case {
    std::string name;
    std::function<bytes()> make;
  };
  const std::vector<Case> cases = {
      {"no 7777 at the end",
       [&] {
         bytes m = base;
         m.back() = '8';
         return m;
       }},
      {"BDS length one octet short",
       [&] {
         bytes m = base;
         // The true BDS length is the message size less the BDS offset and the 4 closing octets,
         // so subtracting 5 makes it one too small. The sections then no longer add up to the
         // length in the IS.
         set_u(m, bds, base.size() - bds - 5, 3);
         return m;
       }},
      {"BDS length one octet long",
       [&] {
         bytes m = base;
         set_u(m, bds, base.size() - bds - 3, 3);
         return m;
       }},
      {"BDS length 0xFFFFFF",
       [&] {
         bytes m = base;
         set_u(m, bds, 0xFFFFFF, 3);
         return m;
       }},
      {"GDS length 0xFFFFFF",
       [&] {
         bytes m = base;
         set_u(m, gds, 0xFFFFFF, 3);
         return m;
       }},
      {"PDS length 0xFFFFFF",
       [&] {
         bytes m = base;
         set_u(m, pds, 0xFFFFFF, 3);
         return m;
       }},
      {"PDS length 0",
       [&] {
         bytes m = base;
         set_u(m, pds, 0, 3);
         return m;
       }},
      {"IS length beyond the buffer",
       [&] {
         bytes m = base;
         // Index 4 is the first of the three IS octets that hold the total length. Claiming one
         // octet more than the buffer has must be refused before the end marker is looked up
         // there.
         set_u(m, 4, base.size() + 1, 3);
         return m;
       }},
      {"IS length 0xFFFFFF",
       [&] {
         bytes m = base;
         set_u(m, 4, 0xFFFFFF, 3);
         return m;
       }},
      {"IS length 0",
       [&] {
         bytes m = base;
         set_u(m, 4, 0, 3);
         return m;
       }},
      {"IS length 11",
       [&] {
         bytes m = base;
         // An IS of 8 octets and the closing 7777 need 12 octets by themselves, so 11 is too small
         // before any section is counted.
         set_u(m, 4, 11, 3);
         return m;
       }},
      {"IS length below its sections",
       [&] {
         bytes m = base;
         set_u(m, 4, base.size() - 2, 3);
         // The shortened message ends at size - 2, so its last four octets are size - 6 to size -
         // 3. Writing 7777 there satisfies the end marker check, which leaves the sum of the
         // section lengths as the reason for status 2.
         for (size_t i = 0; i < 4; ++i) m[base.size() - 6 + i] = '7';
         return m;
       }},
      {"message cut short", [&] { return bytes(base.begin(), base.end() - 1); }},
      {"buffer ends inside the IS", [&] { return bytes(base.begin(), base.begin() + 6); }},
      {"PDS of 27 octets",
       [&] {
         g1w::Pds p;
         p.length = 27;
         return raw(g1w::pds(p), ramp_bds(4));
       }},
      {"GDS of 5 octets",
       [&] {
         // Five octets end just before octet 6, which holds the grid type.
         g1w::Pds p;
         p.flags = 128;
         return raw(g1w::pds(p), g1w::concat({g1w::section({0, 0, 0, 0, 255}), ramp_bds(4)}));
       }},
      {"BMS of 5 octets",
       [&] {
         // A BMS header alone takes 6 octets: the length in three, the unused bit count in one and
         // the map number in two.
         g1w::Pds p;
         p.flags = 64;
         return raw(g1w::pds(p), g1w::concat({g1w::section({0, 0, 0, 0, 0}), ramp_bds(4)}));
       }},
      {"BDS of 10 octets",
       [&] {
         // The BDS header runs to octet 11, the number of bits per value, so 10 octets stop just
         // short of it.
         return raw(g1w::pds(plain), g1w::section({0, 0, 0, 0, 0, 0, 0x41, 0x10, 0, 0}));
       }},
      {"BDS missing", [&] { return raw(g1w::pds(plain), {}); }},
      {"GDS flagged but absent",
       [&] {
         // The flag makes the unpacker expect a GDS next, but the octets that follow are those of
         // the BDS. Once they are taken as the GDS, nothing is left to serve as the BDS.
         g1w::Pds p;
         p.flags = 128;
         return raw(g1w::pds(p), ramp_bds(4));
       }},
  };
  for (const Case& c : cases) {
    Unpacked u = unpack(c.make());
    EXPECT_EQ(u.iret, 2) << c.name;
    for (int e = 1; e <= 200; ++e) {
      if (e != 4 && e != 18) {
        EXPECT_EQ(at(u.kpds, e), kKeep) << c.name << " KPDS " << e;
      }
    }
    EXPECT_TRUE(u.kgds_untouched()) << c.name;
    EXPECT_TRUE(u.lb_untouched()) << c.name;
    EXPECT_TRUE(u.fld_untouched()) << c.name;
  }
}

// ---- KPDS ---------------------------------------------------------------------

g1w::Pds distinct_pds() {
  // Two-octet fields hold values above 255, so a lost or swapped octet shows: the level 0x01F4
  // reads 500 and n_avg 258 is 0x0102. The three extra octets are 29 to 31 and make the length 31;
  // 30 and 31 are expected in KPDS 24 and 25, while 0x99 in octet 29 must not turn up anywhere.
  g1w::Pds p;
  p.table = 3;
  p.centre = 7;
  p.process = 89;
  p.grid = 255;
  p.param = 11;
  p.level_type = 100;
  p.level = 0x01F4;
  p.year = 100;
  p.month = 12;
  p.day = 21;
  p.hour = 6;
  p.minute = 30;
  p.time_unit = 1;
  p.p1 = 12;
  p.p2 = 3;
  p.time_range = 4;
  p.n_avg = 258;
  p.n_missing = 5;
  p.century = 21;
  p.subcentre = 9;
  p.decimal_scale = 0;
  p.length = 31;
  p.extra = {0x99, 0xBB, 0xCC};
  return p;
}

bytes with_pds(const g1w::Pds& p, int ni = 3, int nj = 2) {
  // The ramp is sized to ni * nj so that the point count agrees with the GDS and the call can end
  // with status 0, whatever the PDS under test holds.
  return g1w::message(
      {.pds = g1w::pds(p), .gds = latlon(ni, nj), .bds = ramp_bds(static_cast<size_t>(ni * nj))});
}

TEST(Unpk2, EveryEntryFromItsOctet) {
  Unpacked u = unpack(with_pds(distinct_pds()));
  ASSERT_EQ(u.iret, 0);
  const std::vector<std::pair<int, int32_t>> want = {
      {1, 7},   {2, 89}, {3, 255}, {4, 128}, {5, 11},  {6, 100},   {7, 500},  {8, 100},  {9, 12},
      {10, 21}, {11, 6}, {12, 30}, {13, 1},  {14, 12}, {15, 3},    {16, 4},   {17, 258}, {18, 1},
      {19, 3},  {20, 5}, {21, 21}, {22, 0},  {23, 9},  {24, 0xBB}, {25, 0xCC}};
  for (auto [e, v] : want) EXPECT_EQ(at(u.kpds, e), v) << "KPDS " << e;
  // With a PDS of at most 40 octets no tail words exist, so everything after entry 25 keeps the
  // sentinel.
  for (int e = 26; e <= 200; ++e) EXPECT_EQ(at(u.kpds, e), kKeep) << "KPDS " << e;
}

TEST(Unpk2, TimeRange10JoinsP1AndP2) {
  g1w::Pds p = distinct_pds();
  p.time_range = 10;
  // Time range 10 makes octets 19 and 20 one 16-bit number: 1 * 256 + 44 = 300 goes to entry 14,
  // and entry 15 is set to 0 instead of keeping 44.
  p.p1 = 1;
  p.p2 = 44;
  Unpacked u = unpack(with_pds(p));
  ASSERT_EQ(u.iret, 0);
  EXPECT_EQ(at(u.kpds, 14), 300);
  EXPECT_EQ(at(u.kpds, 15), 0);
}

TEST(Unpk2, DecimalScaleIsSignMagnitude) {
  // The top bit is the sign and the other 15 bits the size. 0xFFFF is therefore -32767 and not -1
  // as in two's complement, and 0x8000, a negative zero, reads 0.
  const std::vector<std::pair<std::array<uint8_t, 2>, int32_t>> cases = {{{0x80, 0x02}, -2},
                                                                         {{0x00, 0x02}, 2},
                                                                         {{0x80, 0x00}, 0},
                                                                         {{0xFF, 0xFF}, -32767},
                                                                         {{0x7F, 0xFF}, 32767}};
  for (const auto& [oct, d] : cases) {
    bytes m = with_pds(distinct_pds());
    // The scale is in PDS octets 27 and 28, which are indexes 26 and 27 after the 8 octets of the
    // IS. Patching the finished message puts exact bit patterns there, including the negative zero
    // that an integer could not express.
    m[8 + 26] = oct[0];
    m[8 + 27] = oct[1];
    Unpacked u = unpack(m);
    ASSERT_EQ(u.iret, 0);
    EXPECT_EQ(at(u.kpds, 22), d);
  }
}

TEST(Unpk2, Pds28TakesOctets30And31FromTheNextSection) {
  g1w::Pds p = distinct_pds();
  p.length = 28;
  Unpacked u = unpack(with_pds(p));
  ASSERT_EQ(u.iret, 0);
  // GDS octets 2 and 3: its length, 32.
  EXPECT_EQ(at(u.kpds, 24), 0);
  EXPECT_EQ(at(u.kpds, 25), 32);
  EXPECT_EQ(at(u.kpds, 22), 0);
}

TEST(Unpk2, TailWordsFromOctet41) {
  g1w::Pds p = distinct_pds();
  p.length = 41;
  // The extra octets start at octet 29, so octet n is extra[n - 29]: 13 of them reach octet 41,
  // the first that belongs to a tail word.
  p.extra.assign(13, 0);
  p.extra[12] = 0x12;  // octet 41
  Unpacked u = unpack(with_pds(p));
  ASSERT_EQ(u.iret, 0);
  EXPECT_EQ(at(u.kpds, 36), 0x12000020);  // octet 41, then the GDS length octets
  for (int e = 37; e <= 200; ++e) EXPECT_EQ(at(u.kpds, e), kKeep) << e;
  // Octets 32 to 40 have no KPDS entry, and entries 26 to 35 stay the caller's even when tail
  // words are written after them.
  for (int e = 26; e <= 35; ++e) EXPECT_EQ(at(u.kpds, e), kKeep) << e;

  // Octets 41 to 48 are exactly two words, filled with 0xAC to 0xB3. Length 41 above gave one word
  // and 48 gives two, so a started group of four octets counts as a whole word and a full one adds
  // no further word.
  p.length = 48;
  p.extra.assign(20, 0);
  for (size_t i = 12; i < 20; ++i) p.extra[i] = static_cast<uint8_t>(0xA0 + i);
  u = unpack(with_pds(p));
  ASSERT_EQ(u.iret, 0);
  // The words are big-endian and kept bit for bit, so a set top bit makes the entry negative; the
  // cast brings the expected value to the same form.
  EXPECT_EQ(at(u.kpds, 36), static_cast<int32_t>(0xACADAEAFu));
  EXPECT_EQ(at(u.kpds, 37), static_cast<int32_t>(0xB0B1B2B3u));
  EXPECT_EQ(at(u.kpds, 38), kKeep);
}

TEST(Unpk2, ShortBarePdsStopsAtItsLength) {
  // A bare PDS as the search hands it: ksec 2 and 9 are 0, ksec 3 the length.
  bytes area(400, 0);
  bytes p = g1w::pds(distinct_pds());
  std::copy(p.begin(), p.end(), area.begin());
  // Octets 27 and 28 give -3 in sign-magnitude. They are present in the area for all three
  // lengths, so a case that expects the sentinel proves that the length, not the data, stopped the
  // decoding.
  area[26] = 0x80;
  area[27] = 0x03;
  // The century in octet 25 is decoded in all three cases. Length 26 adds the subcentre in octet
  // 26, and length 28 adds the decimal scale, which needs both octets 27 and 28.
  for (auto [len, sub, d] : std::vector<std::tuple<int, int32_t, int32_t>>{
           {25, kKeep, kKeep}, {26, 9, kKeep}, {28, 9, -3}}) {
    grib200 kpds, ksec;
    kpds.fill(kKeep);
    ksec.fill(0);
    at(ksec, 3) = len;
    // Starting from -1 shows that unpk2 itself sets the status to 0 on success.
    int32_t iret = -1;
    ExactBytes a(area);
    unpk2(a.view(), ksec, kpds, iret);
    EXPECT_EQ(iret, 0);
    EXPECT_EQ(at(kpds, 21), 21) << len;
    EXPECT_EQ(at(kpds, 23), sub) << len;
    EXPECT_EQ(at(kpds, 22), d) << len;
    EXPECT_EQ(at(kpds, 4), kKeep);  // the caller sets entry 4 itself
  }
}

// ---- kgds -----------------------------------------------------------------------

// A bare GDS of `octets` octets whose octet k holds k, except that the first
// octet of every possible sign-magnitude field has its top bit set.
bytes patterned_gds(int type, int octets) {
  bytes g(static_cast<size_t>(octets));
  for (int k = 1; k <= octets; ++k) g[static_cast<size_t>(k - 1)] = static_cast<uint8_t>(k);
  // Some layouts read these octets as unsigned numbers, and the set bit tells the two readings
  // apart. Octets 21 to 23 hold 0x951617, which is 9770519 unsigned but -1381911 in
  // sign-magnitude.
  for (int k : {11, 14, 18, 21, 24, 29, 32, 35, 38})
    if (k <= octets) g[static_cast<size_t>(k - 1)] |= 0x80;
  // These three assignments must follow the pattern loop, which would otherwise leave 4, 5 and 6
  // here. That would announce four vertical coordinates, a list at octet 5 and type 6.
  g[3] = 0;    // NV
  g[4] = 255;  // no list
  g[5] = static_cast<uint8_t>(type);
  return g1w::section(g);
}

// Reads n big-endian octets starting at octet k, counted from 1 as in the layout tables. The sum
// is built unsigned because four octets with the top bit set would overflow a signed shift; the
// final cast then gives the negative number expected in a 32-bit entry.
int32_t octets_u(const bytes& g, int k, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | g[static_cast<size_t>(k - 1 + i)];
  return static_cast<int32_t>(v);
}

int32_t octets_sm(const bytes& g, int k) {
  int32_t v = octets_u(g, k, 3);
  // Bit 23 is the sign and is masked out of the size: 0x800001 gives -1, and 0x800000 gives 0.
  return (v & 0x800000) ? -(v & 0x7FFFFF) : v;
}

// One row of an expected layout: the kgds entry, the GDS octet where its value starts (both
// counted from 1), and how to read it.
struct Field {
  int entry;
  int octet;
  int width;  // octets; 0 = 24-bit sign-magnitude
};

// Checks the layout twice: unpk3 on the bare GDS, and gribunpk on a whole
// message carrying the same GDS with a 2 x 3 grid (octets 7-10 then give 2 and
// 3; every other octet keeps its pattern).
void check_layout(int type, int octets, const std::vector<Field>& fields) {
  for (bool whole : {false, true}) {
    bytes g = patterned_gds(type, octets);
    grib200 kgds;
    int32_t iret = -1;
    if (whole) {
      // The pattern alone would give 0x0708 x 0x090A, or 1800 x 2314 points, far more than the
      // arrays hold. The change is made before the expected values are computed from g, so entries
      // 2 and 3 are checked against the new octets.
      g[6] = 0, g[7] = 2, g[8] = 0, g[9] = 3;
      Unpacked u = unpack(build({.gds = g, .values = 6}));
      ASSERT_EQ(u.iret, 0) << "type " << type;
      EXPECT_EQ(u.npoints(), 6) << "type " << type;
      EXPECT_EQ(u.fld[5], 5.0f) << "type " << type;
      kgds = u.kgds;
    } else {
      ExactBytes bare(g);
      grib200 ksec;
      kgds.fill(kKeep);
      ksec.fill(0);
      unpk3(bare.view(), ksec, kgds, iret);
      ASSERT_EQ(iret, 0) << "type " << type;
    }
    // Sized 201 so that entry numbers from 1 to 200 index it directly. Entries 1, 19 and 20 are
    // marked first because each layout sets them, and whatever is left unmarked must still hold
    // the sentinel.
    std::vector<bool> written(201, false);
    EXPECT_EQ(at(kgds, 19), 0);
    EXPECT_EQ(at(kgds, 20), 255);
    EXPECT_EQ(at(kgds, 1), type);
    written[1] = written[19] = written[20] = true;
    for (const Field& f : fields) {
      const int32_t want = f.width == 0 ? octets_sm(g, f.octet) : octets_u(g, f.octet, f.width);
      EXPECT_EQ(at(kgds, f.entry), want) << "type " << type << " entry " << f.entry;
      written[static_cast<size_t>(f.entry)] = true;
    }
    for (int e = 1; e <= 200; ++e) {
      if (!written[static_cast<size_t>(e)]) {
        EXPECT_EQ(at(kgds, e), kKeep) << "type " << type << " entry " << e;
      }
    }
  }
}

TEST(Unpk3, LatLonGaussianAndTheirKin) {
  const std::vector<Field> f = {{2, 7, 2},   {3, 9, 2},   {4, 11, 0}, {5, 14, 0},
                                {6, 17, 1},  {7, 18, 0},  {8, 21, 0}, {9, 24, 2},
                                {10, 26, 2}, {11, 28, 1}, {12, 29, 4}};
  for (int type : {0, 4, 201, 202, 203, 204, 205}) check_layout(type, 32, f);
}

TEST(Unpk3, Mercator) {
  // Unlike the latitude/longitude layout, octets 24 to 26 form one signed number here, and octets
  // 29 to 34 are two signed 3-octet fields instead of one 4-octet word.
  check_layout(1, 34,
               {{2, 7, 2},
                {3, 9, 2},
                {4, 11, 0},
                {5, 14, 0},
                {6, 17, 1},
                {7, 18, 0},
                {8, 21, 0},
                {9, 24, 0},
                {10, 27, 1},
                {11, 28, 1},
                {12, 29, 0},
                {13, 32, 0}});
}

TEST(Unpk3, PolarStereographicAndType2) {
  // Octets 21 to 23 and 24 to 26 are read as signed numbers in this layout, while Lambert reads
  // the same octets as unsigned. The last entry takes octets 29 to 32 as one word.
  const std::vector<Field> f = {{2, 7, 2},   {3, 9, 2},   {4, 11, 0}, {5, 14, 0},
                                {6, 17, 1},  {7, 18, 0},  {8, 21, 0}, {9, 24, 0},
                                {10, 27, 1}, {11, 28, 1}, {12, 29, 4}};
  check_layout(5, 32, f);
  check_layout(2, 32, f);
}

TEST(Unpk3, LambertConformal) {
  // The longest layout, up to octet 42. Entries 8 and 9 have width 3, unsigned, where the
  // neighbouring 3-octet fields have width 0, sign-magnitude.
  check_layout(3, 42,
               {{2, 7, 2},
                {3, 9, 2},
                {4, 11, 0},
                {5, 14, 0},
                {6, 17, 1},
                {7, 18, 0},
                {8, 21, 3},
                {9, 24, 3},
                {10, 27, 1},
                {11, 28, 1},
                {12, 29, 0},
                {13, 32, 0},
                {14, 35, 0},
                {15, 38, 0},
                {16, 41, 2}});
}

TEST(Unpk3, SphericalHarmonics) {
  // This GDS has 14 octets, so the signed corner fields of the other layouts do not exist. Octets
  // 11 and 12 form one unsigned number even though the pattern sets the top bit of octet 11.
  check_layout(50, 14, {{2, 7, 2}, {3, 9, 2}, {4, 11, 2}, {5, 13, 1}, {6, 14, 1}});
}

TEST(Unpk3, DxFirstAndLastBitLambertUnsignedPolarSigned) {
  // The same three octets, 0x800001, are 2^23 + 1 = 8388609 in a Lambert grid and -1 in a polar
  // stereographic one. Merging the two branches would break one of these expectations.
  g1w::Lambert l{.nx = 2, .ny = 2, .dx = 0x800001, .dy = 0x800001};
  Unpacked u = unpack(build({.gds = g1w::gds_lambert(l), .values = 4}));
  ASSERT_EQ(u.iret, 0);
  EXPECT_EQ(at(u.kgds, 1), 3);
  EXPECT_EQ(at(u.kgds, 8), 8388609);
  EXPECT_EQ(at(u.kgds, 9), 8388609);
  // Signed and unsigned fields occur side by side in the Lambert layout: entry 14 still reads its
  // top bit as a sign.
  EXPECT_EQ(at(u.kgds, 14), -90000);

  g1w::Polar p{.nx = 2, .ny = 2, .lov = -105000};
  bytes gp = g1w::gds_polar(p);
  set_u(gp, 20, 0x800001, 3);  // Dx, octets 21-23
  u = unpack(build({.gds = gp, .values = 4}));
  ASSERT_EQ(u.iret, 0);
  EXPECT_EQ(at(u.kgds, 1), 5);
  EXPECT_EQ(at(u.kgds, 7), -105000);
  EXPECT_EQ(at(u.kgds, 8), -1);
}

TEST(Unpk3, SignedCornersOfALatLonGrid) {
  Unpacked u = unpack(build({.gds = g1w::gds_latlon({.ni = 2,
                                                     .nj = 2,
                                                     .la1 = -45500,
                                                     .lo1 = -179000,
                                                     .la2 = 45500,
                                                     .lo2 = 179000,
                                                     .di = 358000,
                                                     .dj = 91000,
                                                     .scan = 64}),
                             .values = 4}));
  ASSERT_EQ(u.iret, 0);
  EXPECT_EQ(at(u.kgds, 4), -45500);
  EXPECT_EQ(at(u.kgds, 5), -179000);
  EXPECT_EQ(at(u.kgds, 7), 45500);
  EXPECT_EQ(at(u.kgds, 8), 179000);
  EXPECT_EQ(at(u.kgds, 11), 64);
}

TEST(Unpk3, UnhandledTypeGivesStatus4) {
  // The values lie right beside the handled types: 6 after 0 to 5, 49 and 51 around 50, 200 and
  // 206 around 201 to 205, and 255 as the largest octet.
  for (int type : {6, 49, 51, 200, 206, 255}) {
    bytes g = latlon(3, 2);
    g[5] = static_cast<uint8_t>(type);
    Unpacked u = unpack(build({.gds = g, .values = 6}));
    EXPECT_EQ(u.iret, 4) << type;
    // The type and the two list octets are stored before the type is judged, so a caller who gets
    // status 4 can still see which type was refused. The PDS has been decoded by then, but the bit
    // map and data steps do not run.
    EXPECT_EQ(at(u.kgds, 1), type);
    EXPECT_EQ(at(u.kgds, 19), 0);
    EXPECT_EQ(at(u.kgds, 20), 255);
    for (int e = 2; e <= 200; ++e)
      if (e != 19 && e != 20) {
        EXPECT_EQ(at(u.kgds, e), kKeep) << type << " entry " << e;
      }
    EXPECT_EQ(at(u.kpds, 5), 11);
    EXPECT_EQ(at(u.kpds, 22), 0);
    EXPECT_TRUE(u.lb_untouched());
    EXPECT_TRUE(u.fld_untouched());
  }
}

// A quasi-regular GDS: NV 0, the list of points per row from octet PV on.
// With `coordinates`, that many 4-octet vertical coordinates come first;
// each reads as two row counts of 1 and 7 should the list be taken from PV.
bytes quasi_regular(const std::vector<int>& rows, int nv = 0, int pv = 33, int coordinates = 0,
                    int ni = 65535) {
  // The default ni of 65535 has all 16 bits set, which marks the row length as varying; any other
  // ni makes this a regular grid that merely carries extra octets. The fixed part is 32 octets
  // long, so the appended data begins at octet 33, the default pv.
  bytes g = g1w::gds_latlon({.ni = ni,
                             .nj = static_cast<int>(rows.size()),
                             .la1 = 60000,
                             .la2 = 50000,
                             .lo2 = 10000,
                             .di = 65535,
                             .dj = 1000,
                             .nv = nv,
                             .pv = pv});
  for (int c = 0; c < coordinates; ++c) g1w::put_u(g, 0x00010007, 4);
  for (int r : rows) g1w::put_u(g, static_cast<uint64_t>(r), 2);
  // The section length is set last, because the appended octets have made the section longer than
  // the 32 octets it started with.
  return g1w::section(g);
}

TEST(Unpk3, QuasiRegularRowList) {
  Unpacked u = unpack(build({.gds = quasi_regular({10, 20, 30}), .values = 60}));
  ASSERT_EQ(u.iret, 0);
  EXPECT_EQ(at(u.kgds, 19), 0);
  EXPECT_EQ(at(u.kgds, 20), 33);
  EXPECT_EQ(at(u.kgds, 3), 3);
  EXPECT_EQ(at(u.kgds, 22), 10);
  EXPECT_EQ(at(u.kgds, 23), 20);
  EXPECT_EQ(at(u.kgds, 24), 30);
  // Entry 21 is the sum 10 + 20 + 30 and the rows follow from entry 22 on, so n rows fill entries
  // 22 to 21 + n.
  EXPECT_EQ(at(u.kgds, 21), 60);
  EXPECT_EQ(at(u.kgds, 25), kKeep);
  // The points are the list's total, not 65535 x 3.
  EXPECT_EQ(u.npoints(), 60);
  EXPECT_EQ(u.fld[59], 59.0f);
  EXPECT_TRUE(u.fld_untouched(60));

  // NV 255 reads the list too.
  u = unpack(build({.gds = quasi_regular({10, 20, 30}, 255), .values = 60}));
  EXPECT_EQ(at(u.kgds, 21), 60);
}

// With NV vertical coordinates from octet PV on, a quasi-regular grid's row
// list follows them (octet PV + 4 NV); a regular grid has none.
TEST(Unpk3, RowListAfterVerticalCoordinates) {
  struct Case {
    std::string name;
    bytes gds;
    int32_t total;   // kgds 21 and the point count; kKeep: no list read
    int32_t points;  // delivered by the ramp of 8-bit values
  };
  // Four coordinates put the list at octet 33 + 16 = 49, so three rows end at octet 54. Dropping
  // one octet leaves a GDS of 53.
  bytes cut = quasi_regular({10, 20, 30}, 4, 33, 4);
  cut.pop_back();
  cut = g1w::section(cut);  // the list's last octet lies outside the GDS
  // Reading the list from octet 33 would give the rows 1, 7 and 1 with a total of 9, so a skipped
  // offset cannot pass for 60. With 254 coordinates the list starts at octet 1049. The regular
  // grid has the same kind of octets after its header, but they must be ignored and its count is 6
  // x 3 = 18.
  const std::vector<Case> cases = {
      {"4 coordinates", quasi_regular({10, 20, 30}, 4, 33, 4), 60, 60},
      {"1 coordinate", quasi_regular({10, 20, 30}, 1, 33, 1), 60, 60},
      {"254 coordinates", quasi_regular({10, 20, 30}, 254, 33, 254), 60, 60},
      {"regular 6 x 3 grid", quasi_regular({1, 1, 1}, 4, 33, 4, 6), kKeep, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unpacked u = unpack(build({.gds = c.gds, .values = static_cast<size_t>(c.points)}));
    ASSERT_EQ(u.iret, 0);
    EXPECT_EQ(at(u.kgds, 20), 33);
    EXPECT_EQ(at(u.kgds, 21), c.total);
    if (c.total == kKeep) {
      EXPECT_EQ(at(u.kgds, 22), kKeep);
    } else {
      EXPECT_EQ(at(u.kgds, 22), 10);
      EXPECT_EQ(at(u.kgds, 23), 20);
      EXPECT_EQ(at(u.kgds, 24), 30);
      EXPECT_EQ(at(u.kgds, 25), kKeep);
    }
    EXPECT_EQ(u.npoints(), c.points);
    EXPECT_EQ(u.fld[static_cast<size_t>(c.points - 1)], static_cast<float>(c.points - 1));
    EXPECT_TRUE(u.fld_untouched(static_cast<size_t>(c.points)));
  }

  // A constant field on such a grid: the list's total, every point R.
  Unpacked k = unpack(g1w::message({.pds = g1w::pds({}),
                                    .gds = quasi_regular({2, 3}, 4, 33, 4),
                                    .bds = g1w::bds_simple({.nbits = 0, .ref = 271.5})}));
  ASSERT_EQ(k.iret, 0);
  EXPECT_EQ(at(k.kgds, 21), 5);
  EXPECT_EQ(k.npoints(), 5);
  // The value 271.5 is 0x10F.8 and fits the fraction of an IBM float exactly, so it can be
  // compared without a tolerance. With 0 bits per value the BDS has no packed numbers to draw on.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(k.fld[i], 271.5f) << i;
  EXPECT_TRUE(k.fld_untouched(5));

  // A list that leaves the GDS is refused as before, also where it would
  // begin at PV itself (coordinates announced but not there).
  for (const bytes& g : {cut, quasi_regular({10, 20, 30}, 4, 33, 0)}) {
    Unpacked r = unpack(build({.gds = g, .values = 60}));
    EXPECT_EQ(r.iret, 2);
    // The extent of the list is checked before any kgds entry is stored, so this status 2 leaves
    // kgds whole, unlike status 4.
    EXPECT_TRUE(r.kgds_untouched());
    EXPECT_TRUE(r.lb_untouched());
    EXPECT_TRUE(r.fld_untouched());
  }
}

TEST(Unpk3, QuasiRegularWithNoRows) {
  bytes g = quasi_regular({});
  Unpacked u = unpack(build({.gds = g, .values = 1}));
  EXPECT_EQ(at(u.kgds, 21), 0);
  EXPECT_EQ(at(u.kgds, 22), kKeep);
  EXPECT_EQ(u.iret, 11);  // a grid without points delivers nothing
  EXPECT_TRUE(u.fld_untouched());
}

// ---- gribunpk: which arrays each status leaves ------------------------------

enum class Kp { untouched, is_only, written };
// The value head_only stands for status 4, where just entries 1, 19 and 20 are set. In the enum
// above, is_only stands for status 2, where entries 4 and 18 may be set.
enum class Kg { untouched, head_only, written };

// One message with the status it must give and how far the work gets. The flags lbmap and fld are
// true when the call writes to that array, and capacity sizes both arrays.
struct StatusCase {
  std::string name;
  bytes msg;
  int32_t status;
  Kp kpds;
  Kg kgds;
  bool lbmap, fld;
  size_t capacity = 5000;
};

std::vector<StatusCase> status_cases() {
  std::vector<StatusCase> c;
  const bytes good = build({.gds = latlon(3, 2), .values = 6});
  c.push_back({"0 with a GDS", good, 0, Kp::written, Kg::written, true, true});
  // Without a GDS the number of points follows from the centre and grid number, here 361, and kgds
  // stays the caller's even though the call succeeds.
  c.push_back({"0 without a GDS", build({.centre = 98, .grid = 13, .values = 361}), 0, Kp::written,
               Kg::untouched, true, true});
  bytes far(105, 0);
  far.insert(far.end(), good.begin(), good.end());
  c.push_back({"1 no GRIB", far, 1, Kp::untouched, Kg::untouched, false, false});
  // Status 1 has two meanings. Here the message was found and decoded up to the bit map, but its
  // 36 x 37 = 1332 points do not suit grid 21. The status alone does not tell this from a missing
  // message; the written KPDS does.
  c.push_back({"1 count check", build({.grid = 21, .gds = latlon(36, 37), .values = 1332}), 1,
               Kp::written, Kg::written, true, false});
  bytes bad = good;
  bad.back() = 0;
  c.push_back({"2", bad, 2, Kp::is_only, Kg::untouched, false, false});
  bytes t6 = latlon(3, 2);
  t6[5] = 6;
  c.push_back({"4", build({.gds = t6, .values = 6}), 4, Kp::written, Kg::head_only, false, false});
  c.push_back({"5 grid 200", build({.grid = 200, .values = 6}), 5, Kp::written, Kg::untouched,
               false, false});
  c.push_back({"5 count check, grid 83", build({.grid = 83, .gds = latlon(3, 2), .values = 6}), 5,
               Kp::written, Kg::written, true, false});
  // Edition 2 is refused late: the PDS, GDS and bit map are already handled, and just the field is
  // left alone.
  c.push_back({"7", build({.gds = latlon(3, 2), .values = 6, .edition = 2}), 7, Kp::written,
               Kg::written, true, false});
  // Status 9 comes with a written field, unlike the other nonzero statuses in this table. The grid
  // has 350 x 277 = 96950 points, so the default capacity of 5000 would not hold it.
  c.push_back({"9", build({.grid = 221, .gds = latlon(350, 277), .values = 96950}), 9, Kp::written,
               Kg::written, true, true, 100000});
  c.push_back({"10", build({.centre = 34, .grid = 50, .values = 6}), 10, Kp::written, Kg::untouched,
               false, false});
  g1w::Pds p;
  bytes second_order = g1w::message(
      {.pds = g1w::pds(p),
       .gds = latlon(3, 2),
       .bds = g1w::bds_simple({.packed = {1, 2, 3, 4, 5, 6}, .nbits = 8, .flags = 0x40})});
  c.push_back({"11", second_order, 11, Kp::written, Kg::written, true, false});
  // A map given by number instead of by its bits is refused before lbmap is touched, though the
  // PDS and GDS are already decoded.
  c.push_back({"12", build({.gds = latlon(3, 2), .bms = g1w::bms_predefined(1), .values = 6}), 12,
               Kp::written, Kg::written, false, false});
  return c;
}

TEST(Gribunpk, EachStatusLeavesTheArraysItMust) {
  for (const StatusCase& c : status_cases()) {
    Unpacked u = unpack(c.msg, c.capacity);
    EXPECT_EQ(u.iret, c.status) << c.name;
    switch (c.kpds) {
      case Kp::untouched: EXPECT_TRUE(u.kpds_untouched()) << c.name; break;
      case Kp::is_only:
        for (int e = 1; e <= 200; ++e)
          if (e != 4 && e != 18) {
            EXPECT_EQ(at(u.kpds, e), kKeep) << c.name << " " << e;
          }
        break;
      case Kp::written:
        // Entries 5 and 22 are samples from the early and late part of the PDS. Both must differ
        // from the sentinel, so a decoding that stopped between them would show.
        EXPECT_EQ(at(u.kpds, 5), 11) << c.name;
        EXPECT_EQ(at(u.kpds, 22), 0) << c.name;
        break;
    }
    switch (c.kgds) {
      case Kg::untouched: EXPECT_TRUE(u.kgds_untouched()) << c.name; break;
      case Kg::head_only:
        EXPECT_NE(at(u.kgds, 1), kKeep) << c.name;
        EXPECT_EQ(at(u.kgds, 2), kKeep) << c.name;
        break;
      case Kg::written:
        EXPECT_NE(at(u.kgds, 2), kKeep) << c.name;
        EXPECT_NE(at(u.kgds, 11), kKeep) << c.name;
        break;
    }
    // An array counts as written as soon as one element differs from its sentinel, so this
    // compares presence of a write and not its extent.
    EXPECT_EQ(!u.lb_untouched(), c.lbmap) << c.name;
    EXPECT_EQ(!u.fld_untouched(), c.fld) << c.name;
  }
}

TEST(Gribunpk, CountCheckFormsSetEveryGdsPoint) {
  // Grid 21 with a 36 x 37 GDS: status 1, 1332 points all present.
  Unpacked u = unpack(build({.grid = 21, .gds = latlon(36, 37), .values = 1332}));
  ASSERT_EQ(u.iret, 1);
  EXPECT_EQ(u.npoints(), 1332);
  // The message has no BMS, so the map is filled with ones, and the GDS decides how many: 1332,
  // despite the failed check against the grid number.
  EXPECT_TRUE(std::all_of(u.lb.begin(), u.lb.begin() + 1332, [](uint8_t b) { return b == 1; }));
  EXPECT_TRUE(u.lb_untouched(1332));
}

// ---- the 50-octet PDS ------------------------------------------------------------

bytes differences_msg(int pds_length, std::array<uint8_t, 2> scale2, int ni = 5, int nj = 1) {
  // Builds packed second differences together with the starting values that the restore takes from
  // the PDS. The length must be at least 28, or the size of the extra octets would wrap around.
  // From 50 on, octets 41 to 50 hold the first value 10, the first difference 1 and a binary
  // scale; a shorter PDS has zeros there.
  g1w::Pds p;
  p.length = pds_length;
  p.extra.assign(static_cast<size_t>(pds_length - 28), 0);
  auto first = g1w::ibm_bytes(10.0), diff = g1w::ibm_bytes(1.0);
  if (pds_length >= 50) {
    std::copy(first.begin(), first.end(), p.extra.begin() + 12);  // octets 41-44
    std::copy(diff.begin(), diff.end(), p.extra.begin() + 16);    // octets 45-48
    p.extra[20] = scale2[0];                                      // octets 49-50
    p.extra[21] = scale2[1];
  }
  std::vector<uint32_t> packed(static_cast<size_t>(ni * nj), 0);
  // The first two slots stay 0 because the restore replaces them with values from the PDS. From
  // the third on they count 1, 2, 3, which are the second differences.
  for (size_t i = 2; i < packed.size(); ++i) packed[i] = static_cast<uint32_t>(i - 1);
  return g1w::message({.pds = g1w::pds(p),
                       .gds = latlon(ni, nj),
                       .bds = g1w::bds_simple({.packed = packed, .nbits = 8})});
}

TEST(Gribunpk, FiftyOctetPdsRestoresSecondOrderDifferences) {
  struct Case {
    std::array<uint8_t, 2> scale2;
    std::vector<float> want;
  };
  // The differences grow as 1, 1 + 1 = 2, 2 + 2 = 4 and 4 + 3 = 7, so 10 becomes 11, 13, 17 and
  // 24. The scale octets are sign-magnitude and multiply the result by a power of two: 1 doubles
  // each value and 0x8001, which is -1, halves it.
  const std::vector<Case> cases = {
      {{0x00, 0x00}, {10, 11, 13, 17, 24}},
      {{0x00, 0x01}, {20, 22, 26, 34, 48}},
      {{0x80, 0x01}, {5, 5.5f, 6.5f, 8.5f, 12}},
  };
  for (const Case& c : cases) {
    Unpacked u = unpack(differences_msg(50, c.scale2));
    ASSERT_EQ(u.iret, 0);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(u.fld[i], c.want[i]) << i;
    EXPECT_TRUE(u.fld_untouched(5));
  }
  // Any other PDS length leaves the unpacked values as they are.
  for (int len : {49, 52}) {
    Unpacked u = unpack(differences_msg(len, {0, 0}));
    ASSERT_EQ(u.iret, 0);
    EXPECT_EQ(u.fld[0], 0.0f);
    EXPECT_EQ(u.fld[4], 3.0f);
  }
}

TEST(Gribunpk, FiftyOctetPdsReversesEvenRows) {
  // 2 x 3: rows of values r1 = (10, 11), r2 = (13, 17) reversed, r3 = (24, 35).
  Unpacked u = unpack(differences_msg(50, {0, 0}, 2, 3));
  ASSERT_EQ(u.iret, 0);
  // The sums run on across row ends: 24 + 7 + 4 = 35 is the sixth value. Reversal comes after
  // summing and touches the second row alone, turning 13, 17 into 17, 13.
  const std::vector<float> want = {10, 11, 17, 13, 24, 35};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(u.fld[i], want[i]) << i;
}

TEST(Gribunpk, FiftyOctetPdsNotRestoredWhenPackingRefused) {
  bytes m = differences_msg(50, {0, 0});
  const size_t bds = 8 + 50 + 32;
  // The upper four bits of BDS octet 4 are the packing flags and the lower four the number of
  // unused bits at the end. Keeping the lower half changes the kind of packing without disturbing
  // the section's length bookkeeping.
  m[bds + 3] = static_cast<uint8_t>(0x40 | (m[bds + 3] & 0x0F));
  Unpacked u = unpack(m);
  EXPECT_EQ(u.iret, 11);
  EXPECT_TRUE(u.fld_untouched());
}

}  // namespace

namespace {

TEST(Gribunpk, FiftyOctetPdsNotRestoredWhenTheFieldIsRefused) {
  // Eight packed values on a grid cut to 2 x 1 points, sent as spherical
  // coefficients: more coefficients than the field holds is refused with 98,
  // and the restore must not then run over the caller's field.
  bytes m = differences_msg(50, {0, 0}, 8, 1);
  const size_t gds = 8 + 50;
  // Octets 7 and 8 of the GDS are ni. They are patched after the message is built, so the BDS
  // keeps its eight values while the grid shrinks to two points.
  m[gds + 6] = 0;
  m[gds + 7] = 2;
  const size_t bds = gds + 32;
  m[bds + 3] = static_cast<uint8_t>(0x80 | (m[bds + 3] & 0x0F));
  // A capacity of 2 gives lbmap and fld exactly the points of the cut grid, with no spare room
  // behind them.
  Unpacked u = unpack(m, 2);
  EXPECT_EQ(u.iret, 98);
  EXPECT_TRUE(u.fld_untouched());
}

}  // namespace
