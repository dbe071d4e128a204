// gribgetm with a caller's index buffer (partial loads), gribsrch, gribread,
// lengds and pdsext.
#include <array>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "index.h"
#include "search_fixture.h"

using namespace searchfix;

namespace {

// The caller's own index cache for gribgetm.
struct Cache {
  // Its size is the capacity handed to gribgetm, so it decides how many index records one load can
  // hold.
  std::vector<uint8_t> buf;
  // These carry over from call to call and must stay with buf. nlen is the record length, nnum the
  // count of records held and mnum the records before the first one held, stored as -1 - count
  // while the buffer is partial.
  int32_t nlen = 0, nnum = 0, mnum = 0;
  explicit Cache(size_t bytes) : buf(bytes) {}
  void get(int32_t unit, int32_t skip, Get& g) {
    // The capacity for field points comes from g.fld, so a Get has to be sized before the call.
    gribgetm(unit, 0, static_cast<int32_t>(g.fld.size()), skip, g.jpds, g.jgds,
             static_cast<int32_t>(buf.size()), buf, nlen, nnum, mnum, g.kf, g.k, g.kpds, g.kgds,
             g.lb, g.fld, g.iret);
  }
};

// Message p has parameter p and base 10 * p, so the first field value tells which message was
// delivered: 30 means the third.
std::string five_params(std::string_view name) {
  std::vector<bytes> ms;
  for (int p = 1; p <= 5; ++p) ms.push_back(message({.param = p, .base = static_cast<uint32_t>(10 * p)}));
  return write(name, ms);
}

// One Cache serves the whole table, so each step starts from the part its predecessor left loaded.
// Reordering the steps changes the expected mnum and nnum.
TEST(Gribgetm, PartialBuffersAreSearchedPartByPart) {
  open(51, five_params("parts.grb"));
  Cache c(3 * 112);  // three records a load
  struct Step {
    // The skip count as gribgetm takes it: -1 rebuilds the index from the first record, 0 and up
    // search on from what is cached.
    int param, skip;
    // k counts from the start of the file, not of the part: parameter 5 is the second record of
    // the last part, and 3 + 2 gives 5.
    int32_t k, mnum, nnum;
  };
  const Step steps[] = {
      {5, -1, 5, 3, 2},   // first part misses, the last part (records 4, 5) holds it
      {1, 0, 1, -1, 3},   // before the buffer: reload from 0; a partial buffer keeps -1 - 0
      {2, 0, 2, -1, 3},   // found in the kept partial buffer
      {4, 0, 4, 3, 2},    // not in the kept part: the next part is loaded
      {4, 3, 4, 3, 2},    // skip 3 searches the kept last part from its first record
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "param " << s.param << " skip " << s.skip);
    Get g;
    g.keys(s.param);
    c.get(51, s.skip, g);
    ASSERT_EQ(g.iret, 0);
    EXPECT_EQ(g.k, s.k);
    EXPECT_EQ(c.mnum, s.mnum);
    EXPECT_EQ(c.nnum, s.nnum);
    EXPECT_EQ(c.nlen, 112);
    EXPECT_EQ(g.fld[0], static_cast<float>(10 * s.param));
  }
  // The kept part starts at record 4, so skip 0 goes back to the first record. Parameter 9 is in
  // neither part, and the search has to end with 99 once the last part is done.
  Get missing;
  missing.keys(9);
  c.get(51, 0, missing);
  EXPECT_EQ(missing.iret, 99);
}

// The four messages differ only in their base, so the first field value equals the number of
// matching records passed over.
TEST(Gribgetm, SkipCountPassesOverRecords) {
  std::vector<bytes> ms;
  for (int i = 0; i < 4; ++i) ms.push_back(message({.param = 11, .base = static_cast<uint32_t>(i)}));
  open(52, write("same.grb", ms));
  // Room for 2340 records of 112 bytes, so all four are held after one load.
  Cache c(262144);
  // The -1 comes first and fills the cache that the other counts then search.
  for (int32_t skip : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(skip);
    Get g;
    g.keys(11);
    c.get(52, skip, g);
    // A negative count stands for -1 - skip records: -1 passes none, while 3 passes three and
    // delivers record 4.
    const int32_t past = skip < 0 ? -1 - skip : skip;
    ASSERT_EQ(g.iret, 0);
    EXPECT_EQ(g.k, past + 1);
    EXPECT_EQ(g.fld[0], static_cast<float>(past));
  }
  Get beyond;
  beyond.keys(11);
  // Skipping 4 of 4 records leaves nothing to compare.
  c.get(52, 4, beyond);
  EXPECT_EQ(beyond.iret, 99);
  Get negative;
  negative.keys(11);
  c.get(52, -3, negative);  // -1 - n: past n = 2 records, rebuilt
  EXPECT_EQ(negative.k, 3);
}

