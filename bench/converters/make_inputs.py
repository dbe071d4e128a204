#!/usr/bin/env python3
"""Makes the GRIB edition 1 inputs of the converter benchmark with ecCodes,
on the grids and with the fields of tests/varnek/make_grib.py.

Usage: make_inputs.py CASE OUT.grb [N]

  sulmet40    sulmet's layout on the 40 km Lambert conformal grid 212
              (185 x 129): 22 levels from 1020 hPa, its surface keys
  oprisk1deg  oprisk's 1-degree global grid (360 x 181), 26 levels
  fillers     N messages no converter asks for (a constant field of
              parameter 61 on grid 212's GDS) in front of the varnek forecast
              made by make_grib.py lambert212 (first argument after N)
  bigfillers  as fillers, each a grid-212 field at 8 bits per value
"""

import os
import sys

import eccodes as ec

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "varnek"))
import make_grib as mg  # noqa: E402

SULMET_LEVELS = [1020, 1000, 950, 925, 900, 850, 800, 750, 700, 650, 600, 550, 500, 450, 400,
                 350, 300, 250, 200, 150, 100, 50]
SULMET_SURFACE = [(136, 1, 0), (135, 1, 0), (132, 1, 0), (191, 1, 0), (175, 1, 0),
                  (182, 1, 0), (183, 1, 0)]
OPRISK_LEVELS = [1000, 975, 950, 925, 900, 850, 800, 750, 700, 650, 600, 550, 500, 450, 400,
                 350, 300, 250, 200, 150, 100, 70, 50, 30, 20, 10]
OPRISK_SURFACE = [(81, 1, 0), (2, 102, 0), (1, 1, 0), (7, 1, 0), (11, 112, 10),
                  (11, 112, 2760), (11, 112, 2600), (144, 112, 10), (144, 112, 2760),
                  (144, 112, 2600)]
ONE_DEGREE = dict(kind="latlon", nx=360, ny=181, la1=-90.0, lo1=0.0, la2=90.0, lo2=359.0,
                  grid=3, centre=7)


def message(tmpl, c, p, lt, lev, bits=16, constant=None):
    if constant is None:
        vals = mg.field(c, p, lt, lev)
        if p in (136, 135):  # sulmet's pressures come in hPa
            vals = 1000.0 + 10.0 * vals
        elif lt == 112 and p == 11 or p in (191, 175):
            vals = 280.0 + 10.0 * vals
    else:
        vals = [constant] * (c["nx"] * c["ny"])
    h = ec.codes_clone(tmpl)
    ec.codes_set(h, "bitsPerValue", bits)
    mg.set_product(h, p, lt, lev, vals)
    m = ec.codes_get_message(h)
    ec.codes_release(h)
    return m


def forecast(out, c, levels, surface):
    tmpl = mg.template(c, True)
    keys = [(11, 100, 500)]
    keys += [(p, 100, lev) for lev in levels for p in (7, 11, 52, 33, 34) if (p, lev) != (11, 500)]
    keys += surface
    with open(out + ".part", "wb") as f:
        for (p, lt, lev) in keys:
            f.write(message(tmpl, c, p, lt, lev))
    os.replace(out + ".part", out)


def fillers(out, n, tail, big):
    c = mg.CASES["lambert212"]
    tmpl = mg.template(c, True)
    one = message(tmpl, c, 61, 1, 0, bits=8, constant=None if big else 1.0)
    with open(tail, "rb") as t:
        rest = t.read()
    with open(out + ".part", "wb") as f:
        for _ in range(n):
            f.write(one)
        f.write(rest)
    os.replace(out + ".part", out)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    case, out = argv[1], argv[2]
    if case == "sulmet40":
        forecast(out, mg.CASES["lambert212"], SULMET_LEVELS, SULMET_SURFACE)
    elif case == "oprisk1deg":
        forecast(out, ONE_DEGREE, OPRISK_LEVELS, OPRISK_SURFACE)
    elif case in ("fillers", "bigfillers") and len(argv) == 5:
        fillers(out, int(argv[3]), argv[4], case == "bigfillers")
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
