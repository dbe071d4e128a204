// The read steps on small files made byte by byte: surface reads with their
// messages and dumps (also without a point count), level reads with their
// " AT LEVEL ", "gribgetd(1) rh of " and "Z,T,Q,U,V " lines, and presets.
#include <gtest/gtest.h>

#include <filesystem>

#include "capture.h"
#include "grib1_writer.h"
#include "steps.h"

using namespace varnek;

namespace {

// One message on a 5 x 4 latitude/longitude grid: value = ref + packed n.
g1w::bytes msg(int param, int ltype, int level, double ref) {
  using namespace g1w;
  Pds p;
  p.param = param;
  p.level_type = ltype;
  p.level = level;
  LatLon g{.ni = 5, .nj = 4, .la1 = 10000, .lo1 = 0, .la2 = 13000, .lo2 = 4000, .di = 1000,
           .dj = 1000};
  Bds d{.nbits = 8, .ref = ref};
  for (uint32_t n = 0; n < 20; ++n) d.packed.push_back(n);
  return message({.pds = pds(p), .gds = gds_latlon(g), .bds = bds_simple(d)});
}

std::string file_of(const std::vector<g1w::bytes>& msgs, const std::string& name) {
  g1w::FileImage f;
  for (const auto& m : msgs) f.add(m);
  const std::string path = g1w::scratch_path(name);
  f.write(path);
  return path;
}

// Makes the next search on unit 11 scan its file afresh (the library keeps
// the index of the unit searched last).
void reopen_unit11(const std::string& path) {
  grib_open(12, path);
  grib200 kpds{}, kgds{};
  read_500hpa(12, 11, kpds, kgds);
  ASSERT_EQ(grib_open(11, path), 0);
}

}  // namespace

TEST(Presets, FirstPointOfEveryLevelAndAllOfSfc) {
  Fields f(2, 2, 3);
  std::fill(f.z.begin(), f.z.end(), 1.0f);
  presets(f);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(f.level(f.z, k)[0], missing);
    EXPECT_EQ(f.level(f.z, k)[1], 1.0f);
    EXPECT_EQ(f.level(f.v, k)[0], missing);
  }
  for (float x : f.sfc) EXPECT_EQ(x, missing);
}

TEST(SurfaceReads, MessagesAndDumps) {
  // No land/sea mask (its dump has no point count yet), a sea-level pressure,
  // one soil temperature layer.
  const std::string path = file_of({msg(2, 102, 0, 1000.0), msg(85, 112, 2600, 270.0)}, "sfc.grb");
  Fields f(5, 4, 1);
  auto r = vt::run([&] {
    reopen_unit11(path);
    presets(f);
    GribReader reader(f.nxny());
    surface_reads(reader, f, base_surface_reads);
  });
  EXPECT_EQ(r.status, 0);
  auto lines = r.lines();
  // The first two are the opening's own lines.
  std::vector<std::string> want = {
      " first GRIBGET, IRET1=  99",
      " LAND/SEA READ!!!!! ",
      " ",
      " PMSL READ!!!!! ",
      " 1009.,  1010.,  1011.,  1012.,  1013.,  1014.,  1015.,  1016.,  1017.",  // from point 20/2
      " PSFC READ!!!!! ",
      " 3*-99999.,  4*-99999.,  2*-99999.",
  };
  ASSERT_GE(lines.size(), 4u);
  std::vector<std::string> got(lines.end() - 11, lines.end());
  EXPECT_EQ(got[0], want[0]);
  EXPECT_EQ(got[1], want[1]);
  EXPECT_EQ(got[2], want[2]);
  EXPECT_EQ(got[3], want[3]);
  EXPECT_EQ(got[4], want[4]);
  EXPECT_EQ(got[5], want[5]);
  EXPECT_EQ(got[6], " 9*-99999.");
  EXPECT_EQ(got[7], " ZSFC READ!!!!! ");
  EXPECT_EQ(got[8], " 9*-99999.");
  EXPECT_EQ(got[9], " found soil temp over  2600 layer!! 0");
  EXPECT_EQ(got[10], " 279.,  280.,  281.,  282.,  283.,  284.,  285.,  286.,  287.");
  EXPECT_EQ(f.plane(1)[0], missing);
  EXPECT_EQ(f.plane(2)[19], 1019.0f);
  EXPECT_EQ(f.plane(7)[0], 270.0f);
  EXPECT_EQ(f.plane(5)[0], missing);
}

