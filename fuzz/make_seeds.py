#!/usr/bin/env python3
"""Writes the seed corpus in fuzz/seeds/: a few inputs in the harness's layout (see texture_fuzzer.cpp) that start
the fuzzer at the defaults, at each common switch and at the usual hostile values. The same seeds serve every
plug-in: fields an input does not reach keep the plug-in's defaults. Run it again after changing the layout."""
import math
import os
import struct

NAN = math.nan
INF = math.inf


def seed(flags=0, subtype=0, point=(0.0, 0.0, 0.0), dxt=(0.0, 0.0, 0.0), dyt=(0.0, 0.0, 0.0), slots=()):
    data = struct.pack("<Bi", flags, subtype) + struct.pack("<3f", *point) + struct.pack("<3f", *dxt)
    data += struct.pack("<3f", *dyt)
    for kind, value in slots:
        data += struct.pack("<i" if kind == "i" else "<f", value)
    return data


# Common slots: depth, size, hard, bump, wrap x, wrap y.
def common(depth=2, size=1.0, hard=0, bump=1, wrap_x=0, wrap_y=0):
    return [("i", depth), ("f", size), ("i", hard), ("i", bump), ("i", wrap_x), ("i", wrap_y)]


SEEDS = {
    "defaults": b"\x00",
    "no_offsets": seed(flags=3, point=(0.3, -0.2, 0.7)),
    "jittered": seed(point=(1.5, 2.25, -0.75), dxt=(0.01, 0.0, 0.002), dyt=(0.0, 0.01, -0.003)),
    "all_switches": seed(point=(0.6, -1.4, 2.0), slots=common(depth=6, size=0.5, hard=1, wrap_x=1, wrap_y=1)),
    "bump_off": seed(point=(-3.25, 0.125, 9.5), slots=common(bump=0)),
    "subtype_1": seed(subtype=1, point=(0.7, 0.45, 0.2)),
    "subtype_2": seed(subtype=2, point=(-0.7, 1.45, 0.2)),
    "subtype_negative": seed(subtype=-1, point=(0.25, 0.25, 0.25)),
    "nan_point": seed(point=(NAN, 0.5, 0.5)),
    "infinite_offsets": seed(point=(0.5, 0.5, 0.5), dxt=(INF, 0.0, 0.0), dyt=(0.0, -INF, 0.0)),
    "huge_point": seed(point=(1e30, -1e30, 2147483648.0)),
    "denormal_point": seed(point=(1e-45, -1e-45, 1e-45)),
    "huge_depth": seed(point=(0.4, 0.3, 0.2), slots=common(depth=2**31 - 1, wrap_x=1, wrap_y=1)),
    "negative_depth": seed(point=(0.4, 0.3, 0.2), slots=common(depth=-(2**31))),
    "tiny_size": seed(point=(0.4, 0.3, 0.2), slots=common(size=1e-45)),
    "nan_size": seed(point=(0.4, 0.3, 0.2), slots=common(size=NAN)),
    "wide_slots": seed(point=(0.1, 0.2, 0.3), slots=common() + [("f", 20.0), ("f", 0.45), ("f", 0.45), ("i", 10),
                                                                   ("i", 20), ("i", 20)]),
    # Octave sums that creep by one subnormal step per replayed octave: the replay of a huge depth must jump such
    # runs, not walk them (about 2^24 rounds per sum), or this input exceeds the per-input time limit.
    "creeping_replay": seed(point=(float.fromhex("-0x1.fffff8p-1"), float.fromhex("-0x1.eb851ep-1"),
                                   float.fromhex("0x1.999ap-5")),
                            dxt=(1e-9, 0.0, 0.0), dyt=(0.0, 1e-9, 0.0),
                            slots=common(depth=2**31 - 1, size=-float.fromhex("0x1.cp+125"), hard=1, wrap_x=1,
                                         wrap_y=1) + [("i", 0), ("f", 0.0), ("f", 1.0), ("i", 16)]),
    "hostile_slots": seed(point=(0.1, 0.2, 0.3), slots=common() + [("f", INF), ("f", NAN), ("i", -(2**31)),
                                                                      ("i", 2**31 - 1), ("f", -INF), ("i", -9001)]),
}

if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
