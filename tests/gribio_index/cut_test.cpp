// Files whose scan ends inside a message: a header whose claimed length runs
// past the end of the file is kept per file name, with where it begins, what
// it claims and the file's size; a file that ends cleanly, or a later whole
// copy of the same name, leaves no entry.
#include <algorithm>
#include <optional>

#include "index_fixture.h"
#include "search.h"

namespace {

using namespace index_test;

std::optional<CutMessage> cut_of(const std::string& path) {
  std::vector<CutMessage> cuts;
  cut_messages(cuts);
  for (const CutMessage& c : cuts)
    if (c.path == path) return c;
  return std::nullopt;
}

bytes first_part(const bytes& m, size_t n) { return bytes(m.begin(), m.begin() + static_cast<ptrdiff_t>(n)); }

struct CutCase {
  const char* what;
  size_t gap_before;      // filler before the whole messages
  int whole;              // whole messages first
  size_t gap_to_last;     // filler between them and the last message
  bool edition2;          // the last message an edition 2 message
  size_t keep;            // bytes of the last message kept (0: all of it)
  size_t filler_after;    // filler after it
  bool cut;               // an entry expected
};

TEST(CutMessages, KeptForAScanThatEndsInsideAMessage) {
  const bytes m = small_message();
  const bytes big = small_message(33, 28, true, 300);
  const bytes m2 = g1w::message_edition2(200);
  const std::vector<CutCase> cases = {
      {"last of three cut", 0, 2, 0, false, 150, 0, true},
      {"cut right after the length octets", 0, 2, 0, false, 8, 0, true},
      {"cut one byte short", 0, 2, 0, false, big.size() - 1, 0, true},
      {"the only message cut, after filler", 100, 0, 0, false, 150, 0, true},
      {"edition 2 message cut", 0, 1, 0, true, 100, 0, true},
      {"edition 2 cut inside its length octets", 0, 1, 0, true, 12, 0, false},
      {"cut after a bridged gap", 0, 1, 3992, false, 150, 0, true},
      {"cut beyond the window", 0, 1, 3993, false, 150, 0, false},
      {"ends cleanly", 0, 2, 0, false, 0, 0, false},
      {"ends cleanly after filler", 0, 2, 0, false, 0, 500, false},
  };
  int32_t lu = 460;
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    g1w::FileImage f;
    f.gap(c.gap_before, 'x');
    for (int k = 0; k < c.whole; ++k) f.add(m);
    f.gap(c.gap_to_last, 'x');
    const bytes& last = c.edition2 ? m2 : big;
    const size_t at = f.add(c.keep == 0 ? last : first_part(last, c.keep));
    f.gap(c.filler_after, 'x');
    const std::string path = g1w::scratch_path(std::string("cut_") + std::to_string(lu));
    f.write(path);
    scan_file(path, ++lu);
    const auto found = cut_of(path);
    ASSERT_EQ(found.has_value(), c.cut);
    if (!c.cut) continue;
    EXPECT_EQ(found->offset, static_cast<int64_t>(at));
    EXPECT_EQ(found->length, static_cast<int64_t>(last.size()));
    EXPECT_EQ(found->size, static_cast<int64_t>(f.data.size()));
  }
}

TEST(CutMessages, TheLatestScanOfANameDecidesAndFilesKeepTheirOrder) {
  const bytes m = small_message();
  const std::string a = g1w::scratch_path("cut_order_a");
  const std::string b = g1w::scratch_path("cut_order_b");
  g1w::FileImage cut;
  cut.add(m);
  cut.add(first_part(m, m.size() / 2));
  cut.write(a);
  cut.write(b);
  scan_file(a, 480);
  scan_file(b, 481);
  scan_file(a, 482);  // scanned again, still cut: one entry, still first
  std::vector<CutMessage> cuts;
  cut_messages(cuts);
  const auto pos = [&](const std::string& p) {
    return std::find_if(cuts.begin(), cuts.end(), [&](const CutMessage& c) { return c.path == p; }) -
           cuts.begin();
  };
  EXPECT_EQ(std::count_if(cuts.begin(), cuts.end(), [&](const CutMessage& c) { return c.path == a; }), 1);
  EXPECT_LT(pos(a), pos(b));
  ASSERT_TRUE(cut_of(b).has_value());

  // The copy completed: the next scan of the name forgets the cut.
  g1w::FileImage whole;
  whole.add(m);
  whole.add(m);
  whole.write(b);
  scan_file(b, 483);
  EXPECT_FALSE(cut_of(b).has_value());
  EXPECT_TRUE(cut_of(a).has_value());
}

// The index of gribget records it too, and a search that finds the records
// of the whole messages still delivers them.
TEST(CutMessages, GribgetScanRecordsTheCut) {
  const bytes m = small_message();
  const std::string path = g1w::scratch_path("cut_gribget");
  g1w::FileImage f;
  f.add(m);
  const size_t at = f.add(first_part(m, 20));
  f.write(path);
  int32_t iret = 0;
  bfopenr(490, path, iret);
  ASSERT_EQ(iret, 0);
  grib200 jpds, jgds, kpds{}, kgds{};
  jpds.fill(-1);
  jgds.fill(-1);
  std::vector<uint8_t> lb(10);
  std::vector<float> fld(10);
  int32_t kf = 0, k = 0;
  gribget(490, 0, 10, -1, jpds, jgds, kf, k, kpds, kgds, lb, fld, iret);
  EXPECT_EQ(iret, 0);
  bfclose(490, iret);
  const auto found = cut_of(path);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->offset, static_cast<int64_t>(at));
  EXPECT_EQ(found->length, static_cast<int64_t>(m.size()));
  EXPECT_EQ(found->size, static_cast<int64_t>(at + 20));
}

}  // namespace
