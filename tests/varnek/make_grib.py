#!/usr/bin/env python3
"""Makes the GRIB edition 1 input of one varnek run with ecCodes, and the
truth that the whole-program tests compare varnek's outputs with.

Usage: make_grib.py CASE OUT.grb [TRUTH.bin] [--omit P:LT:LEV ...]
                    [--zero-rh-level K] [--no-grid-winds]

CASE picks the grid:
  lambert212  Lambert conformal, grid 212 (185 x 129), grid-relative winds
  polar104    polar stereographic, grid 104 (147 x 110), grid-relative winds
  bigpolar    polar stereographic, grid 255 of centre 98 (330 x 310: more
              points than fixed work arrays of 100000 would hold)
  latlon255   latitude/longitude, grid 255 (36 x 21)
  dateline    Lambert conformal (60 x 40, grid 211 of centre 8): first
              point at 175 W (185 E, stored negative), orientation meridian
              170 E, west of the date line
  small       latitude/longitude, grid 255 (9 x 15): the golden run
  sample      Lambert conformal, grid 212's area on 41 x 29 points (the bundled
              sample; centre 98, so no grid table applies)
  bench221    Lambert conformal, grid 221 (349 x 277)

Every message is made by ecCodes from its GRIB1 sample: 39 isobaric levels
(1000 to 50 hPa) of parameters 7, 11, 52, 33, 34 and the twelve surface
fields varnek reads. --omit leaves one message out (parameter, level type,
level value), e.g. --omit 7:100:900.

TRUTH.bin (little-endian), decoded back by ecCodes from the bytes written:
  "VTRU", int32 nx, ny, nmsg
  int32 kgds[200] expected from the GDS keys, int32 known[200] (1 = checked)
  float64 lat[nx*ny], lon[nx*ny]          (as ecCodes reports them, on
                                          varnek's earth: see positions)
  nmsg times: int32 param, ltype, level, float64 values[nx*ny]
"""

import math
import os
import struct
import sys

import eccodes as ec
import numpy as np

SAMPLES = "/usr/share/eccodes/samples"
LEVELS = [1025 - 25 * k for k in range(1, 40)]
SURFACE = [(81, 1, 0), (2, 102, 0), (1, 1, 0), (7, 1, 0),
           (85, 112, 10), (85, 112, 2600), (85, 112, 10340), (85, 112, 25800),
           (144, 112, 10), (144, 112, 2600), (144, 112, 10340), (144, 112, 25800)]

CASES = {
    "lambert212": dict(kind="lambert", nx=185, ny=129, la1=12.190, lo1=-133.459, lov=-95.0,
                       dx=40635.0, latin1=25.0, latin2=25.0, grid=212, centre=7),
    "sample": dict(kind="lambert", nx=41, ny=29, la1=12.190, lo1=-133.459, lov=-95.0,
                   dx=182858.0, latin1=25.0, latin2=25.0, grid=212, centre=98),
    "bench221": dict(kind="lambert", nx=349, ny=277, la1=1.0, lo1=-145.5, lov=-107.0,
                     dx=32463.0, latin1=50.0, latin2=50.0, grid=221, centre=7),
    "dateline": dict(kind="lambert", nx=60, ny=40, la1=35.0, lo1=-175.0, lov=170.0,
                     dx=40000.0, latin1=30.0, latin2=60.0, grid=211, centre=8),
    "polar104": dict(kind="polar", nx=147, ny=110, la1=-0.268, lo1=-139.475, lov=-105.0,
                     dx=90755.0, grid=104, centre=7),
    "bigpolar": dict(kind="polar", nx=330, ny=310, la1=10.0, lo1=-150.0, lov=-105.0,
                     dx=40000.0, grid=255, centre=98),
    "latlon255": dict(kind="latlon", nx=36, ny=21, la1=10.0, lo1=0.0, la2=50.0, lo2=70.0,
                      grid=255, centre=7),
    "small": dict(kind="latlon", nx=9, ny=15, la1=20.0, lo1=10.0, la2=48.0, lo2=26.0,
                  grid=255, centre=7),
}


