// gribget on files of more messages than the first index load takes (2340
// records of 112 bytes): every search finds what it finds in a file without
// the messages in front, the file is scanned once, and every result equals
// that of gribgetm with a buffer that holds the file's whole index.
#include <map>
#include <utility>

#include "search_fixture.h"

using namespace searchfix;

namespace {

constexpr int kFillers = 3000;

// Reads per (unit, offset), through the file layer's seam.
std::map<std::pair<int32_t, int32_t>, int> reads;
void count_read(int32_t lu, int32_t offset, int32_t) { ++reads[{lu, offset}]; }

int reads_on(int32_t lu) {
  int n = 0;
  for (const auto& [key, count] : reads)
    if (key.first == lu) n += count;
  return n;
}

struct CountReads {
  CountReads() {
    reads.clear();
    set_bfread_observer(count_read);
  }
  ~CountReads() { set_bfread_observer(nullptr); }
};

// The fields the searches ask for: (param, level type, level).
const std::vector<Field> kWanted = {
    {.param = 11, .level = 500, .base = 10},  {.param = 7, .level = 850, .base = 20},
    {.param = 33, .level = 250, .base = 30},  {.param = 52, .level = 1000, .base = 40},
    {.param = 81, .level_type = 1, .level = 0, .base = 50},
};

std::string file_with_fillers(std::string_view name, int fillers, const std::vector<Field>& tail,
                              int long_pds_every = 0) {
  std::vector<bytes> ms;
  for (int n = 0; n < fillers; ++n) {
    Field f{.param = 61, .level_type = 1, .level = 0, .base = static_cast<uint32_t>(n)};
    if (long_pds_every > 0 && n % long_pds_every == 1) {
      f.pds_length = 44;
      f.pds_extra = bytes(16, static_cast<uint8_t>(n));
    }
    ms.push_back(message(f));
  }
  for (const Field& f : tail) ms.push_back(message(f));
  return write(name, ms);
}

// The searches of one unit in a row: a search on another unit rebuilds the
// cache.
std::vector<Get> search_all(int32_t unit, const std::vector<Field>& fields) {
  std::vector<Get> out;
  for (const Field& f : fields) {
    out.emplace_back();
    out.back().keys(f.param, f.level_type, f.level).get(unit);
  }
  return out;
}

TEST(GribgetLargeIndex, FindsTheFieldsBehindThousandsOfMessagesScanningTheFileOnce) {
  // The last field first: its search indexes the whole file.
  const std::vector<Field> order(kWanted.rbegin(), kWanted.rend());
  open(71, file_with_fillers("plain.grb", 0, kWanted));
  const std::vector<Get> plain = search_all(71, order);
  open(72, file_with_fillers("behind.grb", kFillers, kWanted));
  CountReads counting;
  std::vector<Get> behind = search_all(72, {order[0]});
  const int scan_reads = reads_on(72) - 1;  // less the message delivered
  const int first_byte = reads[{72, 0}];
  for (size_t w = 1; w < order.size(); ++w) behind.push_back(search_all(72, {order[w]})[0]);
  for (size_t w = 0; w < order.size(); ++w) {
    ASSERT_EQ(plain[w].iret, 0) << w;
    ASSERT_EQ(behind[w].iret, 0) << w;
    EXPECT_EQ(behind[w].k, plain[w].k + kFillers) << w;
    EXPECT_EQ(behind[w].kf, plain[w].kf) << w;
    EXPECT_EQ(behind[w].kpds, plain[w].kpds) << w;
    EXPECT_EQ(behind[w].kgds, plain[w].kgds) << w;
    EXPECT_EQ(behind[w].fld, plain[w].fld) << w;
    EXPECT_EQ(behind[w].lb, plain[w].lb) << w;
  }
  // Scanned once: the later searches read their messages and nothing else,
  // and no part of the file is read again from its start.
  EXPECT_EQ(reads_on(72), scan_reads + static_cast<int>(order.size()));
  EXPECT_EQ((reads[{72, 0}]), first_byte);
  EXPECT_LE(scan_reads, 6 * (kFillers + static_cast<int>(kWanted.size())));

  // An absent field searches the kept index and reads nothing.
  const int before = reads_on(72);
  Get absent;
  absent.keys(34, 100, 500).get(72);
  EXPECT_EQ(absent.iret, 99);
  EXPECT_EQ(at(absent.kpds, 5), 81);  // the last record compared
  EXPECT_EQ(reads_on(72), before);
}

TEST(GribgetLargeIndex, ANegativeSkipCountScansAgain) {
  open(73, file_with_fillers("again.grb", kFillers, kWanted));
  CountReads counting;
  Get g;
  g.keys(81, 1, 0).get(73);
  ASSERT_EQ(g.iret, 0);
  const int first_byte = reads[{73, 0}];
  EXPECT_GT(first_byte, 0);
  g.keys(33, 100, 250).get(73);
  ASSERT_EQ(g.iret, 0);
  EXPECT_EQ((reads[{73, 0}]), first_byte);
  g.keys(33, 100, 250).get(73, -1);
  ASSERT_EQ(g.iret, 0);
  EXPECT_EQ(g.k, kFillers + 3);
  EXPECT_EQ((reads[{73, 0}]), 2 * first_byte);
}

// gribgetm with a buffer that takes every record: one load, the Part of the
// index the search results are defined by.
struct WholeIndex {
  std::vector<uint8_t> buf = std::vector<uint8_t>(size_t{4} << 20);
  int32_t nlen = 0, nnum = 0, mnum = 0;
  void get(int32_t unit, int32_t skip, Get& g) {
    gribgetm(unit, 0, static_cast<int32_t>(g.fld.size()), skip, g.jpds, g.jgds,
             static_cast<int32_t>(buf.size()), buf, nlen, nnum, mnum, g.kf, g.k, g.kpds, g.kgds,
             g.lb, g.fld, g.iret);
  }
};

struct Search {
  const char* what;
  std::vector<std::pair<int, int>> jpds;  // (entry, value)
  std::vector<std::pair<int, int>> jgds;
  int32_t skip = 0;
};

const std::vector<Search> kSearches = {
    {"the converters' keys", {{5, 7}, {6, 100}, {7, 850}}},
    {"a filler deep in the file", {{5, 61}, {6, 1}}, {}, 2500},
    {"no record matches (KPDS of the last record)", {{5, 34}, {6, 100}, {7, 500}}},
    {"no keys at all", {}, {}, 2999},
    {"skip past the last record", {{5, 11}}, {}, kFillers + 10},
    {"more keys", {{1, 7}, {2, 89}, {5, 33}, {7, 250}, {19, 2}}},
    {"a key on a PDS octet past 28 that no record matches", {{5, 11}, {22, 1}}},
    {"grid keys", {{3, 255}, {5, 11}}, {{2, 3}, {3, 2}}},
    {"grid keys that match nothing", {{3, 255}, {5, 61}}, {{2, 4}}},
};

void run_searches(std::string_view name, int long_pds_every, int32_t unit_get,
                  int32_t unit_whole) {
  const std::string path = file_with_fillers(name, kFillers, kWanted, long_pds_every);
  open(unit_get, path);
  open(unit_whole, path);
  for (const Search& s : kSearches) {
    Get mine, whole;
    for (Get* g : {&mine, &whole}) {
      for (auto [e, v] : s.jpds) at(g->jpds, e) = v;
      for (auto [e, v] : s.jgds) at(g->jgds, e) = v;
    }
    mine.get(unit_get, s.skip);
    WholeIndex w;
    w.get(unit_whole, -1 - s.skip, whole);
    EXPECT_EQ(mine.iret, whole.iret) << s.what;
    EXPECT_EQ(mine.k, whole.k) << s.what;
    EXPECT_EQ(mine.kf, whole.kf) << s.what;
    EXPECT_EQ(mine.kpds, whole.kpds) << s.what;
    EXPECT_EQ(mine.kgds, whole.kgds) << s.what;
    EXPECT_EQ(mine.fld, whole.fld) << s.what;
    EXPECT_EQ(mine.lb, whole.lb) << s.what;
  }
}

TEST(GribgetLargeIndex, EverySearchEqualsOneOverTheWholeIndex) {
  run_searches("same.grb", 0, 74, 75);
}

TEST(GribgetLargeIndex, EverySearchEqualsOneOverTheWholeIndexWithPdsLengthsMixed) {
  // Some records carry PDS octets past 28, so a search leaves in KPDS what
  // the records it compared wrote one over the other.
  run_searches("mixed.grb", 7, 76, 77);
}

}  // namespace
