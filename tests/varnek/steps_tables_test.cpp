// Date string, grid tags and output names, dumps on small grids, centre values.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <tuple>

#include "capture.h"
#include "steps.h"

using namespace varnek;

namespace {
grib200 kpds_of(int y, int m, int d, int h, int p1) {
  grib200 k{};
  at(k, 8) = y;
  at(k, 9) = m;
  at(k, 10) = d;
  at(k, 11) = h;
  at(k, 14) = p1;
  return k;
}
}  // namespace

struct DateCase {
  int y, m, d, h, p1;
  DateStringSettings s;
  const char* want;
};

TEST(DateString, Cases) {
  const DateCase cases[] = {
      {24, 6, 15, 12, 6, {}, "24061512006"},
      {100, 1, 2, 0, 0, {}, "00010200000"},
      {101, 1, 2, 0, 0, {}, "01010200000"},
      {24, 6, 15, 12, 999, {}, "24061512999"},
      {24, 6, 15, 12, 1000, {}, "24061512***"},
      {24, 3, 1, 12, 6, {.hour_digits = 4}, "240301120006"},
      {24, 3, 1, 12, 10000, {.hour_digits = 4}, "24030112****"},
      {100, 3, 1, 12, 6, {.hour_digits = 4, .only_exact_100 = true}, "000301120006"},
      {101, 3, 1, 12, 6, {.hour_digits = 4, .only_exact_100 = true}, "**0301120006"},
  };
  for (const auto& c : cases) {
    std::string got;
    auto r = vt::run([&] { got = date_string(kpds_of(c.y, c.m, c.d, c.h, c.p1), c.s); });
    EXPECT_EQ(got, c.want);
    if (c.s.kpds_line) {
      EXPECT_EQ(r.out, " KPDS vals  " + std::to_string(c.d) + ",  " + std::to_string(c.m) + ",  " +
                           std::to_string(c.y) + "\n");
    }
  }
}

TEST(DateString, NoKpdsLine) {
  auto r = vt::run([&] { date_string(kpds_of(24, 6, 15, 12, 6), {.kpds_line = false}); });
  EXPECT_EQ(r.out, "");
}

TEST(OutputNames, GridTagsAndNames) {
  EXPECT_EQ(gridtag(221), "OZV221");
  EXPECT_EQ(gridtag(212), "OZV212");
  EXPECT_EQ(gridtag(104), "OZV104");
  EXPECT_EQ(gridtag(255), "OZVwrk");
  EXPECT_EQ(gridtag(211), "OZV211");
  EXPECT_EQ(gridtag(7), "OZV007");
  std::string outdir = "/data/out";
  outdir.resize(255, ' ');
  EXPECT_EQ(model_file_name(outdir, "24061512006", "OZV221"), "/data/out/24061512006.OZV221");
  EXPECT_EQ(gdsinfo_file_name(outdir, "OZV221"), "/data/out/gdsinfo.OZV221");
  EXPECT_EQ(model_file_name("/data/out more text", "24061512006", "OZVwrk"),
            "/data/out/24061512006.OZVwrk");
  EXPECT_EQ(gdsinfo_file_name("/", "OZVwrk"), "//gdsinfo.OZVwrk");
  // 236 + 1 + 18 = 255 characters: the longest name that fits whole.
  const std::string dir236(236, 'd');
  EXPECT_EQ(model_file_name(dir236, "24061512006", "OZV221"), dir236 + "/24061512006.OZV221");
  auto r = vt::run([] { output_names_line("OZV212", "/x/24061512006.OZV212"); });
  EXPECT_EQ(r.out, " OZV212 data ---> /x/24061512006.OZV212\n");
}

