#!/usr/bin/env python3
"""Rebuilds the kept seed corpus of the fuzz targets (tests/fuzz/corpus).

Seeds are small: a selection of the ecCodes-written messages of the
cross-check generator (one per kind, the smallest), plus byte-built messages
for what ecCodes does not write: row-by-row second-order packing with and
without a secondary bit map, the 50-octet PDS of second-order spatial
differences, octant grid 21, grid 50 of centre 7, spherical coefficients,
a quasi-regular row list (also after vertical coordinates), a predefined
bit map reference and an edition 2 message.

Each seed is one octet (capacity selector, see fuzz_input.h) followed by the
message (gribunpk) or by a small file of one to three messages (gribget).

Usage: make_corpus.py GEN_DIR CORPUS_DIR   (GEN_DIR from gen_grib1.py)
"""
import os
import struct
import sys


def u(v, n):
    return int(v).to_bytes(n, "big")


def sm(v, n):
    bits = 8 * n - 1
    return u((1 << bits) | -v if v < 0 else v, n)


def ibm(x):
    if x == 0:
        return b"\0\0\0\0"
    s = 0x80 if x < 0 else 0
    x = abs(x)
    e = 64
    while x >= 1:
        x /= 16
        e += 1
    while x < 1 / 16:
        x *= 16
        e -= 1
    return bytes([s | e]) + u(int(x * (1 << 24)), 3)


def section(body):
    """body = octets 4..; octets 1-3 get the length."""
    return u(len(body) + 3, 3) + body


def pds(centre=7, grid=255, flags=0x80, param=11, length=28, D=0, extra=b""):
    b = bytes([2, centre, 89, grid, flags, param, 100]) + u(500, 2)
    b += bytes([26, 12, 21, 0, 0, 1, 12, 0, 0]) + u(0, 2) + bytes([0, 21, 0]) + sm(D, 2)
    b = u(length, 3) + b
    b += extra
    b = b[:length] + b"\0" * (length - len(b))
    return b


def gds_ll(ni, nj, scan=64, pv=255, rows=None, coords=()):
    b = bytes([len(coords), pv, 0]) + u(ni, 2) + u(nj, 2) + sm(10000, 3) + sm(0, 3) + bytes([128])
    b += sm(10000 + 1000 * (min(nj, 180) - 1), 3) + sm(1000 * (min(ni, 360) - 1), 3) + u(1000, 2) + u(1000, 2)
    b += bytes([scan]) + b"\0" * 4
    b += b"".join(ibm(c) for c in coords)
    if rows:
        b += b"".join(u(r, 2) for r in rows)
    return section(b)


def bits_pack(values, nb):
    acc, n, out = 0, 0, bytearray()
    for v in values:
        acc = (acc << nb) | (v & ((1 << nb) - 1))
        n += nb
        while n >= 8:
            n -= 8
            out.append((acc >> n) & 0xFF)
    pad = 0
    if n:
        pad = 8 - n
        out.append((acc << pad) & 0xFF)
    return bytes(out), pad


def bds_simple(values, nb, R=100.0, E=0, flags=0):
    data, pad = bits_pack(values, nb)
    body = bytes([flags | pad]) + sm(E, 2) + ibm(R) + bytes([nb]) + data
    if (len(body) + 3) % 2:
        body += b"\0"
        pad += 8 if pad + 8 < 16 else 0
        body = bytes([flags | (pad & 15)]) + body[1:]
    return section(body)


