#!/usr/bin/env python3
"""Makes the GRIB edition 1 files of the ecCodes cross-check.

Every file is written by ecCodes itself, starting from the GRIB1 samples it
ships, so that the library is compared with messages it did not make:

  ll_bits.grib1      latitude/longitude, simple packing, 1..24 bits per value
                     times decimal scale factors 0..3 (and -1)
  scales.grib1       extreme magnitudes: binary scale factors far from 0,
                     tiny and huge reference values
  constant.grib1     constant fields (0 bits per value), D = 0..3
  grids.grib1        Gaussian (regular and quasi-regular, also with vertical
                     coordinates before the row list), Lambert conformal,
                     polar stereographic (both poles), Mercator, the four
                     scanning directions, odd sizes
  bitmap.grib1       fields with a bit map (missing values), including a
                     constant field whose bit map holds holes
  products.grib1     product keys: centres, processes, level types (layers
                     too), dates of the last year of a century, time range
                     10 (P1 in two octets), averages, predefined grid numbers
                     with their GDS (centre 7 grids 3, 221 and a size that
                     differs from the grid table)
  second_order.grib1 ecCodes' own second-order packings (all flagged without
                     the extra-flags bit: the library refuses them)
  spectral.grib1     spherical harmonic coefficients, simple and complex
  unhandled.grib1    representations the library does not unpack (rotated
                     latitude/longitude, type 10)

Usage: gen_grib1.py OUTDIR      (prints the names of the files it wrote)
"""

import os
import sys
import time

import numpy as np

import eccodes as ec

SAMPLES = ec.codes_samples_path() if hasattr(ec, "codes_samples_path") else "/usr/share/eccodes/samples"


def sample(name):
    with open(os.path.join(SAMPLES, name + ".tmpl"), "rb") as f:
        return ec.codes_grib_new_from_file(f)


def setall(h, keys):
    for k, v in keys:
        if isinstance(v, (list, tuple, np.ndarray)):
            ec.codes_set_array(h, k, v)
        else:
            ec.codes_set(h, k, v)


def pattern(n, lo, hi, seed):
    """Smooth field with a little noise, spanning [lo, hi]."""
    rng = np.random.default_rng(seed)
    x = np.arange(n, dtype=np.float64)
    v = np.sin(x / 17.0 + seed) + 0.5 * np.cos(x / 5.3) + 0.1 * rng.standard_normal(n)
    v = (v - v.min()) / (v.max() - v.min())
    return lo + (hi - lo) * v


class Out:
    def __init__(self, path):
        self.path = path
        self.f = open(path, "wb")
        self.count = 0

    def add(self, h):
        self.f.write(ec.codes_get_message(h))
        ec.codes_release(h)
        self.count += 1

    def add_bytes(self, msg):
        if msg:
            self.f.write(msg)
            self.count += 1

    def close(self):
        self.f.close()


# Product keys of an NCEP-like message: 28-octet PDS (centre 7 has no local
# section in ecCodes).
NCEP = [("centre", 7), ("generatingProcessIdentifier", 89), ("table2Version", 2),
        ("indicatorOfParameter", 11), ("indicatorOfTypeOfLevel", 100), ("level", 500),
        ("yearOfCentury", 26), ("month", 12), ("day", 21), ("hour", 6), ("minute", 0),
        ("centuryOfReferenceTimeOfData", 21), ("indicatorOfUnitOfTimeRange", 1),
        ("P1", 12), ("P2", 0), ("timeRangeIndicator", 0)]


def latlon(ni, nj, la1, lo1, la2, lo2, scan=0, tmpl="GRIB1"):
    h = sample(tmpl)
    setall(h, NCEP)
    jpos = 1 if scan & 64 else 0
    setall(h, [("gridType", "regular_ll"), ("Ni", ni), ("Nj", nj),
               ("iScansNegatively", 1 if scan & 128 else 0), ("jScansPositively", jpos),
               ("jPointsAreConsecutive", 1 if scan & 32 else 0),
               ("latitudeOfFirstGridPointInDegrees", la1),
               ("longitudeOfFirstGridPointInDegrees", lo1),
               ("latitudeOfLastGridPointInDegrees", la2),
               ("longitudeOfLastGridPointInDegrees", lo2),
               ("iDirectionIncrementInDegrees", abs(lo2 - lo1) / (ni - 1)),
               ("jDirectionIncrementInDegrees", abs(la2 - la1) / (nj - 1))])
    return h