// A name that would not fit whole, or an empty directory part, is refused
// (status 2, the line named on standard error) instead of being cut or
// turned into the root directory.
TEST(OutputNames, RefusedNames) {
  const std::string dir237(237, 'd');
  struct Case {
    const char* name;
    std::function<void()> build;
    std::string err;
  } cases[] = {
      {"blank first", [] { gdsinfo_file_name(" /data/out", "OZVwrk"); },
       "bad parameter line (output directory): empty directory name (the line is empty or "
       "begins with a blank; write / for the root directory)\n"},
      {"empty", [] { model_file_name("", "24061512006", "OZV221"); },
       "bad parameter line (output directory): empty directory name (the line is empty or "
       "begins with a blank; write / for the root directory)\n"},
      {"256 characters", [&] { model_file_name(dir237, "24061512006", "OZV221"); },
       "bad parameter line (output directory): the file name " + dir237 +
           "/24061512006.OZV221 is longer than 255 characters\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    auto run = vt::run(c.build);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

TEST(Dumps, BaseSamplingOfA349By277Grid) {
  Fields f(349, 277, 20);
  f.plev = level_list(20);
  auto r = vt::run([&] { dump_level_tables(f, f.t, 20); });
  auto lines = r.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], " level 20 349,  277");
  EXPECT_EQ(lines[1], " mixr * 1000.");
  // rows 277, 259, ..., 7: 16 rows of 10 values each (1, 39, ..., 343)
  size_t rows = 0;
  for (size_t i = 2; i < lines.size() && lines[i] != " HT"; ++i) {
    EXPECT_EQ(lines[i].size(), 80u);
    ++rows;
  }
  EXPECT_EQ(rows, 16u);
}

TEST(Dumps, SmallGridsPrintOnlyWhatExists) {
  for (auto [nx, ny, nz] : {std::tuple{1, 1, 1}, {3, 2, 5}, {8, 14, 25}, {2, 1, 39}}) {
    Fields f(nx, ny, nz);
    f.plev = level_list(nz);
    std::vector<float> theta(f.size3(), 300.0f);
    auto r = vt::run([&] { diagnostic_dumps(f, theta); });
    EXPECT_EQ(r.status, 0);
    auto lines = r.lines();
    ASSERT_GE(lines.size(), 8u);
    if (nx / 2 < 1 || ny / 2 < 1) {
      EXPECT_EQ(lines[0], " ua :");
    }
    if (nz < 20) {
      EXPECT_EQ(lines.size(), 8u) << "no table rows without a level 20";
    }
  }
}

TEST(CentreValues, BaseAndThreeQuarters) {
  std::vector<float> sfc(4 * 4 * 12);
  for (size_t i = 0; i < sfc.size(); ++i) sfc[i] = static_cast<float>(i);
  auto r = vt::run([&] { centre_values(sfc, 4, 4); });
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], " writing these sfc values to the OZV file...");
  EXPECT_EQ(lines[1], " at center of input grid");
  EXPECT_EQ(lines[2], " field, value  1,  5.");    // (2, 2): index 1 + 4
  EXPECT_EQ(lines[13], " field, value  12,  181.");  // 11 * 16 + 5
  auto q = vt::run([&] { centre_values(sfc, 4, 4, {.header = {}, .three_quarters = true}); });
  ASSERT_EQ(q.lines().size(), 24u);
  EXPECT_EQ(q.lines()[12], " field, value  1,  10.");  // (3, 3): 2 + 8
  auto tiny = vt::run([&] { centre_values(std::vector<float>(12), 1, 1, {.header = {}}); });
  EXPECT_EQ(tiny.lines()[0], " field, value  1");
}

// Temperatures spread over the saturation table, heights that differ by
// point, and the whole theta array as humidity_conversion fills it.
Fields dump_fields(int32_t nx, int32_t ny, int32_t nz, std::vector<float>& full) {
  Fields f(nx, ny, nz);
  f.plev = level_list(nz);
  uint32_t seed = 12345;
  for (size_t n = 0; n < f.size3(); ++n) {
    seed = seed * 1103515245u + 12345u;
    f.t[n] = 180.0f + static_cast<float>(seed >> 8) * (1.0f / 131072.0f);
    f.z[n] = static_cast<float>(n % 977);
  }
  full.assign(f.size3(), 0.0f);
  Fields g = f;
  humidity_conversion(g, full);
  return f;
}