def bds_second_order(points, nb=8, secondary=None, R=250.0, E=0):
    """Row-by-row second order: groups given as [(F, width, [S...])]."""
    groups = points
    p1 = len(groups)
    widths = bytes(w for _, w, _ in groups)
    sec = b""
    if secondary is not None:
        sec, _ = bits_pack(secondary, 1)
    head_len = 21 + p1 + len(sec)
    first, _ = bits_pack([f for f, _, _ in groups], nb)
    n1 = head_len + 1
    n2 = n1 + len(first)
    acc = []
    for _, w, ss in groups:
        for s in ss:
            acc.append((s, w))
    bitsv = "".join(format(s, "0%db" % w) if w else "" for s, w in acc)
    bitsv += "0" * (-len(bitsv) % 8)
    second = bytes(int(bitsv[i:i + 8], 2) for i in range(0, len(bitsv), 8))
    ext = 0x20 if secondary is not None else 0
    body = bytes([0x40 | 0x10]) + sm(E, 2) + ibm(R) + bytes([nb]) + u(n1, 2) + bytes([ext])
    body += u(n2, 2) + u(p1, 2) + u(sum(len(ss) for _, _, ss in groups), 2) + b"\0"
    body += widths + sec + first + second
    return section(body)


def message(*sections):
    body = b"".join(sections)
    total = 8 + len(body) + 4
    return b"GRIB" + u(total, 3) + b"\x01" + body + b"7777"


def built():
    out = {}
    # Simple packing on a small lat/lon grid, with and without a bit map.
    vals = [i * 7 % 31 for i in range(12)]
    out["ll_simple"] = message(pds(), gds_ll(4, 3), bds_simple(vals, 5, E=-1))
    bm = [1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1]
    bms = section(bytes([4]) + u(0, 2) + bits_pack(bm, 1)[0])
    out["ll_bitmap"] = message(pds(flags=0xC0), gds_ll(4, 3), bms,
                               bds_simple([v for v, b in zip(vals, bm) if b], 5))
    out["bms_predefined"] = message(pds(flags=0xC0), gds_ll(4, 3), section(bytes([0]) + u(3, 2)),
                                    bds_simple(vals, 5))
    # Second order row by row on 4 x 3 points: one group per row.
    rows = [(10, 3, [0, 1, 2, 3]), (20, 2, [3, 2, 1, 0]), (30, 0, [0, 0, 0, 0])]
    out["so_rows"] = message(pds(), gds_ll(4, 3), bds_second_order(rows))
    # With a secondary bit map: groups of 5, 4 and 3 points.
    groups = [(5, 2, [0, 1, 2, 3, 0]), (40, 4, [15, 0, 7, 8]), (90, 1, [1, 0, 1])]
    sec = [1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0]
    out["so_secondary"] = message(pds(), gds_ll(4, 3), bds_second_order(groups, secondary=sec))
    # 50-octet PDS: second-order spatial differences restored by unsord.
    ext = b"\0" * 12 + ibm(10.0) + ibm(1.0) + sm(0, 2)
    out["pds50"] = message(pds(length=50, extra=ext), gds_ll(5, 2),
                           bds_second_order([(0, 3, [1, 2, 3, 4, 5]), (2, 3, [0, 1, 2, 3, 4])]))
    # Octant grid 21 of centre 7, no GDS: 1333 values sent.
    out["octant21"] = message(pds(grid=21, flags=0), bds_simple([i % 256 for i in range(1333)], 8))
    # Grid 50 of centre 7, no GDS: 964 values.
    out["grid50"] = message(pds(grid=50, flags=0), bds_simple([i % 16 for i in range(964)], 4))
    # Centre 98 grid 2 (predefined count).
    out["c98_grid2"] = message(pds(centre=98, grid=2, flags=0),
                               bds_simple([i % 4 for i in range(1369)], 2))
    # Quasi-regular lat/lon with a row list (3 rows of 2, 4, 6 points).
    q = gds_ll(65535, 3, pv=33, rows=[2, 4, 6])
    out["quasi_regular"] = message(pds(), q, bds_simple(list(range(12)), 4))
    # The same rows after three vertical coordinates.
    q = gds_ll(65535, 3, pv=33, rows=[2, 4, 6], coords=[0.0, 0.5, 1.0])
    out["quasi_regular_pv"] = message(pds(), q, bds_simple(list(range(12)), 4))
    # An edition 2 message (16-octet indicator section, identification
    # section, "7777"), as files that mix editions hold them.
    ident = u(21, 4) + bytes([1]) + u(7, 2) + u(0, 2) + bytes([2, 1, 1]) + u(2024, 2)
    ident += bytes([6, 15, 12, 0, 0, 0, 1])
    out["edition2"] = b"GRIB\0\0\0\x02" + u(16 + len(ident) + 4, 8) + ident + b"7777"
    # Spherical coefficients, simple packing: J = K = M = 2.
    g = section(bytes([0, 255, 50]) + u(2, 2) + u(2, 2) + u(2, 2) + bytes([1, 1]) + b"\0" * 18)
    data, pad = bits_pack([1, 2, 3, 4, 5], 16)
    b = section(bytes([0x80 | pad]) + sm(-4, 2) + ibm(1.5) + bytes([16]) + ibm(288.0) + data)
    out["spherical"] = message(pds(), g, b)
    # Constant field, D = 1.
    out["constant"] = message(pds(D=1), gds_ll(3, 2), section(bytes([0]) + sm(0, 2) + ibm(271.5) +
                                                                bytes([0, 0])))
    # Hostile shapes, as seeds the mutator starts near: a 65535 x 65535 grid,
    # 33 bits per value, a BDS length of 0xFFFFFF, second-order offsets and a
    # group width past the data, a secondary bit map starting with 0, a row
    # list that does not sum to the data, a PDS longer than KPDS holds.
    out["huge_grid"] = message(pds(), gds_ll(65535, 65535), bds_simple(vals, 5))
    b = bytearray(bds_simple(vals, 5))
    b[10] = 33
    out["nb33"] = message(pds(), gds_ll(4, 3), bytes(b))
    b = bytearray(bds_simple(vals, 5))
    b[0:3] = b"\xff\xff\xff"
    out["bds_ffffff"] = message(pds(), gds_ll(4, 3), bytes(b))
    b = bytearray(bds_second_order(rows))
    b[11:13] = b"\xff\xf0"
    b[21] = 40
    out["so_beyond"] = message(pds(), gds_ll(4, 3), bytes(b))
    sec0 = [0] + sec[1:]
    out["so_secondary0"] = message(pds(), gds_ll(4, 3), bds_second_order(groups, secondary=sec0))
    out["rows_mismatch"] = message(pds(), gds_ll(65535, 3, pv=33, rows=[2, 4, 600]),
                                   bds_simple(list(range(12)), 4))
    out["pds_long"] = message(pds(length=800), gds_ll(4, 3), bds_simple(vals, 5))
    return out


