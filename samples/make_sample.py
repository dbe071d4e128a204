#!/usr/bin/env python3
"""Makes samples/varnek-sample.grb, the bundled input of the README's first
command: one forecast time (2024-06-15 12 UTC + 6 h) on a 41 x 29 Lambert
conformal grid over grid 212's area, with grid-relative winds, 39 isobaric
levels (1000 to 50 hPa) of height, temperature, relative humidity and both
wind components, and the twelve surface fields varnek reads. Written by
ecCodes (python3-eccodes) from its GRIB1 sample.

Usage: /usr/bin/python3 samples/make_sample.py [OUT.grb]
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "varnek"))

import make_grib  # noqa: E402

if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "varnek-sample.grb")
    sys.exit(make_grib.main(["make_grib.py", "sample", out]))
