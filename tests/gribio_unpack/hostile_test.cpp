// Untrusted bytes: lengths and counts that do not hold what they claim, or
// more than the caller's arrays can take. Each gets a status, nothing is
// read outside the message and nothing written outside the arrays (the
// sanitizer build runs these with exact-size buffers).
#include <random>
#include <set>
#include <string>

#include "unpack_fixture.h"

namespace {

using namespace unpk_test;
using g1w::set_u;

// ---- capacity -----------------------------------------------------------------------

TEST(Hostile, MorePointsThanTheArraysTakeGives98) {
  // The two capacities are separate because the unpacker has to respect the smaller array,
  // whichever of the two it is.
  struct Case {
    std::string name;
    bytes msg;
    size_t lb_capacity, fld_capacity;
  };
  const std::vector<bool> six = {1, 1, 1, 1, 1, 1};
  // Most capacities are one short of the need, such as 9999 for 100 * 100 or 1368 for a widened
  // 1333-bit map. The product 65534 * 65535 would turn negative in signed 32 bits and seem to fit.
  // In the fallback case the predefined 1369 points would fit but the 10000 from the GDS do not,
  // so the capacity has to be tested against the final count.
  const std::vector<Case> cases = {
      {"GDS 100 x 100", build({.gds = latlon(100, 100), .values = 10}), 9999, 9999},
      {"Ni x Nj beyond 32 bits", build({.gds = latlon(65534, 65535), .values = 10}), 5000, 5000},
      {"65535 rows of 65535 without a list", build({.gds = latlon(65535, 65535), .values = 10}),
       5000, 5000},
      {"centre-7 table count", build({.grid = 2, .values = 10}), 10511, 10511},
      {"octant map", build({.grid = 61, .values = 10}), 4185, 4185},
      {"grid 50 map", build({.grid = 50, .values = 10}), 1187, 1187},
      {"centre 58 grid 223", build({.centre = 58, .grid = 223, .values = 10}), 5000, 5000},
      {"fallback after the count check", build({.grid = 21, .gds = latlon(100, 100), .values = 10}),
       9999, 9999},
      {"bit map", build({.gds = latlon(3, 2), .bms = g1w::bms(six), .values = 6}), 5, 5},
      {"octant bit map",
       build({.grid = 21, .bms = g1w::bms(std::vector<bool>(1333, true)), .values = 1333}), 1368,
       1368},
      {"grid 50 bit map",
       build({.grid = 50, .bms = g1w::bms(std::vector<bool>(964, true)), .values = 964}), 1187,
       1187},
      {"fld smaller than lbmap", build({.gds = latlon(3, 2), .values = 6}), 5000, 5},
      {"lbmap smaller than fld", build({.gds = latlon(3, 2), .values = 6}), 5, 5000},
  };
  for (const Case& c : cases) {
    Unpacked u = unpack(c.msg, c.lb_capacity, c.fld_capacity);
    EXPECT_EQ(u.iret, 98) << c.name;
    // The parameter is already in kpds when the call is refused, so the caller can still tell
    // which field needed larger arrays.
    EXPECT_EQ(at(u.kpds, 5), 11) << c.name;
    EXPECT_TRUE(u.lb_untouched()) << c.name;
    EXPECT_TRUE(u.fld_untouched()) << c.name;
  }
  // Exactly the capacity is fine.
  Unpacked u = unpack(build({.gds = latlon(100, 100), .values = 10000}), 10000);
  // The limit is inclusive: 10000 points in arrays of 10000 are accepted.
  EXPECT_EQ(u.iret, 0);
  EXPECT_EQ(u.npoints(), 10000);
}

// ---- GDS --------------------------------------------------------------------------------

bytes rows_gds(int nrows, int pv = 33, int extra_octets = 0) {
  // An Ni of 65535 says that the row lengths come from a list, and pv is the octet, counted from
  // 1, at which that list starts. The default 33 is right behind the 32 fixed octets.
  bytes g = g1w::gds_latlon({.ni = 65535, .nj = nrows, .di = 65535, .pv = pv});
  // Two octets per row, each row with 2 points, so nrows rows make 2 * nrows points.
  for (int r = 0; r < nrows; ++r) g1w::put_u(g, 2, 2);
  g.resize(g.size() + static_cast<size_t>(extra_octets), 0);
  return g1w::section(g);
}

TEST(Hostile, RowListsThatDoNotFit) {
  struct Case {
    std::string name;
    bytes gds;
    int32_t status;
  };
  bytes cut = rows_gds(3);
  cut.resize(cut.size() - 1);
  cut = g1w::section(cut);  // the list's last octet lies past the GDS (in the BDS)
  // Status 2 means that the list does not lie inside the section, status 3 that it is longer than
  // the room in kgds. One row more than the 179 that fit is already refused.
  const std::vector<Case> cases = {
      {"list past the GDS end", cut, 2},
      {"list starting past the GDS", rows_gds(3, 200), 2},
      {"list starting at octet 0", rows_gds(3, 0), 2},
      {"more rows than kgds holds", rows_gds(180), 3},
      {"65535 rows", rows_gds(65535), 3},
  };
  for (const Case& c : cases) {
    Unpacked u = unpack(build({.gds = c.gds, .values = 400}));
    EXPECT_EQ(u.iret, c.status) << c.name;
    EXPECT_EQ(at(u.kpds, 5), 11) << c.name;
    // The list is checked before anything is stored: even the fixed GDS entries, which could be
    // read, are held back.
    EXPECT_TRUE(u.kgds_untouched()) << c.name;
    EXPECT_TRUE(u.lb_untouched()) << c.name;
    EXPECT_TRUE(u.fld_untouched()) << c.name;
  }
  // 179 rows is kgds's room: entries 22 to 200.
  Unpacked u = unpack(build({.gds = rows_gds(179), .values = 358}));
  ASSERT_EQ(u.iret, 0);
  EXPECT_EQ(at(u.kgds, 200), 2);
  // Entry 21 is the sum over the rows, 179 * 2 = 358, and it becomes the number of points. Entry
  // 200 above is the last row's own length.
  EXPECT_EQ(at(u.kgds, 21), 358);
  EXPECT_EQ(u.npoints(), 358);
}

TEST(Hostile, GdsShorterThanItsTypesTable) {
  struct Case {
    std::string name;
    bytes gds;
  };
  // The section is closed again after the cut so that its length field agrees with its size. The
  // error under test is a section too short for its grid type, not one that runs past the message.
  auto shortened = [](bytes g, size_t octets) {
    g.resize(octets);
    return g1w::section(g);
  };
  const std::vector<Case> cases = {
      {"lat/lon of 31", shortened(latlon(3, 2), 31)},
      {"Lambert of 41", shortened(g1w::gds_lambert({.nx = 3, .ny = 2}), 41)},
      {"polar of 28", shortened(g1w::gds_polar({.nx = 3, .ny = 2}), 28)},
      {"Mercator of 33",
       [] {
         bytes g = latlon(3, 2);
         // Index 5 is the octet with the grid type. Changing it makes the unpacker apply the other
         // type's minimum length to the same octets.
         g[5] = 1;
         g.resize(33);
         return g1w::section(g);
       }()},
      {"spherical of 13",
       [] {
         bytes g = latlon(3, 2);
         g[5] = 50;
         g.resize(13);
         return g1w::section(g);
       }()},
  };
  for (const Case& c : cases) {
    Unpacked u = unpack(build({.gds = c.gds, .values = 6}));
    EXPECT_EQ(u.iret, 2) << c.name;
    EXPECT_TRUE(u.kgds_untouched()) << c.name;
    EXPECT_TRUE(u.lb_untouched()) << c.name;
    EXPECT_TRUE(u.fld_untouched()) << c.name;
  }
}

TEST(Hostile, BareSectionsShorterThanTheirFields) {
  // unpk2 and unpk3 are also called on bare sections: a string too short for
  // the fields is refused, and nothing is read past it.
  for (size_t size : {0u, 5u, 24u}) {
    bytes area(size, 0x80);
    ExactBytes a(area);
    grib200 kpds, ksec;
    kpds.fill(kKeep);
    ksec.fill(0);
    // The PDS length claims the usual 28 octets while the string is shorter, so the string's own
    // size has to be tested as well.
    at(ksec, 3) = 28;
    int32_t iret = -1;
    unpk2(a.view(), ksec, kpds, iret);
    EXPECT_EQ(iret, 2) << size;
    EXPECT_TRUE(std::all_of(kpds.begin(), kpds.end(), [](int32_t v) { return v == kKeep; }));
  }
  for (auto [size, type] :
       std::vector<std::pair<size_t, int>>{{0, 0}, {5, 0}, {31, 0}, {41, 3}, {13, 50}}) {
    bytes area(size, 0);
    // The type octet exists only in strings longer than 5. Setting octet 5 to 255 says that no
    // list follows, which leaves the missing length as the only reason for a refusal.
    if (size > 5) area[5] = static_cast<uint8_t>(type), area[4] = 255;
    ExactBytes a(area);
    grib200 kgds, ksec;
    kgds.fill(kKeep);
    ksec.fill(0);
    int32_t iret = -1;
    unpk3(a.view(), ksec, kgds, iret);
    EXPECT_EQ(iret, 2) << size;
    EXPECT_TRUE(std::all_of(kgds.begin(), kgds.end(), [](int32_t v) { return v == kKeep; }));
  }
  // A PDS length far beyond KPDS: 165 words at most, none past the string.
  bytes area(400, 0x11);
  ExactBytes a(area);
  // An allocation of its own lets the sanitizer build notice a write past entry 200.
  auto kpds = std::make_unique<grib200>();
  grib200 ksec{};
  // The largest length three octets can express. The words start at octet 41 in entry 36, so entry
  // 125 holds octets 397 to 400, the last ones present, and the loop has to stop at entry 200.
  at(ksec, 3) = 0xFFFFFF;
  int32_t iret = -1;
  unpk2(a.view(), ksec, *kpds, iret);
  EXPECT_EQ(iret, 0);
  EXPECT_EQ(at(*kpds, 36), 0x11111111);
  EXPECT_EQ(at(*kpds, 125), 0x11111111);  // octets 397-400
  EXPECT_EQ(at(*kpds, 126), 0);           // past the string: not read
}

// ---- PDS ------------------------------------------------------------------------------------

TEST(Hostile, PdsLongerThanKpdsHolds) {
  // Entries 36 to 200 take 165 words of 4 octets, which ends at octet 40 + 660 = 700. With 701
  // octets the words that fit are stored, then status 3 ends the work before the GDS.
  g1w::Pds p;
  p.length = 701;
  p.extra.assign(701 - 28, 0x22);
  Unpacked u = unpack(g1w::message({.pds = g1w::pds(p), .gds = latlon(3, 2), .bds = ramp_bds(6)}));
  EXPECT_EQ(u.iret, 3);
  EXPECT_EQ(at(u.kpds, 5), 11);
  EXPECT_EQ(at(u.kpds, 200), 0x22222222);
  EXPECT_TRUE(u.kgds_untouched());
  EXPECT_TRUE(u.lb_untouched());
  EXPECT_TRUE(u.fld_untouched());

  // The longest PDS that fits completely: the same entry 200 is filled, but now the rest of the
  // message is unpacked too.
  p.length = 700;
  p.extra.assign(700 - 28, 0x22);
  u = unpack(g1w::message({.pds = g1w::pds(p), .gds = latlon(3, 2), .bds = ramp_bds(6)}));
  EXPECT_EQ(u.iret, 0);
  EXPECT_EQ(at(u.kpds, 200), 0x22222222);
  EXPECT_EQ(u.fld[5], 5.0f);
}

// ---- BMS ------------------------------------------------------------------------------------

TEST(Hostile, BitMapsThatDoNotHoldTheirBits) {
  struct Case {
    std::string name;
    int grid;
    bytes bms;
    int32_t status;
  };
  // The fourth octet is the number of padding bits. The 8-octet section has 16 bits behind its 6
  // header octets, so 17 would make the bit count negative and 16 makes it zero.
  bytes padded = g1w::bms({1, 1, 1, 1, 1, 1});  // 8 octets, 10 padding bits
  padded[3] = 17;                               // more padding than bits
  bytes all_padding = g1w::bms({1, 1, 1, 1, 1, 1});
  all_padding[3] = 16;
  // A zero count is well formed for grid 255 and gives 11, no points, although the GDS describes 3
  // x 2: the bit map decides. Grids 21, 23 and 50 need a definite number of bits for their
  // rebuilding, so a wrong number gives 2.
  const std::vector<Case> cases = {
      {"padding beyond the bits", 255, padded, 2},
      {"grid 50 with 963 bits", 50, g1w::bms(std::vector<bool>(963, true)), 2},
      {"grid 23 without bits", 23, g1w::bms({}), 2},
      {"grid 21 without bits", 21, g1w::bms({}), 2},
      {"no bits at all", 255, all_padding, 11},
      {"empty bit map", 255, g1w::bms({}), 11},
  };
  for (const Case& c : cases) {
    Unpacked u = unpack(build({.grid = c.grid, .gds = latlon(3, 2), .bms = c.bms, .values = 6}));
    EXPECT_EQ(u.iret, c.status) << c.name;
    EXPECT_TRUE(u.lb_untouched()) << c.name;
    EXPECT_TRUE(u.fld_untouched()) << c.name;
  }
}

// ---- sweeps over broken messages ---------------------------------------------------------------

std::vector<bytes> sample_messages() {
  // A PDS of 50 octets, so that the sweeps also reach the words stored from octet 41 on.
  g1w::Pds fifty;
  fifty.length = 50;
  fifty.extra.assign(22, 0);
  // The samples take different routes: a plain bit map with 9 of 12 points set, a row list, the
  // grid 50 outline, a predefined octant map, and a long PDS. The largest has 1369 points, which
  // fits the capacity of 1400 used by the sweeps.
  return {
      build({.gds = g1w::gds_lambert({.nx = 4, .ny = 3}),
             .bms = g1w::bms(bits_of(12, [](size_t i) { return i % 4 != 0; })),
             .values = 9}),
      build({.gds = rows_gds(4), .values = 8}),
      build({.grid = 50, .bms = g1w::bms(std::vector<bool>(964, true)), .values = 964}),
      build({.grid = 23, .values = 1333}),
      g1w::message({.pds = g1w::pds(fifty), .gds = latlon(3, 2), .bds = ramp_bds(6)}),
  };
}

// A status newly returned by the unpacker has to be added here, and to the two conditions in
// check_bounds if it leaves fld or lbmap written.
const std::set<int32_t> known_statuses = {0, 1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 98};

// A failing ASSERT leaves only this function, so the sweeps go on with the next message. That is
// why what names the exact input.
void check_bounds(const Unpacked& u, const std::string& what) {
  ASSERT_TRUE(known_statuses.count(u.iret)) << what << " status " << u.iret;
  const bool field = u.iret == 0 || u.iret == 9;
  // These statuses may come after lbmap was filled, and only 0 and 9 after fld was. With any other
  // status both arrays must still hold their presets.
  const bool map = field || u.iret == 1 || u.iret == 5 || u.iret == 7 || u.iret == 11;
  if (!field) {
    ASSERT_TRUE(u.fld_untouched()) << what << " status " << u.iret;
  }
  if (!map) {
    ASSERT_TRUE(u.lb_untouched()) << what << " status " << u.iret;
  }
  if (map) {
    const size_t n = static_cast<size_t>(std::max(0, u.npoints()));
    // The count has to be within the array before it is used as the start of the part that must be
    // untouched.
    ASSERT_LE(n, u.lb.size()) << what;
    ASSERT_TRUE(u.lb_untouched(n)) << what << " status " << u.iret;
  }
}

TEST(Hostile, TruncatedMessagesNeverReadPastTheirEnd) {
  for (const bytes& m : sample_messages()) {
    // Tries each length from 0 to one octet short of the whole message, so the end falls inside
    // every section and on every border between them.
    for (size_t len = 0; len < m.size(); ++len) {
      bytes cut(m.begin(), m.begin() + static_cast<long>(len));
      Unpacked u = unpack(cut, 1400);
      EXPECT_TRUE(u.iret == 1 || u.iret == 2) << len << " status " << u.iret;
      check_bounds(u, "cut at " + std::to_string(len));
    }
  }
}

TEST(Hostile, MutatedHeadersGiveAStatus) {
  // A fixed seed makes the trial number in a failure message repeatable. The generator runs on
  // through the samples, so adding a sample or changing a loop count alters the mutations that
  // follow.
  std::mt19937 rng(20261221);
  const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x20, 0x32, 0x40, 0xC0};
  for (const bytes& m : sample_messages()) {
    // Limits the systematic part to the first 140 octets, where the section headers of short
    // messages lie. The random trials below reach the whole length.
    const size_t head = std::min<size_t>(m.size(), 140);
    for (size_t i = 0; i < head; ++i) {
      for (uint8_t v : values) {
        bytes b = m;
        b[i] = v;
        Unpacked u = unpack(b, 1400);
        check_bounds(u, "octet " + std::to_string(i) + " = " + std::to_string(v));
      }
    }
    for (int trial = 0; trial < 3000; ++trial) {
      bytes b = m;
      // One to four octets are changed together, which can produce lengths and flags that
      // contradict each other in ways a single change cannot.
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) b[rng() % b.size()] = static_cast<uint8_t>(rng());
      Unpacked u = unpack(b, 1400);
      check_bounds(u, "trial " + std::to_string(trial));
    }
  }
}

}  // namespace