TEST(Gribgetm, BufferTooSmallForOneRecordFailsInsteadOfLooping) {
  open(53, five_params("tiny.grb"));
  // An index record takes 112 bytes, so 100 bytes hold none and loading further parts could never
  // make progress.
  Cache c(100);
  Get g;
  g.keys(3);
  c.get(53, -1, g);
  // 96 is distinct from the 99 of a search that finds nothing, so a caller can tell that the index
  // could not be loaded.
  EXPECT_EQ(g.iret, 96);
  EXPECT_TRUE(g.fld_untouched());
}

TEST(Gribsrch, NoMatchLeavesTheLastRecordExamined) {
  open(54, five_params("srch.grb"));
  std::vector<uint8_t> buf(262144);
  int32_t nlen = 0, nnum = 0, st = -1;
  ixscan(54, 32000, 4000, 0, static_cast<int32_t>(buf.size()), buf, nlen, nnum, st);
  ASSERT_EQ(nnum, 5);
  grib200 jpds, jgds, jpdsx, kpds{}, kgds{}, kpdsx{};
  jpds.fill(-1);
  jgds.fill(-1);
  jpdsx.fill(-1);
  // Start values that no search returns, so the checks below show that the outputs were really
  // written.
  int32_t k = 0, lskip = -5, lgrib = -5, iret = -5;

  at(jpds, 5) = 4;
  gribsrch(buf, nlen, nnum, 1, jpds, jgds, jpdsx, k, kpds, kgds, kpdsx, lskip, lgrib, iret);
  EXPECT_EQ(iret, 0);
  // k counts from the start of the buffer and includes the skipped record: one skipped and three
  // compared gives 4.
  EXPECT_EQ(k, 4);
  EXPECT_EQ(lgrib, static_cast<int32_t>(message({.param = 4}).size()));
  // The messages are equally long, so the fourth starts after three lengths.
  EXPECT_EQ(lskip, 3 * lgrib);

  at(jpds, 5) = 2;  // only before the skipped records
  // Records 3, 4 and 5 are compared and none has parameter 2, so k and KPDS describe record 5
  // while offset and length go to 0.
  gribsrch(buf, nlen, nnum, 2, jpds, jgds, jpdsx, k, kpds, kgds, kpdsx, lskip, lgrib, iret);
  EXPECT_EQ(iret, 1);
  EXPECT_EQ(k, 5);
  EXPECT_EQ(lskip, 0);
  EXPECT_EQ(lgrib, 0);
  EXPECT_EQ(at(kpds, 5), 5);

  // With all five records skipped there is nothing to compare, and k is again 5.
  gribsrch(buf, nlen, nnum, 5, jpds, jgds, jpdsx, k, kpds, kgds, kpdsx, lskip, lgrib, iret);
  EXPECT_EQ(iret, 1);
  EXPECT_EQ(k, 5);

  // a record count beyond the buffer examines only whole records in it
  gribsrch(std::span<const uint8_t>(buf.data(), 2 * 112 + 5), nlen, 1000, 0, jpds, jgds, jpdsx,
           k, kpds, kgds, kpdsx, lskip, lgrib, iret);
  // The span has 229 bytes, two records and 5 bytes over. Parameter 2 is still the key, so the
  // match is the last whole record.
  EXPECT_EQ(iret, 0);
  EXPECT_EQ(k, 2);
}

