// The test-only GRIB1 writer itself: lengths it computes, its IBM floats and
// its packed values read back with the library's own readers.
#include <cmath>

#include "bits.h"
#include "index_fixture.h"

namespace {

using namespace index_test;

TEST(Grib1Writer, SectionsAndLengths) {
  bytes pds = g1w::pds({.param = 33, .level = 850, .decimal_scale = -2});
  ASSERT_EQ(pds.size(), 28u);
  EXPECT_EQ(pds[8], 33);
  EXPECT_EQ((pds[10] << 8) | pds[11], 850);
  // The scale of -2 is stored as a sign bit and a magnitude, not as two's complement: 0x80, 0x02.
  EXPECT_EQ(pds[26], 0x80);
  EXPECT_EQ(pds[27], 2);
  bytes gds = g1w::gds_latlon({.ni = 2, .nj = 2, .la1 = -10000, .lo1 = 0, .la2 = 0, .lo2 = 1000});
  ASSERT_EQ(gds.size(), 32u);
  EXPECT_EQ(gds[10], 0x80) << "negative latitude: sign bit";
  EXPECT_EQ(g1w::gds_lambert({}).size(), 42u);
  EXPECT_EQ(g1w::gds_polar({}).size(), 32u);
  // 6 octets of header and 9 bits in 2 octets.
  EXPECT_EQ(g1w::bms(std::vector<bool>(9, true)).size(), 8u);

  g1w::Bds d{.packed = {1, 2, 3}, .nbits = 12, .ref = -1.5, .E = -3};
  bytes bds = g1w::bds_simple(d);
  ASSERT_EQ(bds.size(), 16u);  // 11 + 36 bits in 5 octets, padded to even
  EXPECT_EQ(bds[3] & 0x0F, 4) << "unused bits at the end";
  // The readers take bit offsets: the reference value begins at octet 7, bit 48, and the packed
  // values at octet 12, bit 88.
  EXPECT_EQ(ibm_float(bds, 6 * 8), -1.5f);
  std::vector<int32_t> v(3);
  bitgets(bds, v, 11 * 8, 12, 0, 3);
  EXPECT_EQ(v, (std::vector<int32_t>{1, 2, 3}));

  bytes m = g1w::message({.pds = pds, .gds = gds, .bds = bds});
  EXPECT_EQ(m.size(), 8u + 28 + 32 + 16 + 4);
  EXPECT_EQ((m[4] << 16) | (m[5] << 8) | m[6], static_cast<int>(m.size()));
  EXPECT_EQ(m[8 + 7], 0x80) << "GDS flag set from the sections present";
}

TEST(Grib1Writer, IbmFloatsRoundTrip) {
  for (double v : {1.0, -1.0, 100.0, 0.15625, 273.15, -1.0e-20, 3.0e30, 0.0}) {
    auto b = g1w::ibm_bytes(v);
    float back = ibm_float(b, 0);
    // The tolerance is relative, so 0.0 must come back exactly.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-6) << v;
  }
  // Sign 1, exponent 0x42 - 64 = 2, and the fraction 0x640000 / 2^24 = 0.390625: times 16^2 this
  // is -100.
  auto raw = g1w::ibm_raw(1, 0x42, 0x640000);
  EXPECT_EQ(ibm_float(raw, 0), -100.0f);
}

}  // namespace