def simple(h, values, bits, d=None):
    """Simple packing at a given width. With d, the decimal scale factor is
    fixed and ecCodes picks the width for it: bits is then only a hint that
    the values' range was made for."""
    if d is None:
        ec.codes_set(h, "bitsPerValue", bits)
    else:
        ec.codes_set(h, "decimalScaleFactor", d)
        ec.codes_set(h, "bitsPerValue", 0)
    ec.codes_set_values(h, values)


def ll_bits(out):
    # D = 0 with 1..24 bits per value: ecCodes picks the binary scale factor
    # E for the width (negative and positive E). D = 1..3 and -1: ecCodes
    # keeps a decimal scale factor only when it picks the width itself, so
    # the range is made to need exactly the wanted width at that D.
    seed = 0
    for d in (0, 1, 2, 3, -1):
        for bits in range(1, 25):
            seed += 1
            h = latlon(23, 13, 60.0, -30.0, 0.0, 36.0)
            ec.codes_set(h, "indicatorOfParameter", 11 + (bits % 7))
            ec.codes_set(h, "level", 1000 - 10 * bits)
            lo = [250.0, -40.0, 0.0, 1013.25, -5.0][seed % 5]
            if d == 0:
                span = [1.0, 60.0, 3.5, 120.0, 1e4][seed % 5]
                simple(h, pattern(23 * 13, lo, lo + span, seed), bits)
            else:
                span = (2.0 ** bits - 1.0) / 10.0 ** d
                ec.codes_set(h, "decimalScaleFactor", d)
                ec.codes_set(h, "bitsPerValue", 0)
                ec.codes_set_values(h, pattern(23 * 13, lo, lo + span, seed))
            out.add(h)


def scales(out):
    # Extreme magnitudes at D = 0: large positive and negative binary scale
    # factors, reference values far from 1 (IBM floats with small and large
    # exponents), negative references.
    for i, (lo, span, bits) in enumerate(((1e-6, 1e-7, 16), (-3e9, 1e10, 12), (1e20, 1e19, 8),
                                          (0.0, 1e-20, 10), (-1e-3, 2e-3, 24),
                                          (-7.5e5, 1.0, 20), (123456.789, 0.01, 7))):
        h = latlon(11, 7, 30.0, 0.0, 24.0, 10.0)
        simple(h, pattern(77, lo, lo + span, 60 + i), bits)
        out.add(h)


def constant(out):
    for d in (0, 1, 2, 3):
        for c in (271.5, -3.25, 0.0, 101325.0):
            h = latlon(10, 6, 50.0, 0.0, 45.0, 9.0)
            ec.codes_set(h, "decimalScaleFactor", d)
            ec.codes_set(h, "bitsPerValue", 12)
            ec.codes_set_values(h, np.full(60, c))
            out.add(h)


