#!/usr/bin/env python3
"""Makes the input of one tandrel run with ecCodes: one Lambert conformal
forecast (39 isobaric levels of parameters 7, 11, 52, 33, 34 with
grid-relative winds, and the twelve surface fields) cut into rectangular
tiles, one GRIB edition 1 file per tile, and the truth the whole-program
tests and benchmarks compare tandrel's outputs with.

Usage: make_tiles.py OUTDIR [--tiles CXxCY] [--tile-size TXxTY] [--grid NXxNY]
                     [--overlap N] [--numbers N1,N2,...] [--truth PATH]
                     [--omit P:LT:LEV[@N]] ... [--zero-dx N] [--foreign N]
                     [--latin A,B] [--count N] [--shrink N:WxH] [--p1 H@N]
                     [--cycle H@N]

The forecast has NX x NY points (default: CX x CY tiles of TX x TY points,
default 2x2 tiles of 59 x 47, neighbouring tiles sharing N columns or rows
with --overlap); tile (c, r) starts at column c (TX - N) and row r (TY - N),
counted from the south-west corner, and is cut short at the forecast's
edge. Tiles are numbered row by row from the south-west (1, 2, ... unless
--numbers gives the numbers in that order) and written to OUTDIR/tileNN
(NN the number in two digits, so the names end in the tile number). Each
tile's first point is the forecast's point there as ecCodes computes it on
the earth the converters project on (radius 6371.2 km), rounded to
millidegrees. Every tile file holds its messages in an order of its own,
packed with 16, 14 or 12 bits (tile by tile in turn), so that an index of one
file never fits another.

--p1 gives tile N's messages the forecast hour H (6 otherwise); --cycle
gives them the reference hour H (12 otherwise), as a tile left over from
another cycle has.
--count keeps only the first N tiles of the numbering order. --shrink cuts
tile N to W x H points (its first point stays).
--omit leaves out a message (parameter, level type, level value) in tile N,
or in every tile without @N. --zero-dx writes Dx = 0 into tile N. --foreign
gives tile N's 850 hPa temperature record a grid one column narrower.

TRUTH (little-endian): "TTRU", int32 NX, NY, tile count; float64 lat[NX*NY],
lon[NX*NY] of the forecast's points; then per tile (in numbering order):
int32 number, i0, j0 (0-based first column and row in the forecast), nx, ny,
La1, Lo1 (millidegrees, as written), message count, kgds[200] expected from
its GDS keys, known[200] (1 = checked); per message int32 parameter, level
type, level value and float64 values[nx*ny] as ecCodes decodes them.
"""

import os
import random
import struct
import sys

import eccodes as ec
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "varnek"))
import make_grib as mg  # noqa: E402  (the forecast's fields and keys)


def pair(text, sep):
    a, b = text.split(sep)
    return int(a), int(b)


def parse(argv):
    o = dict(tiles=(2, 2), size=(59, 47), grid=None, overlap=0, numbers=None, truth=None,
             omit=[], zero_dx=None, foreign=None, latin=(25.0, 25.0), count=None, shrink={}, p1={},
             cycle={})
    rest = []
    i = 0
    while i < len(argv):
        a = argv[i]
        v = argv[i + 1] if i + 1 < len(argv) else None
        if a == "--tiles":
            o["tiles"] = pair(v, "x")
        elif a == "--tile-size":
            o["size"] = pair(v, "x")
        elif a == "--grid":
            o["grid"] = pair(v, "x")
        elif a == "--overlap":
            o["overlap"] = int(v)
        elif a == "--numbers":
            o["numbers"] = [int(x) for x in v.split(",")]
        elif a == "--truth":
            o["truth"] = v
        elif a == "--omit":
            key, _, tile = v.partition("@")
            o["omit"].append((tuple(int(x) for x in key.split(":")), int(tile) if tile else None))
        elif a == "--zero-dx":
            o["zero_dx"] = int(v)
        elif a == "--foreign":
            o["foreign"] = int(v)
        elif a == "--p1":
            hour, _, num = v.partition("@")
            o["p1"][int(num)] = int(hour)
        elif a == "--cycle":
            hour, _, num = v.partition("@")
            o["cycle"][int(num)] = int(hour)
        elif a == "--count":
            o["count"] = int(v)
        elif a == "--shrink":
            num, _, size = v.partition(":")
            o["shrink"][int(num)] = pair(size, "x")
        elif a == "--latin":
            o["latin"] = tuple(float(x) for x in v.split(","))
        else:
            rest.append(a)
            i += 1
            continue
        i += 2
    return o, rest


def messages():
    keys = [(11, 100, 500)]
    for lev in mg.LEVELS:
        for p in (7, 11, 52, 33, 34):
            if (p, lev) != (11, 500):
                keys.append((p, 100, lev))
    return keys + list(mg.SURFACE)


