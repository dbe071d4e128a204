// Step "level reads": relative humidity, height, temperature and the two wind
// components on every isobaric level (level type 100, level value the
// pressure in hPa rounded half away from zero), with their progress lines.
#include "runtime.h"
#include "steps.h"

namespace varnek {

namespace {
// The status of a search that found no record: the target is left as it was.
constexpr int32_t no_record = 99;
}  // namespace

void level_reads(GribReader& r, Fields& f, const LevelReadSettings& s) {
  const size_t nxny = f.nxny();
  f.winds_unread.assign(static_cast<size_t>(f.nz), false);
  if (nxny == 0) return;
  auto read_into = [&](int32_t param, FieldArray& a, int32_t k, int32_t lev,
                       bool at_level_line) {
    const int32_t iret = r.read(param, 100, lev, f.level(a, k));
    if (iret != 0 && at_level_line) rt::Line() << " AT LEVEL " << at(r.jpds, 7) << at(r.jpds, 5);
    return iret;
  };
  auto read_rh = [&](int32_t k, int32_t lev) {
    read_into(52, f.rh, k, lev, s.rh_at_level);
    if (s.rh_check && nxny >= 20) {
      const float x = f.level(f.rh, k)[19];
      if (x > 1.0e20f) rt::Line() << "gribgetd(1) rh of " << k << x;
    }
  };
  for (int32_t step = 0; step < f.nz; ++step) {
    const int32_t k = s.top_first ? f.nz - step : step + 1;
    const int32_t lev = nint(f.plev[k - 1]);
    if (s.level_line) rt::Line() << "LEVEL " << lev;
    if (s.rh_first) {
      read_rh(k, lev);
      read_into(7, f.z, k, lev, true);
      read_into(11, f.t, k, lev, true);
    } else {
      read_into(7, f.z, k, lev, true);
      read_into(11, f.t, k, lev, true);
      read_rh(k, lev);
    }
    const int32_t iret_u = read_into(33, f.u, k, lev, true);
    const int32_t iret_v = read_into(34, f.v, k, lev, true);
    f.winds_unread[static_cast<size_t>(k - 1)] = iret_u == no_record && iret_v == no_record;
    if (s.ztquv_line) {
      rt::Line line;
      line << "Z,T,Q,U,V ";
      const int64_t p = static_cast<int64_t>(nxny / 2) + s.ztquv_offset;  // counted from 1
      if (p >= 1 && p <= static_cast<int64_t>(nxny)) {
        const size_t n = static_cast<size_t>(k - 1) * nxny + static_cast<size_t>(p - 1);
        line << f.z[n] << f.t[n] << f.rh[n] << f.u[n] << f.v[n];
      }
    }
  }
}

}  // namespace varnek