def grids(out):
    # Regular Gaussian, N = 16 (64 x 32).
    h = sample("regular_gg_pl_grib1")
    setall(h, NCEP)
    setall(h, [("N", 16), ("Ni", 64), ("Nj", 32), ("iDirectionIncrementInDegrees", 5.625),
               ("longitudeOfLastGridPointInDegrees", 354.375)])
    n = ec.codes_get(h, "numberOfPoints")
    simple(h, pattern(n, 210.0, 310.0, 101), 16, 1)
    out.add(h)
    # Quasi-regular (reduced) Gaussian N32, ECMWF product keys (52-octet PDS).
    h = sample("reduced_gg_pl_32_grib1")
    n = ec.codes_get(h, "numberOfPoints")
    simple(h, pattern(n, 0.0, 30.0, 102), 12, 2)
    out.add(h)
    # Model-level templates: vertical coordinate parameters in the GDS (NV >
    # 0), on a regular and on a quasi-regular Gaussian grid (row list after
    # the coordinates).
    for tmpl in ("regular_gg_ml_grib1", "reduced_gg_ml_grib1"):
        h = sample(tmpl)
        n = ec.codes_get(h, "numberOfPoints")
        simple(h, pattern(n, 200.0, 300.0, len(tmpl)), 12)
        out.add(h)
    # The row list after the coordinates in a constant field, and on an N48
    # reduced Gaussian grid given 62 coordinates, packed and constant.
    h = sample("reduced_gg_ml_grib1")
    ec.codes_set_values(h, np.full(ec.codes_get(h, "numberOfPoints"), 287.25))
    out.add(h)
    for const in (False, True):
        h = sample("reduced_gg_pl_48_grib1")
        ec.codes_set(h, "PVPresent", 1)
        ec.codes_set_array(h, "pv", np.linspace(0.0, 1.0, 62))
        n = ec.codes_get(h, "numberOfPoints")
        if const:
            ec.codes_set_values(h, np.full(n, -3.5))
        else:
            simple(h, pattern(n, 250.0, 290.0, 48), 14, 1)
        out.add(h)
    # Lambert conformal, both standard latitudes, two shapes.
    for (nx, ny, la1, lo1, lov, dx, l1, l2, pc, bits) in (
            (31, 23, 12.19, -133.459, -95.0, 32463.0, 25.0, 25.0, 0, 12),
            (29, 17, 20.0, -120.0, -100.0, 40000.0, 30.0, 60.0, 0, 16),
            (17, 11, -45.0, 130.0, 140.0, 12000.0, -30.0, -60.0, 128, 10)):
        h = sample("GRIB1")
        setall(h, NCEP)
        setall(h, [("gridType", "lambert"), ("Nx", nx), ("Ny", ny),
                   ("latitudeOfFirstGridPointInDegrees", la1),
                   ("longitudeOfFirstGridPointInDegrees", lo1), ("LoVInDegrees", lov),
                   ("DxInMetres", dx), ("DyInMetres", dx), ("Latin1InDegrees", l1),
                   ("Latin2InDegrees", l2), ("projectionCentreFlag", pc),
                   ("jScansPositively", 1 if nx == 29 else 0),
                   ("resolutionAndComponentFlags", 136 if nx == 29 else 128)])
        simple(h, pattern(nx * ny, -20.0, 35.0, nx), bits, 1)
        out.add(h)
    # Polar stereographic, north and south.
    for (nx, ny, la1, lo1, lov, dx, pc, scan) in (
            (25, 19, 30.0, -140.0, -105.0, 60000.0, 0, 64),
            (21, 21, -20.0, 0.0, 0.0, 100000.0, 128, 64),
            (16, 31, 60.0, 0.0, 0.0, 25000.0, 0, 0)):
        h = sample("polar_stereographic_pl_grib1")
        setall(h, NCEP)
        setall(h, [("Nx", nx), ("Ny", ny), ("latitudeOfFirstGridPointInDegrees", la1),
                   ("longitudeOfFirstGridPointInDegrees", lo1),
                   ("orientationOfTheGridInDegrees", lov), ("DxInMetres", dx),
                   ("DyInMetres", dx), ("projectionCentreFlag", pc),
                   ("jScansPositively", 1 if scan & 64 else 0)])
        simple(h, pattern(nx * ny, 0.0, 100.0, nx + ny), 8, 0)
        out.add(h)
    # Mercator.
    h = sample("GRIB1")
    setall(h, NCEP)
    setall(h, [("gridType", "mercator"), ("Ni", 24), ("Nj", 18),
               ("latitudeOfFirstGridPointInDegrees", -20.0),
               ("longitudeOfFirstGridPointInDegrees", 100.0),
               ("latitudeOfLastGridPointInDegrees", 25.0),
               ("longitudeOfLastGridPointInDegrees", 150.0), ("LaDInDegrees", 20.0),
               ("DiInMetres", 220000.0), ("DjInMetres", 220000.0)])
    simple(h, pattern(24 * 18, 280.0, 305.0, 7), 14, 2)
    out.add(h)
    # The four scanning directions and "j consecutive" on a lat/lon grid.
    for scan in (0, 64, 128, 192, 32, 96):
        h = latlon(7, 5, 40.0 if not scan & 64 else 30.0, 10.0, 30.0 if not scan & 64 else 40.0,
                   22.0, scan)
        simple(h, pattern(35, 0.0, 10.0, scan), 9, 1)
        out.add(h)
    # A one-row grid, a one-column grid and a global 1-degree grid.
    for (ni, nj, la1, la2, lo1, lo2) in ((40, 1, 10.0, 10.0, 0.0, 39.0),
                                         (1, 33, 80.0, 16.0, 5.0, 5.0),
                                         (360, 181, 90.0, -90.0, 0.0, 359.0)):
        h = latlon(max(ni, 2), max(nj, 2), la1, lo1, la2 if nj > 1 else la1 - 1, lo2 if ni > 1 else lo1 + 1)
        setall(h, [("Ni", ni), ("Nj", nj)])
        simple(h, pattern(ni * nj, -1.0, 1.0, ni), 16, 3)
        out.add(h)