def main(argv):
    o, rest = parse(argv[1:])
    if len(rest) != 1:
        sys.stderr.write(__doc__)
        return 2
    outdir = rest[0]
    os.makedirs(outdir, exist_ok=True)
    (cx, cy), (tx, ty), ov = o["tiles"], o["size"], o["overlap"]
    nx, ny = o["grid"] or (cx * tx - (cx - 1) * ov, cy * ty - (cy - 1) * ov)
    full = dict(kind="lambert", nx=nx, ny=ny, la1=12.190, lo1=-133.459, lov=-95.0, dx=40635.0,
                latin1=o["latin"][0], latin2=o["latin"][1], grid=255, centre=7)
    numbers = o["numbers"] or list(range(1, cx * cy + 1))
    if len(numbers) != cx * cy:
        sys.stderr.write("--numbers needs %d numbers\n" % (cx * cy))
        return 2

    # The forecast's point positions, on the converters' earth.
    h = mg.template(full, True)
    ec.codes_set_values(h, np.zeros(nx * ny))
    lats, lons = mg.positions(h, full)
    ec.codes_release(h)
    values = {key: mg.field(full, *key).reshape(ny, nx) for key in messages()}

    tiles = []
    for r in range(cy):
        for c in range(cx):
            i0, j0 = c * (tx - ov), r * (ty - ov)
            num = numbers[len(tiles)]
            w, h = o["shrink"].get(num, (tx, ty))
            tiles.append((num, i0, j0, min(w, nx - i0), min(h, ny - j0)))
    tiles = tiles[:o["count"]]

    truth = []
    for t, (num, i0, j0, tnx, tny) in enumerate(tiles):
        p0 = j0 * nx + i0
        lon = (lons[p0] + 180.0) % 360.0 - 180.0
        case = dict(full, nx=tnx, ny=tny, la1=round(lats[p0] * 1000) / 1000,
                    lo1=round(lon * 1000) / 1000)
        tmpl = mg.template(case, True)
        # Messages of another length in neighbouring tiles: an index built
        # from one tile file points between the messages of another.
        ec.codes_set(tmpl, "bitsPerValue", 16 - 2 * (t % 3))
        if num in o["p1"]:
            ec.codes_set(tmpl, "P1", o["p1"][num])
        if num in o["cycle"]:
            ec.codes_set(tmpl, "hour", o["cycle"][num])
        if o["zero_dx"] == num:
            ec.codes_set(tmpl, "DxInMetres", 0)
        keys = [k for k in messages()
                if not any(k == key and tile in (None, num) for key, tile in o["omit"])]
        random.Random(1000 + t).shuffle(keys)
        decoded = []
        path = os.path.join(outdir, "tile%02d" % num)
        with open(path + ".part", "wb") as f:
            for (p, lt, lev) in keys:
                m = ec.codes_clone(tmpl)
                if o["foreign"] == num and (p, lt, lev) == (11, 100, 850):
                    ec.codes_set(m, "Nx", tnx - 1)
                    cut = values[(p, lt, lev)][j0:j0 + tny, i0:i0 + tnx - 1]
                else:
                    cut = values[(p, lt, lev)][j0:j0 + tny, i0:i0 + tnx]
                mg.set_product(m, p, lt, lev, cut.ravel())
                msg = ec.codes_get_message(m)
                f.write(msg)
                ec.codes_release(m)
                if o["truth"] and cut.size == tnx * tny:
                    back = ec.codes_new_from_message(msg)
                    decoded.append((p, lt, lev, ec.codes_get_values(back)))
                    if (p, lt, lev) == (11, 100, 500) or len(decoded) == 1:
                        kg, known = mg.expected_kgds(back, case)
                    ec.codes_release(back)
        os.replace(path + ".part", path)
        ec.codes_release(tmpl)
        if o["truth"]:
            truth.append((num, i0, j0, tnx, tny, kg, known, decoded))

    if o["truth"]:
        with open(o["truth"] + ".part", "wb") as t:
            t.write(b"TTRU" + struct.pack("<3i", nx, ny, len(truth)))
            t.write(np.asarray(lats, dtype="<f8").tobytes())
            t.write(np.asarray(lons, dtype="<f8").tobytes())
            for (num, i0, j0, tnx, tny, kg, known, decoded) in truth:
                t.write(struct.pack("<8i", num, i0, j0, tnx, tny, kg[3], kg[4], len(decoded)))
                t.write(struct.pack("<200i", *kg))
                t.write(struct.pack("<200i", *known))
                for (p, lt, lev, vals) in decoded:
                    t.write(struct.pack("<3i", p, lt, lev))
                    t.write(np.asarray(vals, dtype="<f8").tobytes())
        os.replace(o["truth"] + ".part", o["truth"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