def grib_messages(path):
    data = open(path, "rb").read()
    i = 0
    while True:
        i = data.find(b"GRIB", i)
        if i < 0 or i + 8 > len(data):
            return
        n = int.from_bytes(data[i + 4:i + 7], "big")
        yield data[i:i + n]
        i += max(n, 4)


def main():
    gen, corpus = sys.argv[1], sys.argv[2]
    unpk = os.path.join(corpus, "gribunpk")
    get = os.path.join(corpus, "gribget")
    seeds = {}
    # The smallest ecCodes message of each generated file (each file is a kind).
    for name in sorted(os.listdir(gen)):
        msgs = sorted(grib_messages(os.path.join(gen, name)), key=len)
        for j, m in enumerate(msgs[:2]):
            if len(m) <= 12000:
                seeds["ec_%s_%d" % (name.split(".")[0], j)] = m
    seeds.update(built())
    for d in (unpk, get):
        os.makedirs(d, exist_ok=True)
        for f in os.listdir(d):
            os.remove(os.path.join(d, f))
    # Capacity selectors: mostly roomy (7 = 262144), some tight.
    for i, (name, m) in enumerate(sorted(seeds.items())):
        sel = 7 if i % 3 else (3 + i) % 8
        open(os.path.join(unpk, name), "wb").write(bytes([sel]) + m)
    names = sorted(seeds)
    for i in range(0, len(names), 3):
        group = names[i:i + 3]
        blob = bytes([7 | (8 if i % 2 else 0)]) + b"".join(seeds[n] for n in group)
        open(os.path.join(get, "file_" + "+".join(group)), "wb").write(blob)
    print(len(seeds), "seeds")


if __name__ == "__main__":
    main()