def bitmap(out):
    rng = np.random.default_rng(5)
    for (bits, d, frac) in ((8, None, 0.1), (12, 1, 0.5), (16, 2, 0.9), (1, None, 0.3), (24, None, 0.05)):
        h = latlon(19, 11, 45.0, 0.0, 35.0, 18.0)
        v = pattern(19 * 11, 270.0, 290.0, bits)
        v[rng.random(v.size) < frac] = 9999.0
        v[0] = 9999.0
        ec.codes_set(h, "bitmapPresent", 1)
        ec.codes_set(h, "missingValue", 9999.0)
        simple(h, v, bits, d)
        out.add(h)
    # Constant values where present, holes elsewhere.
    for d in (0, 2):
        h = latlon(9, 9, 10.0, 0.0, 2.0, 8.0)
        v = np.full(81, 12.5)
        v[::4] = 9999.0
        ec.codes_set(h, "bitmapPresent", 1)
        ec.codes_set(h, "missingValue", 9999.0)
        ec.codes_set(h, "decimalScaleFactor", d)
        ec.codes_set_values(h, v)
        out.add(h)
    # A Lambert grid with its corners missing.
    h = sample("GRIB1")
    setall(h, NCEP)
    setall(h, [("gridType", "lambert"), ("Nx", 20), ("Ny", 14),
               ("latitudeOfFirstGridPointInDegrees", 20.0),
               ("longitudeOfFirstGridPointInDegrees", -120.0), ("LoVInDegrees", -100.0),
               ("DxInMetres", 40000.0), ("DyInMetres", 40000.0), ("Latin1InDegrees", 35.0),
               ("Latin2InDegrees", 35.0)])
    v = pattern(280, 0.0, 50.0, 3).reshape(14, 20)
    v[:3, :3] = 9999.0
    v[-3:, -3:] = 9999.0
    ec.codes_set(h, "bitmapPresent", 1)
    ec.codes_set(h, "missingValue", 9999.0)
    simple(h, v.ravel(), 10, 1)
    out.add(h)


def products(out):
    cases = [
        [("centre", 98), ("generatingProcessIdentifier", 145), ("indicatorOfTypeOfLevel", 1),
         ("level", 0), ("indicatorOfParameter", 167)],
        [("centre", 34), ("subCentre", 3), ("indicatorOfTypeOfLevel", 105), ("level", 2)],
        [("centre", 54), ("indicatorOfTypeOfLevel", 112), ("topLevel", 10), ("bottomLevel", 40),
         ("indicatorOfParameter", 144)],
        [("centre", 74), ("indicatorOfTypeOfLevel", 101), ("topLevel", 50), ("bottomLevel", 100)],
        [("yearOfCentury", 100), ("centuryOfReferenceTimeOfData", 20), ("month", 1), ("day", 31),
         ("hour", 23), ("minute", 59)],
        [("timeRangeIndicator", 10), ("P1", 1), ("P2", 44)],
        [("timeRangeIndicator", 4), ("P1", 6), ("P2", 12), ("indicatorOfUnitOfTimeRange", 1)],
        [("timeRangeIndicator", 3), ("P1", 0), ("P2", 24), ("numberIncludedInAverage", 300),
         ("numberMissingFromAveragesOrAccumulations", 2)],
        [("indicatorOfUnitOfTimeRange", 0), ("P1", 255), ("indicatorOfTypeOfLevel", 100),
         ("level", 1000), ("table2Version", 129)],
        [("indicatorOfTypeOfLevel", 107), ("level", 9950), ("indicatorOfParameter", 52)],
    ]
    for i, keys in enumerate(cases):
        h = latlon(12, 8, 55.0, -10.0, 48.0, 23.0)
        setall(h, keys)
        simple(h, pattern(96, 0.0, 500.0, 40 + i), 11, 1)
        out.add(h)
    # Predefined grid numbers of centre 7 with a GDS: grid 3 (360 x 181, as
    # the grid table says), grid 221 (349 x 277) and grid 2 with a GDS of
    # another size (the library unpacks it with the GDS's count, status 9).
    for (grid, ni, nj, la1, lo1, la2, lo2) in ((3, 360, 181, 90.0, 0.0, -90.0, 359.0),
                                               (2, 100, 50, 90.0, 0.0, -90.0, 247.5)):
        h = latlon(ni, nj, la1, lo1, la2, lo2)
        ec.codes_set(h, "gridDefinition", grid)
        simple(h, pattern(ni * nj, 950.0, 1050.0, grid), 12, 1)
        out.add(h)
    h = sample("GRIB1")
    setall(h, NCEP)
    setall(h, [("gridType", "lambert"), ("Nx", 349), ("Ny", 277),
               ("latitudeOfFirstGridPointInDegrees", 1.0),
               ("longitudeOfFirstGridPointInDegrees", -145.5), ("LoVInDegrees", -107.0),
               ("DxInMetres", 32463.0), ("DyInMetres", 32463.0), ("Latin1InDegrees", 50.0),
               ("Latin2InDegrees", 50.0), ("gridDefinition", 221)])
    simple(h, pattern(349 * 277, 200.0, 300.0, 221), 16, 1)
    out.add(h)


