#!/usr/bin/env python3
"""Cross-check of the GRIB library against ecCodes, message by message.

For every message of every file the library's answer (through gribdump,
which walks the file with gribget the way the converters read it) is
compared with ecCodes' decoding of the same bytes:

  * status: 0 where the library handles the message; where it does not, the
    status the library's tables give (4 representation type, 9 predefined
    grid of another size, 11 packing) and no points delivered;
  * KPDS 1-23 and kgds 1-200: every entry that ecCodes exposes as a key
    (centre, process, grid, flags, parameter, level type and value, date,
    time unit, P1, P2, time range, average counts, edition, table version,
    century, D, sub-centre; per representation type Ni/Nj, first/last point
    or LoV, increments or Dx/Dy, projection centre, scanning mode, Latin1/2,
    southern pole, NV, PV/PL location, the row count sum and every row count
    of a quasi-regular grid, entries 22 on, also where the row list follows
    vertical coordinates) must be identical integers;
  * the point count and the bit map: identical;
  * with --gribkeys, the converters' keyed search (parameter, level type,
    level value, and the grid key Ni on GDS-defined grids) finds the first
    message of the file with those keys;
  * values: equal within the rounding that the two arithmetic orders allow.

Tolerance. Simple packing gives Y = (R + X * 2^E) / 10^D. The library
computes in 32-bit reals, each operation rounded by itself:
fl(fl(fl(X * 2^E) + R) * fl(1 / 10^D)). X < 2^24 and 2^E are exact, so
X * 2^E is exact; R is an IBM float with a 24-bit mantissa, exact in a 32-bit
real. What remains are three roundings, each at most half a unit in the last
place (relative 2^-24): the sum, the reciprocal of 10^D (exact for D = 0) and
the product. ecCodes evaluates the same expression in 64-bit reals (error
about 2^-52). Hence |lib - ecc| <= (3 * 2^-24 + 2^-48) * |Y|; the test uses
4 * 2^-24 * |ecc| (the margin covers the reciprocal of a negative D, which
is formed from 1/10 by repeated multiplication) plus 1e-30 for Y = 0. A
difference beyond that is a wrong bit, not rounding.

Known divergences where the library's rule stands; the test names the case
and checks the library's own rule exactly instead of loosening the bound:

  constant-field      0 bits per value: the library gives R / 10^D (one
                      32-bit division), ecCodes gives R and ignores D.
  spherical-complex   complex-packed spherical coefficients (flags 8 and
                      4): status 11, as the library does not unpack them.
  second-order-flags  ecCodes writes its second-order packings with BDS
                      octet 4 flags 4 without the extra-flags bit 1 (octet 14
                      0x1A/0x19/0x18): the library answers status 11.
  spectral-count      spherical coefficients, simple packing: the point
                      count is J x K from the GDS (the count of grid 255),
                      not the number of coefficients that ecCodes returns;
                      the first J x K coefficients are compared.
  octant-grid         grids 21-26 and 61-64: ecCodes reports the unsent
                      points of the shared row as missing, the library
                      copies the sent point's value into them.
  grid-size-differs   centre 7 with a predefined grid number and a GDS of
                      another size (grid 2 as 100 x 50): status 9, the
                      field unpacked with the GDS count but the point
                      count reported as 0, so only the descriptions compare.
  rows-beyond-kgds    a quasi-regular grid of more than 179 rows (N200
                      reduced Gaussian, a 501-row reduced lat/lon): kgds
                      has room for 179 row counts; the library refuses
                      it with its own status 3, KPDS written, kgds kept.
                      Quasi-regular grids that fit are compared in full.

  grid-key-on-refused-gds  a grid-key search (jgds 2) for such a grid of
                      more than 179 rows: a grid description the search
                      cannot unpack never matches grid keys, so it finds
                      nothing (99); the walk without grid keys gives 3.

Before it passes, the run checks itself: one compared message is handed in
again with a value moved by four times the bound and with one bit map byte
flipped, and both must be reported.

Usage: crosscheck.py --gribdump PATH [--gribkeys PATH] --work DIR [--no-generate]
                     [--samples DIR] [FILE ...]
Exit status: 0 all agree, 1 a mismatch, 77 when ecCodes (python3-eccodes and
numpy) or the tools are missing (the test is then skipped).
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys

try:
    import numpy as np
    import eccodes as ec
except ImportError as e:  # pragma: no cover - skip path
    print("SKIP: python3 eccodes/numpy not available:", e)
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = "/usr/share/doc/python-grib-doc/examples"
MISSING = 2147483647  # ecCodes' missing long

REL_TOL = 4.0 * 2.0 ** -24
ABS_TOL = 1e-30

OCTANT_LAST = {21: 36, 22: 36, 25: 71, 61: 90, 62: 90}
OCTANT_FIRST = {23: 36, 24: 36, 26: 71, 63: 90, 64: 90}

LAYER_TYPES = {101, 104, 106, 108, 110, 112, 114, 116, 120, 121, 128, 141}

# kgds entry -> (ecCodes key, value when ecCodes says MISSING: the field's
# all-ones pattern as the library reads it).
U16, U8, SM24, U24 = 65535, 255, -8388607, 16777215
KGDS_LL = {2: ("Ni", U16), 3: ("Nj", U16), 4: ("latitudeOfFirstGridPoint", SM24),
           5: ("longitudeOfFirstGridPoint", SM24), 6: ("resolutionAndComponentFlags", U8),
           7: ("latitudeOfLastGridPoint", SM24), 8: ("longitudeOfLastGridPoint", SM24),
           9: ("iDirectionIncrement", U16), 10: ("jDirectionIncrement", U16),
           11: ("scanningMode", U8)}
KGDS_GAUSS = {**KGDS_LL, 10: ("N", U16)}
KGDS_MERC = {2: ("Ni", U16), 3: ("Nj", U16), 4: ("latitudeOfFirstGridPoint", SM24),
             5: ("longitudeOfFirstGridPoint", SM24), 6: ("resolutionAndComponentFlags", U8),
             7: ("latitudeOfLastGridPoint", SM24), 8: ("longitudeOfLastGridPoint", SM24),
             9: ("Latin", SM24), 11: ("scanningMode", U8), 12: ("DiInMetres", SM24),
             13: ("DjInMetres", SM24)}
KGDS_PS = {2: ("Nx", U16), 3: ("Ny", U16), 4: ("latitudeOfFirstGridPoint", SM24),
           5: ("longitudeOfFirstGridPoint", SM24), 6: ("resolutionAndComponentFlags", U8),
           7: ("orientationOfTheGrid", SM24), 8: ("DxInMetres", SM24), 9: ("DyInMetres", SM24),
           10: ("projectionCentreFlag", U8), 11: ("scanningMode", U8)}
KGDS_LAMBERT = {2: ("Nx", U16), 3: ("Ny", U16), 4: ("latitudeOfFirstGridPoint", SM24),
                5: ("longitudeOfFirstGridPoint", SM24), 6: ("resolutionAndComponentFlags", U8),
                7: ("LoV", SM24), 8: ("DxInMetres", U24), 9: ("DyInMetres", U24),
                10: ("projectionCentreFlag", U8), 11: ("scanningMode", U8),
                12: ("Latin1", SM24), 13: ("Latin2", SM24),
                14: ("latitudeOfSouthernPole", SM24), 15: ("longitudeOfSouthernPole", SM24)}
KGDS_SH = {2: ("J", U16), 3: ("K", U16), 4: ("M", U16), 5: ("representationType", U8),
           6: ("representationMode", U8)}
KGDS_BY_TYPE = {0: KGDS_LL, 4: KGDS_GAUSS, 1: KGDS_MERC, 2: KGDS_PS, 5: KGDS_PS,
                3: KGDS_LAMBERT, 50: KGDS_SH}
for t in (201, 202, 203, 204, 205):
    KGDS_BY_TYPE[t] = KGDS_LL

HANDLED_TYPES = set(KGDS_BY_TYPE)


def geti(h, key):
    try:
        v = ec.codes_get(h, key, ktype=int)
    except Exception:
        return None
    return v


# ---- library side ------------------------------------------------------------

class LibMsg:
    def __init__(self, fields):
        self.k = int(fields[1])
        self.status = int(fields[3])
        self.record = int(fields[5])
        self.points = int(fields[7])
        i = fields.index("kpds")
        self.kpds = [None] + [int(x) for x in fields[i + 1:i + 26]]
        j = fields.index("kgds")
        self.kgds = [None] + [int(x) for x in fields[j + 1:j + 201]]
        self.values = None
        self.bitmap = None


def run_gribdump(gribdump, path, work):
    base = os.path.join(work, os.path.basename(path))
    vpath, mpath = base + ".lib.f32", base + ".lib.map"
    p = subprocess.run([gribdump, "-v", vpath, "-m", mpath, path], capture_output=True,
                       text=True, timeout=600)
    if p.returncode != 0:
        raise RuntimeError("gribdump exit %d: %s" % (p.returncode, p.stderr.strip()[-500:]))
    msgs = [LibMsg(line.split()) for line in p.stdout.splitlines() if line.startswith("msg ")]
    vals = np.fromfile(vpath, dtype="<f4")
    bmap = np.fromfile(mpath, dtype=np.uint8)
    pos = 0
    for m in msgs:
        if m.points > 0:
            m.values = vals[pos:pos + m.points]
            m.bitmap = bmap[pos:pos + m.points]
            pos += m.points
    if pos != vals.size or pos != bmap.size:
        raise RuntimeError("gribdump wrote %d values / %d bit map bytes for %d points"
                           % (vals.size, bmap.size, pos))
    return msgs


# ---- ecCodes side --------------------------------------------------------------

def bds_flags(msg):
    """BDS octet 4 and octet 14 straight from the bytes (the packing flags
    decide which status the library must give)."""
    p = 8
    pds_len = int.from_bytes(msg[p:p + 3], "big")
    flags = msg[p + 7]
    p += pds_len
    if flags & 128:
        p += int.from_bytes(msg[p:p + 3], "big")
    if flags & 64:
        p += int.from_bytes(msg[p:p + 3], "big")
    return msg[p + 3], (msg[p + 13] if p + 13 < len(msg) else 0), pds_len


class EcMsg:
    def __init__(self, h):
        self.raw = bytes(ec.codes_get_message(h))
        self.oct4, self.oct14, self.pds_len = bds_flags(self.raw)
        self.kpds = self.expect_kpds(h)
        self.drt = geti(h, "dataRepresentationType")
        self.kgds = self.expect_kgds(h)
        self.bits = geti(h, "bitsPerValue")
        self.D = geti(h, "decimalScaleFactor") or 0
        self.R = ec.codes_get(h, "referenceValue", ktype=float)
        self.gridtype = ec.codes_get(h, "gridType", ktype=str)
        self.packing = ec.codes_get(h, "packingType", ktype=str)
        try:
            self.values = ec.codes_get_values(h)
        except Exception:
            self.values = None
        self.npoints = geti(h, "numberOfPoints")
        self.has_bitmap = bool(geti(h, "bitmapPresent"))
        self.missing = ec.codes_get(h, "missingValue", ktype=float)
        if self.has_bitmap:
            self.bitmap = np.asarray(ec.codes_get_array(h, "bitmap", ktype=int), dtype=np.uint8)
        else:
            self.bitmap = None

    def expect_kpds(self, h):
        k = {1: geti(h, "centre"), 2: geti(h, "generatingProcessIdentifier"),
             3: geti(h, "gridDefinition"), 4: geti(h, "section1Flags"),
             5: geti(h, "indicatorOfParameter"), 6: geti(h, "indicatorOfTypeOfLevel"),
             8: geti(h, "yearOfCentury"), 9: geti(h, "month"), 10: geti(h, "day"),
             11: geti(h, "hour"), 12: geti(h, "minute"),
             13: geti(h, "indicatorOfUnitOfTimeRange"), 16: geti(h, "timeRangeIndicator"),
             17: geti(h, "numberIncludedInAverage"), 18: geti(h, "editionNumber"),
             19: geti(h, "table2Version"),
             20: geti(h, "numberMissingFromAveragesOrAccumulations"),
             21: geti(h, "centuryOfReferenceTimeOfData")}
        if k[6] in LAYER_TYPES:
            k[7] = geti(h, "topLevel") * 256 + geti(h, "bottomLevel")
        else:
            k[7] = geti(h, "level")
        p1, p2 = geti(h, "P1"), geti(h, "P2")
        if k[16] == 10:  # P1 in two octets
            k[14], k[15] = p1 * 256 + p2, 0
        else:
            k[14], k[15] = p1, p2
        if self.pds_len >= 26:
            k[23] = geti(h, "subCentre")
        if self.pds_len >= 28:
            k[22] = geti(h, "decimalScaleFactor")
        return k

    def expect_kgds(self, h):
        self.rows = 0
        k = {1: self.drt, 19: geti(h, "numberOfVerticalCoordinateValues"),
             20: geti(h, "pvlLocation")}
        table = KGDS_BY_TYPE.get(self.drt)
        if table is None:
            return k
        for entry, (key, miss) in table.items():
            v = geti(h, key)
            if v is None:
                continue
            k[entry] = miss if v == MISSING else v
        if self.drt == 4 and k.get(10) is None:
            k.pop(10, None)
        # The row list is read without vertical coordinates, and after them
        # on a quasi-regular grid.
        listed = k[19] in (0, 255) or k.get(2) == U16
        if listed and k[20] != 255 and ec.codes_is_defined(h, "pl"):
            pl = ec.codes_get_array(h, "pl", ktype=int)
            self.rows = len(pl)
            k[21] = int(sum(pl))
            if len(pl) <= 179:
                for r, count in enumerate(pl):
                    k[22 + r] = int(count)
        return k

    def expected_status(self):
        """The library's status for this message, from its tables."""
        if self.kpds[18] != 1:
            return 7
        if self.drt not in HANDLED_TYPES:
            return 4
        flags = self.oct4 >> 4
        if self.bits == 0:
            return 0
        if flags & 8:
            return 11 if flags & 5 else 0
        if flags & 4:
            return 11 if not flags & 1 or self.oct14 & 64 else 0
        if flags & 1:
            return 11
        return 0


