// The decode tool, run as a program on a byte-built file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ecc_grib1.h"
#include "grib1_writer.h"
#include "test_files.h"

namespace {

using g1w::bytes;

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers
// check the exit status or the size before they trust the content.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The shell splits args, so one string carries several options. Standard output goes to out and
// standard error to out + ".err", which the assertions print on failure. The result is the
// program's exit status, or -1 when the command did not end by a normal exit.
int run(const std::string& args, const std::string& out) {
  const std::string cmd = std::string(GRIBDUMP) + " " + args + " > " + out + " 2> " + out + ".err";
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Builds one message on a 2 by 2 grid. With a decimal scale of 1, a point's value is (ref + x) /
// 10. With a bitmap, x holds values for the set points only; with nbits 0, x is empty and every
// point takes ref / 10.
bytes field(int param, std::vector<uint32_t> x, int nbits, double ref, int flags = 0,
            std::optional<bytes> bitmap = {}) {
  g1w::Pds p;
  p.param = param;
  p.decimal_scale = 1;
  return g1w::message({.pds = g1w::pds(p), .gds = g1w::gds_latlon({.ni = 2, .nj = 2}),
                       .bms = bitmap,
                       .bds = g1w::bds_simple({.packed = x, .nbits = nbits, .ref = ref,
                                               .flags = flags})});
}

TEST(Gribdump, EveryMessageWithItsStatusDescriptionsAndValues) {
  g1w::FileImage img;
  // Gives (2 + 0) / 10 to (2 + 3) / 10, so 0.2 to 0.5.
  img.add(field(11, {0, 1, 2, 3}, 8, 2.0));
  // Two packed values for four points: the bitmap puts 0.5 on the first and 0.7 on the last, and
  // the two between print as "0 0".
  img.add(field(33, {5, 7}, 4, 0.0, 0, g1w::bms({true, false, false, true})));
  img.add(field(52, {1, 2, 3, 4}, 8, 0.0, 0x40));  // not handled: status 11
  img.add(field(7, {}, 0, 271.5));
  const std::string grib = g1w::scratch_path("dump.grb");
  img.write(grib);
  const std::string out = g1w::scratch_path("dump.txt");
  const std::string values = g1w::scratch_path("dump.f32");
  const std::string bitmap = g1w::scratch_path("dump.u8");
  ASSERT_EQ(run("-v " + values + " -m " + bitmap + " -t " + grib, out), 0) << slurp(out + ".err");

  std::istringstream lines(slurp(out));
  std::string line;
  std::vector<std::string> headers;
  std::vector<std::string> points;
  while (std::getline(lines, line)) (line.rfind("msg ", 0) == 0 ? headers : points).push_back(line);
  ASSERT_EQ(headers.size(), 4u);
  // Entry 4 of kpds is 128 with a grid section alone and 192 (128 + 64) when a bitmap is there
  // too. The closing space stops a longer number, such as 5000, from matching 500.
  const char* want_heads[] = {"msg 1 status 0 record 1 points 4 kpds 7 89 255 128 11 100 500 ",
                              "msg 2 status 0 record 2 points 4 kpds 7 89 255 192 33 100 500 ",
                              "msg 3 status 11 record 3 points 0 kpds 7 89 255 128 52 100 500 ",
                              "msg 4 status 0 record 4 points 4 kpds 7 89 255 128 7 100 500 "};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(headers[i].rfind(want_heads[i], 0), 0u) << headers[i];
  // kgds entries 1 to 3 follow "kgds"
  EXPECT_NE(headers[0].find(" kgds 0 2 2 "), std::string::npos) << headers[0];
  std::istringstream fields(headers[0]);
  std::vector<std::string> tokens;
  for (std::string t; fields >> t;) tokens.push_back(t);
  // Four label and value pairs, then "kpds" with 25 entries and "kgds" with 200: 235 tokens.
  EXPECT_EQ(tokens.size(), 2u * 4 + 1 + 25 + 1 + 200);

  // Message 3 was refused and adds no lines, so three messages of four points give 12, and message
  // 4 starts at index 8.
  const std::vector<std::string> want_points = {
      "1 0.200000003", "1 0.300000012", "1 0.400000006", "1 0.5",
      "1 0.5",         "0 0",           "0 0",           "1 0.699999988",
      "1 27.1499996",  "1 27.1499996",  "1 27.1499996",  "1 27.1499996"};
  EXPECT_EQ(points, want_points);

  const std::string v = slurp(values);
  ASSERT_EQ(v.size(), 12u * 4);
  float f[12];
  std::memcpy(f, v.data(), v.size());
  EXPECT_EQ(f[1], (1.0f + 2.0f) * (1.0f / 10.0f));
  EXPECT_EQ(f[8], 271.5f / 10.0f);
  // The length is passed because the expected bytes include zeros; without it the string would end
  // at the first one.
  EXPECT_EQ(slurp(bitmap), std::string("\1\1\1\1\1\0\0\1\1\1\1\1", 12));
}

// Files that mix the editions, made by ecCodes (the edition 2 messages are its
// conversions of edition 1 ones): every edition 1 message is listed once, in
// file order, with the record number of its place in the file and the values
// it was written with; the edition 2 messages are passed over.
TEST(Gribdump, MixedEditionsListEveryEditionOneRecordOnceInFileOrder) {
  if (!ecc::available()) GTEST_SKIP() << "ecCodes tools or GRIB1 sample not installed";
  const ecc::Grid g{.nx = 3, .ny = 2, .la1 = 40000, .lo1 = 0, .la2 = 39000, .lo2 = 2000,
                    .di = 1000, .dj = 1000};
  // The edition of each message, in file order.
  const std::string cases[] = {"121", "21121", "1221", "2"};
  for (const std::string& editions : cases) {
    SCOPED_TRACE(editions);
    const std::string base = g1w::scratch_path("mixed_" + editions);
    std::string image;
    struct Want {
      int record, param;
      std::vector<float> values;
    };
    // Only edition 1 messages go in here, but their record numbers count every message: "21121"
    // expects records 2, 3 and 5.
    std::vector<Want> want;
    for (size_t i = 0; i < editions.size(); ++i) {
      // Parameter and values tell the messages apart.
      const int param = 11 + static_cast<int>(i);
      std::vector<double> v;
      // Message 2 holds 200 to 205, for example. Whole numbers over so small a span survive 16-bit
      // packing exactly, so the floats can be compared for equality.
      for (int p = 0; p < g.nx * g.ny; ++p) v.push_back(100.0 * static_cast<double>(i + 1) + p);
      const std::string one = base + "." + std::to_string(i + 1) + ".grb";
      ASSERT_EQ(ecc::make(one, g, {}, {{param, 100, 500, v, 16}}), "");
      if (editions[i] == '2') {
        ASSERT_EQ(ecc::to_edition2(one, one + "2"), "");
        const std::string two = e2e::read_file(one + "2");
        ASSERT_EQ(two.substr(7, 1), "\2");  // the edition octet
        image += two;
        continue;
      }
      image += e2e::read_file(one);
      want.push_back({static_cast<int>(i + 1), param, std::vector<float>(v.begin(), v.end())});
    }
    const std::string grib = base + ".grb";
    { std::ofstream(grib, std::ios::binary) << image; }
    const std::string out = base + ".txt", values = base + ".f32";
    ASSERT_EQ(run("-v " + values + " " + grib, out), 0) << slurp(out + ".err");

    std::vector<std::vector<std::string>> heads;
    std::istringstream lines(slurp(out));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("msg ", 0) != 0) continue;
      std::istringstream t(line);
      heads.emplace_back();
      for (std::string w; t >> w;) heads.back().push_back(w);
    }
    ASSERT_EQ(heads.size(), want.size());
    std::vector<float> want_values;
    for (size_t m = 0; m < want.size(); ++m) {
      ASSERT_GT(heads[m].size(), 13u);
      // msg <m> status <s> record <r> points <n> kpds <entry 1> ... (entry 5 is token 13)
      EXPECT_EQ(heads[m][1], std::to_string(m + 1));
      EXPECT_EQ(heads[m][3], "0");
      // The number after "msg" counts listed messages, while this one is the place in the file:
      // "21121" gives the pairs 1 and 2, 2 and 3, 3 and 5.
      EXPECT_EQ(heads[m][5], std::to_string(want[m].record));
      EXPECT_EQ(heads[m][7], "6");
      EXPECT_EQ(heads[m][13], std::to_string(want[m].param));
      want_values.insert(want_values.end(), want[m].values.begin(), want[m].values.end());
    }
    const std::string v = slurp(values);
    ASSERT_EQ(v.size(), want_values.size() * 4);
    std::vector<float> got(want_values.size());
    // The case "2" expects no values, and an empty vector's data pointer may be null, which memcpy
    // must not be given even for zero bytes.
    if (!got.empty()) std::memcpy(got.data(), v.data(), v.size());
    EXPECT_EQ(got, want_values);
  }
}

// A file that does not exist and a call without arguments must give different exit statuses, so a
// script can tell them apart.
TEST(Gribdump, MissingFileAndUsage) {
  const std::string out = g1w::scratch_path("missing.txt");
  EXPECT_EQ(run(g1w::scratch_path("nothing.grb"), out), 2);
  EXPECT_EQ(run("", out), 64);
}

}  // namespace