TEST(Gribread, ExtensionValuesForSubcentreTwo) {
  bytes extra(18, 0);
  // The extra bytes begin at octet 29 of the PDS, so index 12 is octet 41 and the values 1 to 5
  // fill octets 41 to 45.
  for (int i = 0; i < 5; ++i) extra[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
  const bytes m = message({.subcentre = 2, .pds_length = 46, .pds_extra = extra});
  const bytes m44 = message({.subcentre = 2, .pds_length = 44, .pds_extra = extra});
  open(55, write("ext.grb", {m, m44}));
  grib200 kpds{}, kgds{}, kpdsx;
  // -8 marks entries gribread leaves alone; the sixth must keep it, as the extension has five
  // values.
  kpdsx.fill(-8);
  std::vector<uint8_t> lb(6);
  std::vector<float> fld(6);
  int32_t kf = -1, iret = -1;
  gribread(55, 0, static_cast<int32_t>(m.size()), kf, kpds, kgds, kpdsx, lb, fld, iret);
  ASSERT_EQ(iret, 0);
  EXPECT_EQ(kf, 6);
  EXPECT_EQ(std::vector<int32_t>(kpdsx.begin(), kpdsx.begin() + 6),
            (std::vector<int32_t>{1, 2, 3, 4, 5, -8}));
  kpdsx.fill(-8);
  // The second message starts right where the first one ends.
  gribread(55, static_cast<int32_t>(m.size()), static_cast<int32_t>(m44.size()), kf, kpds, kgds,
           kpdsx, lb, fld, iret);
  ASSERT_EQ(iret, 0);
  EXPECT_EQ(kpdsx[0], -8);  // a PDS below 45 octets carries no extension
}

TEST(Gribread, ShortReadsGive97) {
  const bytes m = message({});
  open(56, write("read.grb", {m}));
  grib200 kpds{}, kgds{}, kpdsx{};
  std::vector<uint8_t> lb(6, 7);
  std::vector<float> fld(6, kSentinel);
  struct Case {
    int32_t off, len;
  };
  const int32_t size = static_cast<int32_t>(m.size());
  // In order: one byte too many, a start shifted by one, a start at the end of the file, a
  // negative offset, a negative length, and an offset plus length that does not fit in 32 bits.
  for (const Case c : {Case{0, size + 1}, Case{1, size}, Case{size, 10}, Case{-1, 10},
                       Case{0, -1}, Case{INT32_MAX - 2, 10}}) {
    SCOPED_TRACE(testing::Message() << c.off << " " << c.len);
    // kf starts at 5 so that the 0 below proves it was cleared, whereas the field must keep its
    // sentinels.
    int32_t kf = 5, iret = -1;
    gribread(56, c.off, c.len, kf, kpds, kgds, kpdsx, lb, fld, iret);
    EXPECT_EQ(iret, 97);
    EXPECT_EQ(kf, 0);
    EXPECT_EQ(fld, std::vector<float>(6, kSentinel));
  }
}

// Byte offsets are 32-bit: a message whose last byte is byte 2^31 - 1 of
// the file (counted from 0) is still addressable and read whole.
TEST(Gribread, MessageEndingOnTheLastAddressableByte) {
  const bytes m = message({.base = 3});
  const std::string path = g1w::scratch_path("edge2g.grb");
  // The message then fills the bytes from 2^31 - size to 2^31 - 1, and the offset itself still
  // fits in an int32_t.
  const int64_t off = (int64_t{1} << 31) - static_cast<int64_t>(m.size());
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // A file size limit then fails the write instead of ending the process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Writing only at the far offset leaves a hole in front of the message, which takes no disk
    // space where the file system supports it.
    const bool written = ::pwrite(fd, m.data(), m.size(), static_cast<off_t>(off)) ==
                         static_cast<ssize_t>(m.size());
    std::signal(SIGXFSZ, old_handler);
    struct stat st {};
    // st_blocks counts units of 512 bytes. Less than 16 MiB allocated means the hole was kept and
    // the 2 GiB are not really on disk.
    const bool sparse = ::fstat(fd, &st) == 0 && st.st_blocks * 512 < (int64_t{1} << 24);
    ::close(fd);
    // The scratch file is removed before the skip, because GTEST_SKIP returns from the test at
    // once.
    if (!written || !sparse) {
      ::unlink(path.c_str());
      GTEST_SKIP() << "no sparse 2 GiB scratch file here";
    }
  }
  open(58, path);
  grib200 kpds{}, kgds{}, kpdsx{};
  std::vector<uint8_t> lb(6);
  std::vector<float> fld(6, kSentinel);
  int32_t kf = 0, iret = -1;
  gribread(58, static_cast<int32_t>(off), static_cast<int32_t>(m.size()), kf, kpds, kgds, kpdsx,
           lb, fld, iret);
  EXPECT_EQ(iret, 0);
  EXPECT_EQ(kf, 6);
  // The sixth point is the base 3 plus 5.
  EXPECT_EQ(fld[5], 8.0f);
  // one byte more runs past the addressable range
  gribread(58, static_cast<int32_t>(off), static_cast<int32_t>(m.size()) + 1, kf, kpds, kgds,
           kpdsx, lb, fld, iret);
  EXPECT_EQ(iret, 97);
  int32_t cret = 0;
  // The unit is closed before its file is removed; the last test opens unit 58 again on another
  // file.
  bfclose(58, cret);
  ::unlink(path.c_str());
}