def ec_messages(path):
    out = []
    with open(path, "rb") as f:
        while True:
            h = ec.codes_grib_new_from_file(f)
            if h is None:
                break
            try:
                out.append(EcMsg(h))
            finally:
                ec.codes_release(h)
    return out


# ---- comparison ------------------------------------------------------------------

class Report:
    def __init__(self):
        self.mismatches = []
        self.cases = {}
        self.compared = 0
        self.points = 0
        self.worst = 0.0  # largest |lib - ecc| / |ecc|, in units of 2^-24
        self.selftested = False
        self.searches = 0

    def bad(self, where, what):
        self.mismatches.append("%s: %s" % (where, what))

    def case(self, name, where):
        self.cases.setdefault(name, []).append(where)


def f32_pow10(d):
    """10^d in 32-bit reals by repeated squaring (for d < 0: 1/10 raised to
    -d), the library's way; exact for d = 0..10."""
    base = np.float32(10.0)
    if d < 0:
        base, d = np.float32(1.0) / base, -d
    r = np.float32(1.0)
    while d:
        if d & 1:
            r = np.float32(r * base)
        base = np.float32(base * base)
        d >>= 1
    return r


def compare_values(rep, where, lib, ecm):
    e = np.asarray(ecm.values, dtype=np.float64)
    a = lib.values.astype(np.float64)
    if ecm.drt == 50:
        # spectral-count: the point count is J x K of the GDS, while the BDS
        # holds 1 + its packed values; the first J x K coefficients compare.
        rep.case("spectral-count", where)
        if lib.points > e.size:
            rep.bad(where, "spectral: %d points delivered, the BDS holds %d"
                    % (lib.points, e.size))
            return
        e = e[:a.size]
    if a.size != e.size:
        rep.bad(where, "point count %d, ecCodes %d" % (a.size, e.size))
        return
    # Bit map.
    if ecm.bitmap is not None:
        want = ecm.bitmap
    else:
        want = np.ones(e.size, dtype=np.uint8)
    grid = lib.kpds[3]
    if grid in OCTANT_LAST or grid in OCTANT_FIRST:
        rep.case("octant-grid", where)
        A = OCTANT_LAST.get(grid) or OCTANT_FIRST.get(grid)
        n = a.size
        if grid in OCTANT_LAST:
            shared, unsent = n - A - 1, slice(n - A, n)
        else:
            shared, unsent = 0, slice(1, A + 1)
        if not np.all(a[unsent] == a[shared]):
            rep.bad(where, "octant grid %d: unsent points do not copy point %d" % (grid, shared + 1))
        keep = np.ones(n, dtype=bool)
        keep[unsent] = False
        a, e, want, libmap = a[keep], e[keep], want[keep], lib.bitmap[keep]
    else:
        libmap = lib.bitmap
    if ecm.drt != 50 and not np.array_equal(libmap, want):
        bad = np.nonzero(libmap != want)[0]
        rep.bad(where, "bit map differs at %d points, first at point %d (lib %d, ecCodes %d)"
                % (bad.size, bad[0] + 1, libmap[bad[0]], want[bad[0]]))
        return
    present = want.astype(bool) if ecm.drt != 50 else np.ones(a.size, dtype=bool)
    if np.any(a[~present] != 0.0):
        i = np.nonzero((a != 0.0) & ~present)[0][0]
        rep.bad(where, "point %d has no value but holds %r (want 0.0)" % (i + 1, a[i]))
    if ecm.bits == 0:
        # constant-field: R / 10^D in 32-bit reals, exactly.
        rep.case("constant-field", where)
        c = np.float32(ecm.R) / f32_pow10(ecm.D)
        got = a[present]
        if got.size and not np.all(got == np.float64(c)):
            i = np.nonzero(got != np.float64(c))[0][0]
            rep.bad(where, "constant field: %r, want R/10^D = %r (R %r, D %d)"
                    % (got[i], float(c), ecm.R, ecm.D))
        return
    diff = np.abs(a[present] - e[present])
    tol = REL_TOL * np.abs(e[present]) + ABS_TOL
    if np.any(diff > tol):
        idx = np.nonzero(present)[0]
        worst = int(np.argmax(diff / tol))
        i = idx[worst]
        rep.bad(where, "%d values beyond tolerance; worst at point %d: lib %r, ecCodes %r "
                "(diff %.3g, tol %.3g; R %r, D %d, bits %d)"
                % (int(np.sum(diff > tol)), i + 1, a[i], e[i], diff[worst], tol[worst], ecm.R,
                   ecm.D, ecm.bits))
    rep.points += int(present.sum())
    nz = np.abs(e[present]) > 0
    if np.any(nz):
        rep.worst = max(rep.worst, float(np.max(diff[nz] / np.abs(e[present][nz]))) / 2.0 ** -24)