def isolated(make, seconds=20):
    """Message bytes from make() run in a child process: some of ecCodes'
    packers loop for ever on some inputs, and a hung generator must not hang
    the test. None when the child fails or runs out of time."""
    import multiprocessing as mp
    ctx = mp.get_context("fork")
    q = ctx.Queue()

    def child():
        try:
            h = make()
            q.put(bytes(ec.codes_get_message(h)))
        except Exception:
            q.put(None)

    p = ctx.Process(target=child)
    p.start()
    try:
        msg = q.get(timeout=seconds)
    except Exception:
        msg = None
    if p.is_alive():
        p.kill()
    p.join()
    return msg


def second_order(out):
    for pt in ("grid_second_order", "grid_second_order_no_SPD", "grid_second_order_SPD1",
               "grid_second_order_SPD2", "grid_second_order_boustrophedonic"):
        for bits in (8, 12):
            def make(pt=pt, bits=bits):
                h = latlon(30, 20, 60.0, -20.0, 41.0, 9.0, tmpl="regular_ll_pl_grib1")
                ec.codes_set(h, "bitsPerValue", bits)
                ec.codes_set(h, "packingType", pt)
                ec.codes_set_values(h, pattern(600, 250.0, 290.0, bits))
                return h
            out.add_bytes(isolated(make))


def spectral(out):
    def simple_sh():
        h = sample("sh_pl_grib1")
        ec.codes_set(h, "packingType", "spectral_simple")
        ec.codes_set_values(h, pattern(ec.codes_get_size(h, "values"), -2.0, 2.0, 50))
        return h

    def complex_sh():
        # Keep the sample's spectrum shape: arbitrary coefficients make the
        # complex packer search for a very long time.
        h = sample("sh_pl_grib1")
        ec.codes_set_values(h, ec.codes_get_values(h) * 0.75)
        return h

    for make in (simple_sh, complex_sh):
        out.add_bytes(isolated(make))


def unhandled(out):
    h = sample("rotated_ll_pl_grib1")
    n = ec.codes_get(h, "numberOfPoints")
    simple(h, pattern(n, 0.0, 1.0, 9), 10, 0)
    out.add(h)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, fn in (("ll_bits", ll_bits), ("scales", scales), ("constant", constant), ("grids", grids),
                     ("bitmap", bitmap), ("products", products),
                     ("second_order", second_order), ("spectral", spectral),
                     ("unhandled", unhandled)):
        out = Out(os.path.join(outdir, name + ".grib1"))
        t = time.time()
        fn(out)
        if os.environ.get("GEN_VERBOSE"):
            print(name, "%.2fs" % (time.time() - t), file=sys.stderr)
        out.close()
        print(out.path, out.count)


if __name__ == "__main__":
    main()
