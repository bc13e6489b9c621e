#!/usr/bin/python3
"""How far apart two float WAV files of the renderer are: prints how many
samples differ and by how much at most (and both lengths when they differ).
The cross builds' tests use it when a file is not byte-identical.

    tests/cross/samples-differ.py A.wav B.wav
"""
import sys
from array import array


def samples(path):
    data = open(path, "rb").read()
    at = data.index(b"data") + 8
    return array("f", data[at:at + int.from_bytes(data[at - 4:at], "little")])


a, b = samples(sys.argv[1]), samples(sys.argv[2])
diffs = [abs(x - y) for x, y in zip(a, b) if x != y]
print(f"{len(diffs)} of {min(len(a), len(b))} samples differ, by at most {max(diffs, default=0):.3g}"
      + ("" if len(a) == len(b) else f"; lengths {len(a)} and {len(b)}"))