def check_search(rep, name, path, gribkeys, libs, ecs):
    """The converters' keyed search: for every message, parameter, level type
    and level value (and, on GDS-defined grids, the number of columns as a
    grid key) must find the first message of the file with those keys, with
    the status the walk gave for it. A grid key that no message has must
    find nothing (99)."""
    triples = [(m.kpds[5], m.kpds[6], m.kpds[7]) for m in ecs]
    queries, want = [], []
    for i, m in enumerate(ecs):
        t = triples[i]
        j = triples.index(t)
        queries.append("%d %d %d" % t)
        want.append((libs[j].status, j + 1))
        if m.kpds[3] == 255 and m.kgds.get(2) is not None:
            for ni in (m.kgds[2], m.kgds[2] + 1):
                hit = [k for k, e in enumerate(ecs)
                       if triples[k] == t and e.kpds[3] == 255 and e.kgds.get(2) == ni]
                queries.append("%d %d %d %d" % (t + (ni,)))
                want.append((libs[hit[0]].status, hit[0] + 1) if hit else (99, None))
    p = subprocess.run([gribkeys, path], input="\n".join(queries) + "\n", capture_output=True,
                       text=True, timeout=600)
    got = [line.split() for line in p.stdout.splitlines()]
    if p.returncode != 0 or len(got) != len(queries):
        rep.bad(name, "gribkeys exit %d, %d answers for %d queries"
                % (p.returncode, len(got), len(queries)))
        return
    for q, (status, record), g in zip(queries, want, got):
        gs, gr = int(g[0]), int(g[1])
        if status == 3 and len(q.split()) == 4:
            # grid-key-on-refused-gds: the record's GDS (row list beyond the
            # room of kgds) is refused inside the search and cannot match.
            if gs == 99:
                rep.case("grid-key-on-refused-gds (99)", "%s: search %s" % (name, q))
            else:
                rep.bad(name, "search %s on a refused grid description: status %d, want 99"
                        % (q, gs))
            continue
        if gs != status or (record is not None and gr != record):
            rep.bad(name, "search %s: status %d record %d, want status %d record %s"
                    % (q, gs, gr, status, record))
        elif status == 0 and [int(x) for x in g[2:5]] != [int(x) for x in q.split()[:3]]:
            rep.bad(name, "search %s delivered KPDS 5-7 %s" % (q, " ".join(g[2:5])))
    rep.searches += len(queries)


