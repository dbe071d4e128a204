#!/usr/bin/env python3
"""Writes the benchmark file with ecCodes: 300 messages of 360 x 181 points
(latitude/longitude, 16 bits per value) and 200 of 349 x 277 (Lambert
conformal, centre 7 grid 221), each with its own parameter/level and data.

Usage: gen_bench.py OUT.grib1
"""
import sys

import numpy as np

import eccodes as ec

SAMPLE = "/usr/share/eccodes/samples/GRIB1.tmpl"


def new():
    with open(SAMPLE, "rb") as f:
        h = ec.codes_grib_new_from_file(f)
    for k, v in (("centre", 7), ("generatingProcessIdentifier", 89), ("table2Version", 2),
                 ("indicatorOfTypeOfLevel", 100), ("yearOfCentury", 26), ("month", 12),
                 ("day", 21), ("hour", 0), ("centuryOfReferenceTimeOfData", 21),
                 ("P1", 12)):
        ec.codes_set(h, k, v)
    return h


def main():
    rng = np.random.default_rng(1)
    with open(sys.argv[1], "wb") as out:
        base = np.sin(np.linspace(0, 40, 360 * 181)) * 20 + 260
        for i in range(300):
            h = new()
            for k, v in (("gridType", "regular_ll"), ("Ni", 360), ("Nj", 181),
                         ("latitudeOfFirstGridPointInDegrees", 90.0),
                         ("longitudeOfFirstGridPointInDegrees", 0.0),
                         ("latitudeOfLastGridPointInDegrees", -90.0),
                         ("longitudeOfLastGridPointInDegrees", 359.0),
                         ("iDirectionIncrementInDegrees", 1.0),
                         ("jDirectionIncrementInDegrees", 1.0), ("gridDefinition", 3),
                         ("indicatorOfParameter", 7 + i % 5), ("level", 1000 - 3 * i),
                         ("bitsPerValue", 16)):
                ec.codes_set(h, k, v)
            ec.codes_set_values(h, base + rng.standard_normal(base.size) + i * 0.1)
            out.write(ec.codes_get_message(h))
            ec.codes_release(h)
        base = np.cos(np.linspace(0, 30, 349 * 277)) * 15 + 280
        for i in range(200):
            h = new()
            for k, v in (("gridType", "lambert"), ("Nx", 349), ("Ny", 277),
                         ("latitudeOfFirstGridPointInDegrees", 1.0),
                         ("longitudeOfFirstGridPointInDegrees", -145.5),
                         ("LoVInDegrees", -107.0), ("DxInMetres", 32463.0),
                         ("DyInMetres", 32463.0), ("Latin1InDegrees", 50.0),
                         ("Latin2InDegrees", 50.0), ("gridDefinition", 221),
                         ("indicatorOfParameter", 33 + i % 4), ("level", 1000 - 4 * i),
                         ("bitsPerValue", 16)):
                ec.codes_set(h, k, v)
            ec.codes_set_values(h, base + rng.standard_normal(base.size) + i * 0.1)
            out.write(ec.codes_get_message(h))
            ec.codes_release(h)


if __name__ == "__main__":
    main()