def template(c, grid_winds):
    if c["kind"] == "polar":
        h = ec.codes_grib_new_from_samples("polar_stereographic_pl_grib1")
    else:
        h = ec.codes_grib_new_from_samples("GRIB1")
    keys = [("centre", c["centre"]), ("generatingProcessIdentifier", 89),
            ("table2Version", 2), ("yearOfCentury", 24), ("month", 6), ("day", 15),
            ("hour", 12), ("minute", 0), ("centuryOfReferenceTimeOfData", 21),
            ("indicatorOfUnitOfTimeRange", 1), ("P1", 6), ("P2", 0), ("timeRangeIndicator", 0)]
    for k, v in keys:
        ec.codes_set(h, k, v)
    if c["kind"] == "lambert":
        for k, v in [("gridType", "lambert"), ("Nx", c["nx"]), ("Ny", c["ny"]),
                     ("latitudeOfFirstGridPointInDegrees", c["la1"]),
                     ("longitudeOfFirstGridPointInDegrees", c["lo1"]),
                     ("LoVInDegrees", c["lov"]), ("DxInMetres", c["dx"]),
                     ("DyInMetres", c["dx"]), ("Latin1InDegrees", c["latin1"]),
                     ("Latin2InDegrees", c["latin2"]), ("projectionCentreFlag", 0),
                     ("jScansPositively", 1)]:
            ec.codes_set(h, k, v)
    elif c["kind"] == "polar":
        for k, v in [("Nx", c["nx"]), ("Ny", c["ny"]),
                     ("latitudeOfFirstGridPointInDegrees", c["la1"]),
                     ("longitudeOfFirstGridPointInDegrees", c["lo1"]),
                     ("orientationOfTheGridInDegrees", c["lov"]), ("DxInMetres", c["dx"]),
                     ("DyInMetres", c["dx"]), ("projectionCentreFlag", 0),
                     ("jScansPositively", 1)]:
            ec.codes_set(h, k, v)
    else:
        for k, v in [("gridType", "regular_ll"), ("Ni", c["nx"]), ("Nj", c["ny"]),
                     ("iScansNegatively", 0), ("jScansPositively", 1),
                     ("latitudeOfFirstGridPointInDegrees", c["la1"]),
                     ("longitudeOfFirstGridPointInDegrees", c["lo1"]),
                     ("latitudeOfLastGridPointInDegrees", c["la2"]),
                     ("longitudeOfLastGridPointInDegrees", c["lo2"]),
                     ("iDirectionIncrementInDegrees", (c["lo2"] - c["lo1"]) / (c["nx"] - 1)),
                     ("jDirectionIncrementInDegrees", (c["la2"] - c["la1"]) / (c["ny"] - 1))]:
            ec.codes_set(h, k, v)
    if c["kind"] != "latlon":
        ec.codes_set(h, "uvRelativeToGrid", 1 if grid_winds else 0)
    ec.codes_set(h, "gridDefinition", c["grid"])
    ec.codes_set(h, "bitsPerValue", 16)
    return h


def std_height(p):
    return 44330.8 * (1.0 - (p / 1013.25) ** 0.190263)


def field(c, param, ltype, level):
    """Values of one message, i fastest, then j."""
    nx, ny = c["nx"], c["ny"]
    j, i = np.mgrid[0:ny, 0:nx]
    i = i.ravel().astype(np.float64)
    j = j.ravel().astype(np.float64)
    ii, jj = i.astype(np.int64), j.astype(np.int64)
    a = np.sin(0.21 * i + 0.05 * param) * np.cos(0.17 * j + 0.001 * level)
    b = ((ii * 7 + jj * 13 + param) % 11) / 10.0
    if ltype == 100:
        p = float(level)
        if param == 7:
            v = std_height(p) + 40.0 * a
            # A patch of too-high 1000 hPa heights: the height correction must
            # rebuild them.
            if level == 1000:
                v = np.where((ii + jj) % 17 == 0, v + 25.0, v)
        elif param == 11:
            v = max(288.15 - 0.0065 * std_height(p), 216.65) + 3.0 * a + b
        elif param == 52:
            v = np.where((ii * 3 + jj) % 23 == 0, 0.0, 50.0 + 45.0 * a)
        elif param == 33:
            v = 10.0 + 25.0 * a + 0.02 * (1000 - p)
        else:
            v = -5.0 + 20.0 * np.cos(0.11 * i - 0.07 * j) + b
    elif param == 81:
        v = np.where((ii + 2 * jj) % 5 != 0, 1.0, 0.0)
    elif param == 2:
        v = 101325.0 + 900.0 * a
    elif param == 1:
        v = 97000.0 + 3000.0 * a
    elif param == 7:
        v = np.where((ii + jj) % 9 == 0, 0.0, 800.0 + 700.0 * a)
    elif param == 85:
        v = np.where((ii * jj) % 29 == 0, 0.0, 285.0 + 10.0 * a - level / 5000.0)
    else:
        v = np.where((ii + 3 * jj) % 31 == 0, 0.0, 0.25 + 0.1 * a)
    return v