def selftest(rep, where, lib, ecm):
    """The comparison must see one wrong value (16 units of 2^-24 off, four
    times the bound) and a flipped bit map byte; a check that cannot fail
    would pass anything."""
    import copy
    rep.selftested = True
    for what in ("value", "bitmap"):
        bad = copy.copy(lib)
        bad.values = lib.values.copy()
        bad.bitmap = lib.bitmap.copy()
        i = int(np.argmax(np.abs(lib.values)))
        if what == "value":
            bad.values[i] = np.float32(lib.values[i] * (1 + 16 * 2.0 ** -24))
        else:
            bad.bitmap[i] ^= 1
        scratch = Report()
        compare_values(scratch, where, bad, ecm)
        if not scratch.mismatches:
            rep.bad(where, "self-test: a wrong %s at point %d went unseen" % (what, i + 1))


def compare_file(rep, path, gribdump, work, gribkeys=None):
    name = os.path.basename(path)
    try:
        libs = run_gribdump(gribdump, path, work)
    except Exception as e:
        rep.bad(name, "gribdump failed: %s" % e)
        return
    ecs = ec_messages(path)
    if len(libs) != len(ecs):
        rep.bad(name, "library walked %d messages, ecCodes %d" % (len(libs), len(ecs)))
    for i, (lib, ecm) in enumerate(zip(libs, ecs)):
        where = "%s#%d" % (name, i + 1)
        rep.compared += 1
        if lib.record != i + 1:
            rep.bad(where, "record number %d, want %d" % (lib.record, i + 1))
        want = ecm.expected_status()
        # Centre 7 predefined grids with a GDS of another size: status 9 and
        # no point count reported.
        if want == 0 and ecm.kpds[1] == 7 and ecm.kpds[3] != 255 and lib.status == 9:
            rep.case("grid-size-differs (status 9)", where)
            want = 9
        if want == 0 and ecm.rows > 179:
            rep.case("rows-beyond-kgds (status 3)", where)
            want = 3
        if lib.status != want:
            rep.bad(where, "status %d, want %d (%s, %s, BDS octet 4 0x%02x)"
                    % (lib.status, want, ecm.gridtype, ecm.packing, ecm.oct4))
            continue
        if want == 11:
            if ecm.oct4 >> 4 & 8:
                rep.case("spherical-complex (status 11)", where)
            elif ecm.oct4 >> 4 & 4:
                rep.case("second-order-flags (status 11)", where)
        if want != 0 and lib.points != 0:
            rep.bad(where, "status %d delivered %d points" % (want, lib.points))
        # Product and grid descriptions.
        for entry, v in sorted(ecm.kpds.items()):
            if v is not None and lib.kpds[entry] != v:
                rep.bad(where, "KPDS %d = %d, ecCodes %d" % (entry, lib.kpds[entry], v))
        if want == 3:
            gentries = {}
        elif want == 4:
            gentries = {e: ecm.kgds[e] for e in (1, 19, 20)}
        else:
            gentries = ecm.kgds
        for entry, v in sorted(gentries.items()):
            if v is not None and lib.kgds[entry] != v:
                rep.bad(where, "kgds %d = %d, ecCodes %d" % (entry, lib.kgds[entry], v))
        if want != 0:
            continue
        if ecm.values is None:
            rep.bad(where, "ecCodes could not decode the values")
            continue
        if ecm.drt != 50 and lib.points != ecm.npoints:
            rep.bad(where, "point count %d, ecCodes %d" % (lib.points, ecm.npoints))
            continue
        compare_values(rep, where, lib, ecm)
        if not rep.selftested and ecm.bits and ecm.drt != 50 and lib.points > 1:
            selftest(rep, where, lib, ecm)
    if gribkeys and len(libs) == len(ecs):
        check_search(rep, name, path, gribkeys, libs, ecs)