TEST(SurfaceReads, SilentAndScaled) {
  const std::string path = file_of({msg(2, 102, 0, 1000.0)}, "sfc_scaled.grb");
  Fields f(5, 4, 1);
  const SurfaceRead table[] = {
      {.plane = 2, .param = 2, .ltype = 102, .level = 0, .scale100 = true,
       .text = "PMSL READ!!!!! ", .dump1 = {9}},
      {.plane = 3, .param = 1, .ltype = 1, .level = 0, .scale100 = true, .text = "PSFC READ!!!!! "},
  };
  auto r = vt::run([&] {
    reopen_unit11(path);
    presets(f);
    GribReader reader(f.nxny());
    surface_reads(reader, f, table, /*silent=*/true);
  });
  EXPECT_EQ(r.out.find("READ"), std::string::npos);
  EXPECT_EQ(f.plane(2)[0], 100000.0f);  // scaled when delivered
  EXPECT_EQ(f.plane(3)[0], missing);    // not scaled when missing
}

TEST(LevelReads, LinesOfTheBaseOrder) {
  // Two levels (1000, 975): at 975 no height; at 1000 a humidity of 1e21.
  std::vector<g1w::bytes> m;
  for (int lev : {1000, 975}) {
    if (lev != 975) m.push_back(msg(7, 100, lev, 100.0));
    m.push_back(msg(11, 100, lev, 280.0));
    m.push_back(msg(52, 100, lev, lev == 1000 ? 1e21 : 50.0));
    m.push_back(msg(33, 100, lev, 5.0));
    m.push_back(msg(34, 100, lev, -5.0));
  }
  const std::string path = file_of(m, "levels.grb");
  Fields f(5, 4, 2);
  f.plev = {1000.0f, 975.0f};
  auto r = vt::run([&] {
    reopen_unit11(path);
    presets(f);
    GribReader reader(f.nxny());
    level_reads(reader, f);
    level_reads(reader, f, {.top_first = false, .rh_first = false, .rh_at_level = true,
                            .rh_check = false, .level_line = true, .ztquv_offset = 0});
  });
  auto lines = r.lines();
  ASSERT_GE(lines.size(), 9u);
  std::vector<std::string> got(lines.end() - 9, lines.end());
  // Base: top first; a point count of 20 has no point 10 + 55.
  EXPECT_EQ(got[0], "  AT LEVEL  975,  7");
  EXPECT_EQ(got[1], " Z,T,Q,U,V ");
  EXPECT_EQ(got[2], " gribgetd(1) rh of  1,  1.00000009E+21");
  EXPECT_EQ(got[3], " Z,T,Q,U,V ");
  // Bottom first with "LEVEL " lines and the centre point (10).
  EXPECT_EQ(got[4], " LEVEL  1000");
  EXPECT_EQ(got[5], " Z,T,Q,U,V  109.,  289.,  1.00000009E+21,  14.,  4.");
  EXPECT_EQ(got[6], " LEVEL  975");
  EXPECT_EQ(got[7], "  AT LEVEL  975,  7");
  EXPECT_EQ(got[8].rfind(" Z,T,Q,U,V  ", 0), 0u);
  EXPECT_EQ(f.level(f.z, 2)[0], missing);
  EXPECT_EQ(f.level(f.t, 2)[3], 283.0f);
  EXPECT_EQ(f.level(f.u, 1)[19], 24.0f);
}

