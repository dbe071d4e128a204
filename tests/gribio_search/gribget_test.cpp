// gribget: the converters' one entry, with the index cache kept per unit.
// Every test uses its own unit, so its first call builds a fresh index.
#include <set>

#include "search_fixture.h"

using namespace searchfix;

namespace {

TEST(Gribget, DeliversTheFieldWithItsDescriptions) {
  const std::string path = write("deliver.grb", {message({.param = 11, .base = 40})});
  open(31, path);
  Get g;
  g.keys(11).get(31);
  ASSERT_EQ(g.iret, 0);
  EXPECT_EQ(g.kf, 6);
  EXPECT_EQ(g.k, 1);
  EXPECT_EQ(at(g.kpds, 5), 11);
  EXPECT_EQ(at(g.kpds, 7), 500);
  EXPECT_EQ(at(g.kgds, 2), 3);
  EXPECT_EQ(at(g.kgds, 3), 2);
  EXPECT_EQ(std::vector<float>(g.fld.begin(), g.fld.begin() + 6),
            (std::vector<float>{40, 41, 42, 43, 44, 45}));
  EXPECT_EQ(std::vector<uint8_t>(g.lb.begin(), g.lb.begin() + 6), std::vector<uint8_t>(6, 1));
  EXPECT_EQ(g.fld[6], kSentinel);
}

TEST(Gribget, FirstOfTwoMatchingMessagesWins) {
  const std::string path =
      write("two.grb", {message({.param = 33, .base = 1}), message({.param = 11, .p1 = 6, .base = 10}),
                        message({.param = 11, .p1 = 12, .base = 20})});
  open(32, path);
  Get g;
  g.keys(11).get(32);
  ASSERT_EQ(g.iret, 0);
  EXPECT_EQ(g.k, 2);
  EXPECT_EQ(at(g.kpds, 14), 6);
  EXPECT_EQ(g.fld[0], 10.0f);
}

TEST(Gribget, GridKeysCountOnlyForGridsDefinedByTheirGds) {
  const std::string path = write("grids.grb", {message({.ni = 3, .nj = 2, .base = 1}),
                                               message({.ni = 4, .nj = 2, .base = 50})});
  open(33, path);
  Get by_gds;
  by_gds.keys(11);
  at(by_gds.jpds, 3) = 255;
  at(by_gds.jgds, 2) = 4;
  by_gds.get(33);
  ASSERT_EQ(by_gds.iret, 0);
  EXPECT_EQ(by_gds.k, 2);
  EXPECT_EQ(by_gds.kf, 8);
  EXPECT_EQ(by_gds.fld[0], 50.0f);

  Get ignored;
  ignored.keys(11);
  at(ignored.jgds, 2) = 4;  // jpds(3) is not 255: not compared
  ignored.get(33);
  ASSERT_EQ(ignored.iret, 0);
  EXPECT_EQ(ignored.k, 1);
  EXPECT_EQ(at(ignored.kgds, 2), 3);
}

TEST(Gribget, AbsentFieldLeavesTheCallersArrays) {
  const std::string path = write("absent.grb", {message({.param = 11}), message({.param = 33, .p1 = 9})});
  open(34, path);
  Get g;
  g.keys(52).get(34);
  EXPECT_EQ(g.iret, 99);
  EXPECT_EQ(g.kf, kUntouched);
  EXPECT_EQ(g.k, kUntouched);
  EXPECT_TRUE(g.fld_untouched());
  EXPECT_TRUE(g.lb_untouched());
  // KPDS holds the last record compared
  EXPECT_EQ(at(g.kpds, 5), 33);
  EXPECT_EQ(at(g.kpds, 14), 9);
}

TEST(Gribget, CapacityOnePointShort) {
  const std::string path = write("short.grb", {message({.param = 11})});
  open(35, path);
  Get g;
  g.keys(11).get(35, 0, 5);
  EXPECT_EQ(g.iret, 98);
  EXPECT_EQ(g.kf, kUntouched);
  EXPECT_EQ(g.k, 1);
  EXPECT_TRUE(g.fld_untouched());
  EXPECT_TRUE(g.lb_untouched());
  EXPECT_EQ(at(g.kpds, 5), 11);
  EXPECT_EQ(at(g.kgds, 2), 3);
  EXPECT_EQ(at(g.kgds, 3), 2);
  Get exact;
  exact.keys(11).get(35, 0, 6);
  EXPECT_EQ(exact.iret, 0);
}

TEST(Gribget, ThePointCountLimitIsJfNotTheSpans) {
  // no GDS: the index record implies 0 points, the message 1369 (grid 21)
  g1w::Pds p;
  p.grid = 21;
  std::vector<uint32_t> x(1333, 3);
  const bytes m = g1w::message({.pds = g1w::pds(p),
                                .bds = g1w::bds_simple({.packed = x, .nbits = 8})});
  const std::string path = write("jf.grb", {m});
  open(36, path);
  Get g(2000);
  g.keys(11).get(36, 0, 1000);
  EXPECT_NE(g.iret, 0);
  EXPECT_EQ(g.kf, 0);
  EXPECT_TRUE(g.fld_untouched());
  Get room(2000);
  room.keys(11).get(36, 0, 1369);
  ASSERT_EQ(room.iret, 0);
  EXPECT_EQ(room.kf, 1369);
  EXPECT_EQ(room.fld[1368], 3.0f);
  EXPECT_EQ(room.fld[1369], kSentinel);
}

TEST(Gribget, HugeGridIsACapacityFaultNotAnOverflow) {
  // 65535 x 65535 points does not fit 32 bits
  g1w::Pds p;
  const bytes m = g1w::message({.pds = g1w::pds(p), .gds = g1w::gds_latlon({.ni = 65535, .nj = 65535}),
                                .bds = g1w::bds_simple({.packed = {1, 2, 3, 4}, .nbits = 8})});
  const std::string path = write("huge.grb", {m});
  open(37, path);
  Get g;
  g.keys(11).get(37, 0, INT32_MAX);  // no array could hold it; the search refuses first
  EXPECT_EQ(g.iret, 98);
  EXPECT_TRUE(g.fld_untouched());
}

TEST(Gribget, TwoCallsScanOnceAndANegativeSkipRescans) {
  // The file changes under the cache: the second call still finds the old
  // record, and reads the message now at its offset.
  const bytes a11 = message({.param = 11, .base = 1});
  const bytes a33 = message({.param = 33, .base = 100});
  const std::string path = write("rescan.grb", {a11, a33});
  open(38, path);
  Get first;
  first.keys(11).get(38);
  ASSERT_EQ(first.iret, 0);
  ASSERT_EQ(first.k, 1);

  g1w::write_file(path, g1w::concat({a33, message({.param = 11, .base = 200})}));
  Get kept;
  kept.keys(11).get(38);
  ASSERT_EQ(kept.iret, 0);
  EXPECT_EQ(kept.k, 1);
  EXPECT_EQ(at(kept.kpds, 5), 33);  // the message read from the changed file
  EXPECT_EQ(kept.fld[0], 100.0f);

  Get rescanned;
  rescanned.keys(11).get(38, -1);
  ASSERT_EQ(rescanned.iret, 0);
  EXPECT_EQ(rescanned.k, 2);
  EXPECT_EQ(rescanned.fld[0], 200.0f);
}

TEST(Gribget, ASearchOnAnotherUnitRebuildsTheIndex) {
  const std::string one = write("unit_a.grb", {message({.param = 11, .base = 1})});
  const std::string two = write("unit_b.grb", {message({.param = 33}), message({.param = 11, .base = 9})});
  open(39, one);
  open(40, two);
  Get a;
  a.keys(11).get(39);
  Get b;
  b.keys(11).get(40);
  ASSERT_EQ(b.iret, 0);
  EXPECT_EQ(b.k, 2);
  EXPECT_EQ(b.fld[0], 9.0f);
  Get again;
  again.keys(11).get(39);
  EXPECT_EQ(again.k, 1);
  EXPECT_EQ(again.fld[0], 1.0f);
}

TEST(Gribget, ReopenedUnitKeepsTheFirstFilesIndex) {
  const bytes first = message({.param = 11, .ni = 4, .nj = 4});
  const bytes second = message({.param = 33, .ni = 4, .nj = 4});
  const std::string path = write("layout1.grb", {first, second});
  open(11, path);
  Get g;
  g.keys(33).get(11, -1);
  ASSERT_EQ(g.iret, 0);
  ASSERT_EQ(g.k, 2);

  // another layout, too short for the kept offset and length
  open(11, write("layout2.grb", {message({.param = 33, .ni = 2, .nj = 1})}));
  Get past;
  past.keys(33).get(11);
  EXPECT_EQ(past.iret, 97);
  EXPECT_EQ(past.kf, 0);
  EXPECT_EQ(past.k, 2);
  EXPECT_TRUE(past.fld_untouched());
  EXPECT_TRUE(past.lb_untouched());

  // long enough, but no message where the record points
  g1w::FileImage img;
  img.gap(4000, 'x');
  const std::string filler = g1w::scratch_path("layout3.grb");
  img.write(filler);
  open(11, filler);
  Get none;
  none.keys(33).get(11);
  EXPECT_EQ(none.iret, 1);
  EXPECT_EQ(none.kf, 0);
  EXPECT_EQ(none.k, 2);
  EXPECT_TRUE(none.fld_untouched());

  // a negative skip count rebuilds the index from the file now open
  Get rebuilt;
  rebuilt.keys(33).get(11, -1);
  EXPECT_EQ(rebuilt.iret, 99);
}

TEST(Gribget, FirstMessageMustBeginWithinTheFirst32000Bytes) {
  struct Case {
    size_t lead;
    int32_t want;
  };
  for (const Case c : {Case{31992, 0}, Case{31993, 99}, Case{32000, 99}}) {
    SCOPED_TRACE(c.lead);
    g1w::FileImage img;
    img.gap(c.lead);
    img.add(message({.param = 11}));
    const std::string path = g1w::scratch_path("late.grb");
    img.write(path);
    open(41, path);
    Get g;
    g.keys(11).get(41, -1);
    EXPECT_EQ(g.iret, c.want);
    Get any;
    any.get(41);
    EXPECT_EQ(any.iret, c.want);
  }
}

TEST(Gribget, UnpackerStatusIsPassedOnWithoutAField) {
  g1w::Pds p;
  p.length = 50;  // no restore of differences after a refused data section
  const bytes m = g1w::message(
      {.pds = g1w::pds(p), .gds = g1w::gds_latlon({.ni = 2, .nj = 2}),
       .bds = g1w::bds_simple({.packed = {1, 2, 3, 4}, .nbits = 8, .flags = 0x40})});
  open(42, write("eleven.grb", {m}));
  Get g;
  g.keys(11).get(42);
  EXPECT_EQ(g.iret, 11);
  EXPECT_EQ(g.kf, 0);
  EXPECT_EQ(g.k, 1);
  EXPECT_TRUE(g.fld_untouched());
}

TEST(Gribget, UnreadableIndexFileGives96AndTheCacheIsDropped) {
  const std::string path = write("noindex.grb", {message({.param = 11})});
  open(43, path);
  open(44, path);  // not an index file
  Get g;
  g.keys(11);
  gribget(43, 44, 100, 0, g.jpds, g.jgds, g.kf, g.k, g.kpds, g.kgds, g.lb, g.fld, g.iret);
  EXPECT_EQ(g.iret, 96);
  EXPECT_EQ(g.kf, kUntouched);
  EXPECT_EQ(g.k, kUntouched);
  EXPECT_TRUE(g.fld_untouched());
  // the next search on the GRIB unit itself builds its own index
  Get next;
  next.keys(11).get(43);
  EXPECT_EQ(next.iret, 0);
}

TEST(Gribget, UnitThatIsNotOpenFindsNothing) {
  Get g;
  g.keys(11).get(998, -1);
  EXPECT_EQ(g.iret, 99);
  EXPECT_TRUE(g.fld_untouched());
}

TEST(Gribget, FieldOfSecondOrderDifferencesIsRestored) {
  // 50-octet PDS: first value 10, first difference 1, second scale -1;
  // the sums give 10 11 13 17 24 35, times 2^-1, row 2 turned round.
  g1w::Pds p;
  p.length = 50;
  p.extra.assign(22, 0);
  const auto first = g1w::ibm_bytes(10.0), diff = g1w::ibm_bytes(1.0);
  std::copy(first.begin(), first.end(), p.extra.begin() + 12);
  std::copy(diff.begin(), diff.end(), p.extra.begin() + 16);
  p.extra[20] = 0x80;
  p.extra[21] = 0x01;
  const bytes m = g1w::message({.pds = g1w::pds(p), .gds = g1w::gds_latlon({.ni = 3, .nj = 2}),
                                .bds = g1w::bds_simple({.packed = {0, 0, 1, 2, 3, 4}, .nbits = 8})});
  open(49, write("unsord.grb", {m}));
  Get g;
  g.keys(11).get(49);
  ASSERT_EQ(g.iret, 0);
  EXPECT_EQ(std::vector<float>(g.fld.begin(), g.fld.begin() + 6),
            (std::vector<float>{5.0f, 5.5f, 6.5f, 17.5f, 12.0f, 8.5f}));
}

}  // namespace