TEST(Gribread, MessageLargerThanOnePieceIsReadWhole) {
  // 1500 x 1000 points at 8 bits: more than the first 1 MiB piece
  std::vector<uint32_t> x(1500000);
  // Values below 251 fit in 8 bits. The period does not divide 1 MiB, so a piece stored at the
  // wrong place would give other values.
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<uint32_t>(i % 251);
  g1w::Pds p;
  const bytes m = g1w::message({.pds = g1w::pds(p), .gds = g1w::gds_latlon({.ni = 1500, .nj = 1000}),
                                .bds = g1w::bds_simple({.packed = x, .nbits = 8})});
  open(57, write("big.grb", {m}));
  grib200 kpds{}, kgds{}, kpdsx{};
  std::vector<uint8_t> lb(x.size());
  std::vector<float> fld(x.size());
  int32_t kf = 0, iret = -1;
  gribread(57, 0, static_cast<int32_t>(m.size()), kf, kpds, kgds, kpdsx, lb, fld, iret);
  ASSERT_EQ(iret, 0);
  EXPECT_EQ(kf, 1500000);
  // The last point lies in the part after the first piece; its value is 23.
  EXPECT_EQ(fld[1499999], static_cast<float>(1499999 % 251));
}

TEST(Lengds, PointCountsByRepresentationType) {
  struct Case {
    const char* what;
    // Each eN is KGDS entry N, counted from 1 as at() does; entries not listed stay 0.
    int type, e2, e3, e7, e8, e19, e20, e21;
    int32_t want;
  };
  // Entry 2 at 65535 marks rows of varying length, and the count is then entry 21, here 60. With
  // 255 in entry 19 or 20 there is no row list and the plain product is expected, 65535 x 3 =
  // 196605. The last product, 4294836225, exceeds 32 bits and is held at INT32_MAX.
  const Case cases[] = {
      {"type 201", 201, 0, 0, 3, 5, 0, 255, 0, 13},
      {"type 202", 202, 0, 0, 3, 5, 0, 255, 0, 15},
      {"regular 93 x 65", 0, 93, 65, 0, 0, 0, 255, 0, 6045},
      {"vertical parameters", 3, 93, 65, 0, 0, 4, 33, 0, 6045},
      {"quasi-regular", 0, 65535, 3, 0, 0, 0, 33, 60, 60},
      {"quasi-regular, rows after vertical parameters", 4, 65535, 3, 0, 0, 4, 33, 60, 60},
      {"quasi-regular, NV 255", 4, 65535, 3, 0, 0, 255, 33, 60, 196605},
      {"vertical parameters, no row list", 4, 65535, 3, 0, 0, 4, 255, 60, 196605},
      {"65535 x 65535 stays beyond every capacity", 0, 65535, 65535, 0, 0, 0, 255, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grib200 kgds{};
    at(kgds, 1) = c.type;
    at(kgds, 2) = c.e2;
    at(kgds, 3) = c.e3;
    at(kgds, 7) = c.e7;
    at(kgds, 8) = c.e8;
    at(kgds, 19) = c.e19;
    at(kgds, 20) = c.e20;
    at(kgds, 21) = c.e21;
    EXPECT_EQ(lengds(kgds), c.want);
  }
}

TEST(Pdsext, ExtensionUpToTheLastOctet) {
  bytes pds(86, 0);
  g1w::set_u(pds, 0, 86, 3);
  // Octet o is element o - 1 and holds its own number, so an expected value names the octet it
  // came from.
  for (int o = 41; o <= 47; ++o) pds[static_cast<size_t>(o - 1)] = static_cast<uint8_t>(o);
  auto lim1 = g1w::ibm_bytes(1.0), lim2 = g1w::ibm_bytes(-100.0);
  // The two limits take octets 48 to 51 and 52 to 55 as IBM floats; both values are exact in that
  // format.
  std::copy(lim1.begin(), lim1.end(), pds.begin() + 47);
  std::copy(lim2.begin(), lim2.end(), pds.begin() + 51);
  // Octets 61 to 76 hold 161 to 176, apart from the values of the first group.
  for (int o = 61; o <= 76; ++o) pds[static_cast<size_t>(o - 1)] = static_cast<uint8_t>(o + 100);
  // The 80 membership bits fill octets 77 to 86, highest bit first, so 0xA0 sets the first and
  // third.
  pds[76] = 0xA0;  // membership bits 1 and 3
  pds[85] = 0x01;  // membership bit 80

  struct Case {
    // n is the PDS length passed in, bytes the size of the span actually given.
    int32_t n;
    size_t bytes;
    bool ens, prob, clust, membr;
  };
  // Each group switches on as a whole: n = 46 already yields the limits stored up to octet 55. A
  // length of 87 or 40, or a span shorter than n, yields nothing at all.
  const Case cases[] = {{45, 86, true, false, false, false}, {46, 86, true, true, false, false},
                        {61, 86, true, true, true, false},   {86, 86, true, true, true, true},
                        {87, 86, false, false, false, false}, {40, 86, false, false, false, false},
                        {45, 44, false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " bytes " << c.bytes);
    std::array<int32_t, 5> iens;
    // Every output starts at -1, so an untouched entry differs from a membership bit that was read
    // as 0.
    iens.fill(-1);
    std::array<int32_t, 2> iprob{-1, -1};
    std::array<float, 2> xprob{-1.0f, -1.0f};
    std::array<int32_t, 16> iclust;
    iclust.fill(-1);
    std::array<int32_t, 80> imembr;
    imembr.fill(-1);
    pdsext(iens, iprob, xprob, iclust, imembr, c.n, std::span<const uint8_t>(pds.data(), c.bytes));
    EXPECT_EQ(iens[0], c.ens ? 41 : -1);
    EXPECT_EQ(iens[4], c.ens ? 45 : -1);
    EXPECT_EQ(iprob[1], c.prob ? 47 : -1);
    EXPECT_EQ(xprob[0], c.prob ? 1.0f : -1.0f);
    EXPECT_EQ(xprob[1], c.prob ? -100.0f : -1.0f);
    EXPECT_EQ(iclust[15], c.clust ? 176 : -1);
    EXPECT_EQ(imembr[0], c.membr ? 1 : -1);
    EXPECT_EQ(imembr[1], c.membr ? 0 : -1);
    EXPECT_EQ(imembr[2], c.membr ? 1 : -1);
    EXPECT_EQ(imembr[79], c.membr ? 1 : -1);
  }
}

TEST(Gribsrch, ExtensionKeysForSubcentreTwo) {
  std::vector<bytes> ms;
  for (int e = 1; e <= 3; ++e) {
    bytes extra(18, 0);
    // Octets 41 to 45 hold 10 to 14, 20 to 24 and 30 to 34 in the three messages.
    for (int i = 0; i < 5; ++i) extra[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(10 * e + i);
    ms.push_back(message({.subcentre = 2, .pds_length = 46, .pds_extra = extra}));
  }
  open(58, write("ens.grb", ms));
  std::vector<uint8_t> buf(262144);
  int32_t nlen = 0, nnum = 0, st = -1;
  ixscan(58, 32000, 4000, 0, static_cast<int32_t>(buf.size()), buf, nlen, nnum, st);
  ASSERT_EQ(nnum, 3);
  grib200 jpds, jgds, jpdsx, kpds{}, kgds{}, kpdsx{};
  jpds.fill(-1);
  jgds.fill(-1);
  jpdsx.fill(-1);
  int32_t k = 0, lskip = 0, lgrib = 0, iret = -1;
  at(jpds, 23) = 2;
  // Only the third message has 30 in octet 41, so the match must come from the extension key; the
  // other keys fit all three.
  at(jpdsx, 1) = 30;
  gribsrch(buf, nlen, nnum, 0, jpds, jgds, jpdsx, k, kpds, kgds, kpdsx, lskip, lgrib, iret);
  ASSERT_EQ(iret, 0);
  EXPECT_EQ(k, 3);
  EXPECT_EQ(std::vector<int32_t>(kpdsx.begin(), kpdsx.begin() + 5),
            (std::vector<int32_t>{30, 31, 32, 33, 34}));
  // A later search rebuilds the PDS from octets 1 to 40 alone: octets 41 on
  // (KPDS entry 36) read as 0, not as what the extension search left.
  jpdsx.fill(-1);
  at(jpds, 23) = -1;
  at(jpds, 5) = 11;
  gribsrch(buf, nlen, nnum, 0, jpds, jgds, jpdsx, k, kpds, kgds, kpdsx, lskip, lgrib, iret);
  ASSERT_EQ(iret, 0);
  EXPECT_EQ(k, 1);
  // Octet 41 of record 1 is 10 in the file, and the search before matched a record with 30 there,
  // so 0 can come from neither.
  EXPECT_EQ(at(kpds, 36), 0);
}

}  // namespace