# ---- inputs ------------------------------------------------------------------------

def grib_editions(path):
    eds = set()
    with open(path, "rb") as f:
        while True:
            h = ec.codes_new_from_file(f, ec.CODES_PRODUCT_GRIB)
            if h is None:
                break
            eds.add(ec.codes_get(h, "editionNumber"))
            ec.codes_release(h)
    return eds


def convert_messages(src, dst):
    """GRIB2 -> GRIB1, message by message, as grib_set -s edition=1 does for a
    whole file. A message whose packing has no GRIB1 form (complex, spatial
    differencing, JPEG) is repacked as simple packing first when it has at
    most 1,000,000 points; the messages ecCodes still cannot convert (no
    GRIB1 parameter) are left out. Prints converted and failed counts."""
    done = failed = 0
    with open(src, "rb") as f, open(dst, "wb") as out:
        while True:
            h = ec.codes_grib_new_from_file(f)
            if h is None:
                break
            msg = None
            for repack in (False, True):
                c = ec.codes_clone(h)
                try:
                    if repack:
                        if ec.codes_get(c, "numberOfValues") > 1000000:
                            break
                        ec.codes_set(c, "packingType", "grid_simple")
                    ec.codes_set(c, "edition", 1)
                    msg = ec.codes_get_message(c)
                    break
                except Exception:
                    pass
                finally:
                    ec.codes_release(c)
            ec.codes_release(h)
            if msg:
                out.write(msg)
                done += 1
            else:
                failed += 1
    print(done, failed)