namespace {

using namespace searchfix;

TEST(Gribget, AMessageThatCouldNotBeIndexedNeverMatches) {
  // The middle message's PDS length points past its end: its index record is
  // all zeros, and even a search with every key -1 passes over it.
  bytes broken = message({.param = 33, .base = 1});
  g1w::set_u(broken, 8, 200, 3);
  const std::string path =
      write("unindexed.grb", {message({.param = 11, .base = 10}), broken,
                              message({.param = 52, .base = 20})});
  open(45, path);
  Get first;
  first.get(45, 0);
  ASSERT_EQ(first.iret, 0);
  EXPECT_EQ(first.k, 1);
  Get next;
  next.get(45, 1);
  ASSERT_EQ(next.iret, 0);
  EXPECT_EQ(next.k, 3);
  EXPECT_EQ(at(next.kpds, 5), 52);
  EXPECT_EQ(next.fld[0], 20.0f);
  Get beyond;
  beyond.get(45, 3);
  EXPECT_EQ(beyond.iret, 99);
}

}  // namespace

namespace {

using namespace searchfix;

// A quasi-regular grid of 180 one-point rows: more rows than kgds can list,
// so its grid description is refused.
bytes too_many_rows(int param) {
  g1w::Pds p;
  p.param = param;
  bytes g = g1w::gds_latlon({.ni = 65535, .nj = 180, .la1 = 60000, .la2 = 50000, .lo2 = 10000,
                             .di = 65535, .dj = 1000, .pv = 33});
  for (int r = 0; r < 180; ++r) g1w::put_u(g, 1, 2);
  std::vector<uint32_t> x(180, 5);
  return g1w::message({.pds = g1w::pds(p), .gds = g1w::section(g),
                       .bds = g1w::bds_simple({.packed = x, .nbits = 8})});
}

TEST(Gribget, GridKeysNeverMatchARefusedGridDescription) {
  const std::string path =
      write("refused_gds.grb", {message({.param = 11, .ni = 23, .nj = 2}), too_many_rows(52)});
  open(46, path);
  Get g;
  g.keys(11).get(46);
  ASSERT_EQ(g.iret, 0);
  ASSERT_EQ(at(g.kgds, 2), 23);
  // The second record's grid cannot be described: a grid key equal to what
  // the caller's kgds still holds from the first record must not match it.
  g.keys(52);
  at(g.jpds, 3) = 255;
  at(g.jgds, 2) = 23;
  g.get(46);
  EXPECT_EQ(g.iret, 99);
  // Without grid keys the record is found, and nothing is delivered from it.
  Get plain;
  plain.keys(52).get(46);
  EXPECT_EQ(plain.k, 2);
  EXPECT_NE(plain.iret, 0);
  EXPECT_TRUE(plain.fld_untouched());
}

}  // namespace