TEST(LevelReads, MarkTheLevelsThatNoWindRecordFilled) {
  // 1000 hPa: both components; 975: only V; 950: only U; 925: neither.
  std::vector<g1w::bytes> m;
  for (int lev : {1000, 975, 950, 925}) {
    m.push_back(msg(7, 100, lev, 100.0));
    m.push_back(msg(11, 100, lev, 280.0));
    if (lev == 1000 || lev == 950) m.push_back(msg(33, 100, lev, 5.0));
    if (lev == 1000 || lev == 975) m.push_back(msg(34, 100, lev, -5.0));
  }
  const std::string path = file_of(m, "wind_levels.grb");
  Fields f(5, 4, 4);
  f.plev = {1000.0f, 975.0f, 950.0f, 925.0f};
  f.winds_unread = {true, true, true, false};  // what an earlier acquisition left
  vt::run([&] {
    reopen_unit11(path);
    presets(f);
    GribReader reader(f.nxny());
    level_reads(reader, f);
  });
  EXPECT_EQ(f.winds_unread, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(f.level(f.u, 4)[0], missing);
  EXPECT_EQ(f.level(f.v, 4)[0], missing);
}

TEST(GribReader, GridOfEveryDeliveredFieldIsKeptForTheRotation) {
  // Centre 98's grid 13 has 361 points in its table; a GDS of 5 x 4 gives
  // status 9, which still delivers the field: its grid is the one to rotate
  // with. A read that finds nothing keeps the grid of the one before.
  using namespace g1w;
  Pds p;
  p.centre = 98;
  p.grid = 13;
  p.param = 33;
  LatLon g{.ni = 5, .nj = 4, .la1 = 10000, .lo1 = 0, .la2 = 13000, .lo2 = 4000, .di = 1000,
           .dj = 1000};
  Bds d{.nbits = 8, .ref = 3.0};
  for (uint32_t n = 0; n < 20; ++n) d.packed.push_back(n);
  const std::string path =
      file_of({message({.pds = pds(p), .gds = gds_latlon(g), .bds = bds_simple(d)})}, "st9.grb");
  std::vector<float> u(20, missing);
  GribReader reader(20);
  int32_t iret = -1, none = -1;
  auto r = vt::run([&] {
    reopen_unit11(path);
    iret = reader.read(33, 100, 500, u);
    none = reader.read(34, 100, 500, u);
  });
  EXPECT_EQ(iret, 9);
  EXPECT_EQ(none, 99);
  EXPECT_EQ(u[19], 22.0f);
  EXPECT_EQ(at(reader.kgds_found, 2), 5);
  EXPECT_EQ(at(reader.kgds_found, 3), 4);
  EXPECT_EQ(at(reader.kgds_found, 4), 10000);
}

TEST(SurfaceReads, PendingPresetsGiveTheSameLinesAndPlanesOnceCompleted) {
  // Planes of 24 points and fields of 20: a delivered field leaves its last
  // four points preset. Planes without a record stay pending until the
  // presets are completed, only their first point written.
  const std::string path = file_of({msg(2, 102, 0, 1000.0), msg(85, 112, 2600, 270.0)}, "sfc_later.grb");
  auto read_all = [&](bool later, Fields& f) {
    return vt::run([&] {
      reopen_unit11(path);
      presets(f, later);
      GribReader reader(f.nxny());
      surface_reads(reader, f, base_surface_reads);
    });
  };
  Fields now(6, 4, 1), later(6, 4, 1);
  const auto r_now = read_all(false, now);
  const auto r_later = read_all(true, later);
  // The lines after the openings' (which show the descriptors held before).
  auto reads_of = [](const std::string& out) { return out.substr(out.find(" first GRIBGET")); };
  EXPECT_EQ(reads_of(r_later.out), reads_of(r_now.out));
  for (int k = 1; k <= nsfcfld; ++k) {
    const bool delivered = k == 2 || k == 7;
    EXPECT_EQ(later.pending_planes[static_cast<size_t>(k - 1)], !delivered) << k;
    EXPECT_EQ(later.plane(k)[0], now.plane(k)[0]) << k;
    if (!delivered) {
      EXPECT_EQ(later.plane(k)[1], 0.0f) << k;  // not written yet
    }
  }
  later.complete_presets();
  EXPECT_EQ(later.sfc, now.sfc);
  for (bool p : later.pending_planes) EXPECT_FALSE(p);
  EXPECT_EQ(now.plane(2)[19], 1019.0f);
  EXPECT_EQ(now.plane(2)[20], missing);
}