// The dumps print theta at a few points only; theta_at_dumps computes just
// those, and the dumps must come out exactly as with the whole array that
// humidity_conversion fills, while every other point stays unwritten.
TEST(Dumps, ThetaAtTheDumpedPointsOnlyPrintsTheSame) {
  struct Case {
    int32_t nx, ny, nz, level;
  };
  for (const Case c : {Case{349, 277, 39, 20}, Case{185, 129, 22, 10}, Case{37, 31, 39, 20},
                       Case{8, 14, 25, 20}, Case{3, 2, 5, 20}, Case{1, 1, 1, 20}}) {
    std::vector<float> full;
    const Fields f = dump_fields(c.nx, c.ny, c.nz, full);
    std::vector<float> sparse(f.size3(), 0.0f);
    theta_at_dumps(f, sparse, c.level);
    auto want = vt::run([&] { diagnostic_dumps(f, full, c.level); });
    auto got = vt::run([&] { diagnostic_dumps(f, sparse, c.level); });
    EXPECT_EQ(got.out, want.out) << c.nx << " x " << c.ny;
    size_t written = 0;
    for (size_t n = 0; n < sparse.size(); ++n) {
      if (sparse[n] == 0.0f) continue;
      ++written;
      EXPECT_EQ(std::bit_cast<uint32_t>(sparse[n]), std::bit_cast<uint32_t>(full[n])) << n;
    }
    // the two "ua :" points and one table's rows x columns
    const int32_t rows = (c.ny - 1) / std::max(c.ny / 15, 1) + 1;
    const int32_t cols = (c.nx - 1) / std::max(c.nx / 9, 1) + 1;
    EXPECT_LE(written, static_cast<size_t>(2 + rows * cols)) << c.nx << " x " << c.ny;
  }
}

// A flow with one "ua :" line of its own level (the tiled flow: level nz/2)
// gets theta there too, and the tables as before.
TEST(Dumps, ThetaAtTheDumpedPointsOfOtherUaLevelsPrintsTheSame) {
  struct Case {
    int32_t nx, ny, nz, ua, level;
  };
  for (const Case c : {Case{236, 141, 39, 19, 20}, Case{59, 47, 39, 19, 20}, Case{7, 5, 39, 3, 20}}) {
    std::vector<float> full;
    const Fields f = dump_fields(c.nx, c.ny, c.nz, full);
    std::vector<float> sparse(f.size3(), 0.0f);
    const int32_t ua[] = {c.ua};
    theta_at_dumps(f, sparse, c.level, ua);
    const auto dumps = [&](std::span<const float> theta) {
      return vt::run([&] {
        dump_ua(f, theta, c.ua);
        dump_level_tables(f, theta, c.level);
      });
    };
    const auto got = dumps(sparse), want = dumps(full);
    EXPECT_EQ(got.out, want.out) << c.nx << " x " << c.ny;
    for (size_t n = 0; n < sparse.size(); ++n) {
      if (sparse[n] == 0.0f) continue;
      ASSERT_EQ(std::bit_cast<uint32_t>(sparse[n]), std::bit_cast<uint32_t>(full[n])) << n;
    }
  }
}

// The arrays of a modest grid come from huge-page blocks, those of a grid a
// header merely claims from the allocator; either way they start zero, keep
// what is written, and copy and move like any other array.
TEST(Fields, ArraysOfEitherKindStartZeroAndCopy) {
  for (auto [nx, ny, nz] : {std::tuple{349, 277, 39}, {185, 129, 22}, {3, 2, 5}}) {
    Fields f(nx, ny, nz);
    EXPECT_TRUE(f.huge_arrays());
    for (FieldArray* a : {&f.z, &f.t, &f.rh, &f.u, &f.v, &f.sfc}) {
      ASSERT_EQ(a->size() % f.nxny(), 0u);
      EXPECT_EQ((*a)[0], 0.0f);
      EXPECT_EQ((*a)[a->size() - 1], 0.0f);
      (*a)[a->size() - 1] = 7.0f;
    }
    Fields g = f;
    EXPECT_EQ(g.v[g.v.size() - 1], 7.0f);
    EXPECT_TRUE(g.z == f.z);
    Fields h = std::move(g);
    EXPECT_EQ(h.sfc[h.sfc.size() - 1], 7.0f);
  }
  // Arrays of more than 256 MiB in all stay in small pages: a run that
  // stops early on such a claimed grid pays only for what it wrote.
  Fields big(2000, 2000, 1);
  EXPECT_FALSE(big.huge_arrays());
  EXPECT_EQ(big.sfc[big.sfc.size() - 1], 0.0f);
}