def convert(src, dst):
    """Runs convert_messages in a child (bounded in time); None when no
    message converted."""
    try:
        p = subprocess.run([sys.executable, os.path.abspath(__file__), "--convert", src,
                            dst + ".tmp"], capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    counts = p.stdout.split()
    if p.returncode != 0 or len(counts) != 2 or counts[0] == "0":
        if os.path.exists(dst + ".tmp"):
            os.remove(dst + ".tmp")
        return None, "no message converts"
    os.replace(dst + ".tmp", dst)
    return dst, "%s of %d messages converted" % (counts[0], int(counts[0]) + int(counts[1]))


def sample_files(samples, work):
    files, skipped = [], []
    if not os.path.isdir(samples):
        return files, ["(no sample directory %s)" % samples]
    conv = []
    for name in sorted(os.listdir(samples)):
        path = os.path.join(samples, name)
        if not os.path.isfile(path):
            continue
        try:
            eds = grib_editions(path)
        except Exception:
            eds = set()
        if eds == {1}:
            files.append(path)
        elif 2 in eds:
            conv.append((path, os.path.join(work, name + ".to1.grib1")))
        else:
            skipped.append(name + " (not GRIB)")
    notes = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for (src, dst), (got, note) in zip(conv, pool.map(lambda c: convert(*c), conv)):
            if got:
                files.append(got)
                notes.append("%s: %s" % (os.path.basename(src), note))
            else:
                skipped.append("%s (edition=1: %s)" % (os.path.basename(src), note))
    return files, skipped + notes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gribdump")
    ap.add_argument("--gribkeys")
    ap.add_argument("--work")
    ap.add_argument("--samples", default=SAMPLES)
    ap.add_argument("--no-generate", action="store_true")
    ap.add_argument("--convert", nargs=2, metavar=("SRC", "DST"))
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    if args.convert:
        convert_messages(*args.convert)
        return 0
    if not args.work:
        ap.error("--work is required")
    if not args.gribdump or not os.access(args.gribdump, os.X_OK):
        print("SKIP: no gribdump at", args.gribdump)
        return 77
    os.makedirs(args.work, exist_ok=True)

    files = list(args.files)
    skipped = []
    if not files:
        if not args.no_generate:
            gen = os.path.join(args.work, "gen")
            p = subprocess.run([sys.executable, os.path.join(HERE, "gen_grib1.py"), gen],
                               capture_output=True, text=True, timeout=900)
            if p.returncode != 0:
                print("generator failed:", p.stderr[-2000:])
                return 1
            files += [line.split()[0] for line in p.stdout.splitlines() if line.strip()]
        got, skipped = sample_files(args.samples, args.work)
        files += got

    rep = Report()
    for path in files:
        before = len(rep.mismatches)
        compare_file(rep, path, args.gribdump, args.work, args.gribkeys)
        print("%-48s %s" % (os.path.basename(path),
                            "ok" if len(rep.mismatches) == before
                            else "%d mismatches" % (len(rep.mismatches) - before)))
    for s in skipped:
        print("samples:", s)
    for name, where in sorted(rep.cases.items()):
        print("known divergence %s: %d messages (e.g. %s)" % (name, len(where), where[0]))
    for m in rep.mismatches:
        print("MISMATCH", m)
    print("largest value difference: %.2f x 2^-24 relative (bound %.0f)"
          % (rep.worst, REL_TOL / 2.0 ** -24))
    print("%d messages, %d values, %d keyed searches compared, %d mismatches"
          % (rep.compared, rep.points, rep.searches, len(rep.mismatches)))
    if rep.compared == 0 or not rep.selftested:
        print("nothing compared" if rep.compared == 0 else "self-test did not run")
        return 1
    return 1 if rep.mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