namespace {

using namespace searchfix;

// Files that mix editions: the scan finds the edition 2 message, whose index
// record never matches, so every search goes on to the next edition 1
// message and takes its descriptions from that message alone.
TEST(Gribget, EditionTwoMessagesAreNeverFound) {
  const std::string path =
      write("mixed_editions.grb",
            {message({.param = 11, .subcentre = 3, .base = 10}), g1w::message_edition2(64),
             message({.param = 52, .base = 20})});
  open(47, path);
  Get first;
  first.get(47, 0);
  ASSERT_EQ(first.iret, 0);
  EXPECT_EQ(first.k, 1);
  EXPECT_EQ(at(first.kpds, 5), 11);
  Get next;
  next.get(47, 1);
  ASSERT_EQ(next.iret, 0);
  EXPECT_EQ(next.k, 3);
  EXPECT_EQ(at(next.kpds, 5), 52);
  EXPECT_EQ(next.kf, 6);
  EXPECT_EQ(next.fld[0], 20.0f);
  // The PDS octets after 26 are those of the message found.
  EXPECT_EQ(at(next.kpds, 23), 0);
  EXPECT_EQ(at(next.kpds, 22), 0);
  Get keyed;
  keyed.keys(52).get(47);
  ASSERT_EQ(keyed.iret, 0);
  EXPECT_EQ(keyed.k, 3);
  Get beyond;
  beyond.get(47, 3);
  EXPECT_EQ(beyond.iret, 99);
}

// A quasi-regular grid whose row list follows vertical coordinates: the
// search counts the list's points, so the field fits a capacity of exactly
// that many.
TEST(Gribget, RowListAfterVerticalCoordinatesCountsItsPoints) {
  bytes g = g1w::gds_latlon({.ni = 65535, .nj = 3, .la1 = 60000, .la2 = 50000, .lo2 = 10000,
                             .di = 65535, .dj = 1000, .nv = 2, .pv = 33});
  for (uint64_t c : {0x41100000u, 0x3F800000u}) g1w::put_u(g, c, 4);
  for (uint64_t r : {2u, 4u, 6u}) g1w::put_u(g, r, 2);
  std::vector<uint32_t> x(12);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<uint32_t>(i);
  g1w::Pds p;
  const std::string path = write(
      "rows_after_pv.grb", {g1w::message({.pds = g1w::pds(p), .gds = g1w::section(g),
                                          .bds = g1w::bds_simple({.packed = x, .nbits = 8})})});
  open(48, path);
  Get exact(12);
  exact.keys(11).get(48);
  ASSERT_EQ(exact.iret, 0);
  EXPECT_EQ(exact.kf, 12);
  EXPECT_EQ(at(exact.kgds, 21), 12);
  EXPECT_EQ(at(exact.kgds, 24), 6);
  EXPECT_EQ(exact.fld[11], 11.0f);
  Get short_by_one(11);
  short_by_one.keys(11).get(48);
  EXPECT_EQ(short_by_one.iret, 98);
  EXPECT_TRUE(short_by_one.fld_untouched());
}

}  // namespace

namespace {

// Every status gribget gives has words of its own, for the stop lines that
// print one.
TEST(GribgetStatusText, EachStatusHasItsOwnWords) {
  const int32_t statuses[] = {0, 1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 96, 97, 98, 99};
  std::set<std::string> seen;
  for (int32_t st : statuses) {
    const std::string words = gribget_status_text(st);
    EXPECT_FALSE(words.empty()) << st;
    EXPECT_NE(words, gribget_status_text(6)) << st;
    EXPECT_TRUE(seen.insert(words).second) << st << ": " << words;
  }
  EXPECT_EQ(std::string(gribget_status_text(11)), "packing not handled, or no grid point");
  EXPECT_EQ(std::string(gribget_status_text(99)), "no record with these keys");
  for (int32_t other : {-1, 6, 8, 13, 95, 100}) EXPECT_EQ(std::string(gribget_status_text(other)), "status unknown");
}

}  // namespace