def set_product(h, p, lt, lev, values):
    """Parameter, level type and level value (level type 112: top depth x
    256 + bottom depth, in cm) and the values of one message."""
    ec.codes_set(h, "indicatorOfParameter", p)
    ec.codes_set(h, "indicatorOfTypeOfLevel", lt)
    if lt == 112:
        ec.codes_set(h, "topLevel", lev // 256)
        ec.codes_set(h, "bottomLevel", lev % 256)
    else:
        ec.codes_set(h, "level", lev)
    ec.codes_set_values(h, values)


def expected_kgds(h, c):
    kg = [0] * 200
    known = [0] * 200

    def put(n, v):
        kg[n - 1] = int(v)
        known[n - 1] = 1

    g = lambda k: ec.codes_get(h, k)
    put(19, g("numberOfVerticalCoordinateValues"))
    put(20, 255)
    if c["kind"] == "lambert":
        put(1, 3)
        put(2, g("Nx")); put(3, g("Ny"))
        put(4, g("latitudeOfFirstGridPoint")); put(5, g("longitudeOfFirstGridPoint"))
        put(6, g("resolutionAndComponentFlags")); put(7, g("LoV"))
        put(8, g("DxInMetres")); put(9, g("DyInMetres"))
        put(10, g("projectionCentreFlag")); put(11, g("scanningMode"))
        put(12, g("Latin1")); put(13, g("Latin2"))
        put(14, g("latitudeOfSouthernPole")); put(15, g("longitudeOfSouthernPole"))
    elif c["kind"] == "polar":
        put(1, 5)
        put(2, g("Nx")); put(3, g("Ny"))
        put(4, g("latitudeOfFirstGridPoint")); put(5, g("longitudeOfFirstGridPoint"))
        put(6, g("resolutionAndComponentFlags")); put(7, g("orientationOfTheGrid"))
        put(8, g("DxInMetres")); put(9, g("DyInMetres"))
        put(10, g("projectionCentreFlag")); put(11, g("scanningMode"))
    else:
        put(1, 0)
        put(2, g("Ni")); put(3, g("Nj"))
        put(4, g("latitudeOfFirstGridPoint")); put(5, g("longitudeOfFirstGridPoint"))
        put(6, g("resolutionAndComponentFlags"))
        put(7, g("latitudeOfLastGridPoint")); put(8, g("longitudeOfLastGridPoint"))
        put(9, g("iDirectionIncrement")); put(10, g("jDirectionIncrement"))
        put(11, g("scanningMode"))
    return kg, known


def positions(h, c):
    """Latitudes and longitudes of the grid's points as ecCodes reports them,
    on the earth varnek projects on (radius 6371.2 km; ecCodes takes 6367.47
    km for GRIB1): a projected grid's lengths are scaled to ecCodes' earth."""
    if c["kind"] == "latlon":
        return ec.codes_get_array(h, "latitudes"), ec.codes_get_array(h, "longitudes")
    g = ec.codes_clone(h)
    scale = 6367470.0 / 6371200.0
    ec.codes_set(g, "DxInMetres", round(c["dx"] * scale))
    ec.codes_set(g, "DyInMetres", round(c["dx"] * scale))
    lats, lons = ec.codes_get_array(g, "latitudes"), ec.codes_get_array(g, "longitudes")
    ec.codes_release(g)
    return lats, lons


def main(argv):
    args = argv[1:]
    omit = set()
    grid_winds = True
    rest = []
    i = 0
    while i < len(args):
        if args[i] == "--omit":
            omit.add(tuple(int(x) for x in args[i + 1].split(":")))
            i += 2
        elif args[i] == "--no-grid-winds":
            grid_winds = False
            i += 1
        else:
            rest.append(args[i])
            i += 1
    if len(rest) < 2 or rest[0] not in CASES:
        sys.stderr.write(__doc__)
        return 2
    c = CASES[rest[0]]
    out_path = rest[1]
    truth_path = rest[2] if len(rest) > 2 else None

    tmpl = template(c, grid_winds)
    keys = [(81, 1, 0)] + [(p, lt, lev) for (p, lt, lev) in SURFACE[1:]]
    order = []
    # The 500 hPa temperature record comes first, as in real files; the rest
    # level by level, then the surface.
    order.append((11, 100, 500))
    for lev in LEVELS:
        for p in (7, 11, 52, 33, 34):
            if (p, lev) != (11, 500):
                order.append((p, 100, lev))
    order += keys
    tmp = out_path + ".part"
    decoded = []
    with open(tmp, "wb") as f:
        for (p, lt, lev) in order:
            if (p, lt, lev) in omit:
                continue
            h = ec.codes_clone(tmpl)
            set_product(h, p, lt, lev, field(c, p, lt, lev))
            msg = ec.codes_get_message(h)
            f.write(msg)
            ec.codes_release(h)
            if truth_path:
                back = ec.codes_new_from_message(msg)
                decoded.append((p, lt, lev, ec.codes_get_values(back)))
                if (p, lt, lev) == (11, 100, 500) or len(decoded) == 1:
                    kg, known = expected_kgds(back, c)
                    lats, lons = positions(back, c)
                ec.codes_release(back)
    os.replace(tmp, out_path)
    if truth_path:
        n = c["nx"] * c["ny"]
        with open(truth_path + ".part", "wb") as t:
            t.write(b"VTRU" + struct.pack("<3i", c["nx"], c["ny"], len(decoded)))
            t.write(struct.pack("<200i", *kg))
            t.write(struct.pack("<200i", *known))
            t.write(np.asarray(lats, dtype="<f8").tobytes())
            t.write(np.asarray(lons, dtype="<f8").tobytes())
            for (p, lt, lev, vals) in decoded:
                t.write(struct.pack("<3i", p, lt, lev))
                t.write(np.asarray(vals, dtype="<f8").tobytes())
        os.replace(truth_path + ".part", truth_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
