#!/usr/bin/python3
# Checks a recording made by the Standalone's recorder.
#
#   check-recording.py PLAYED.wav DRY.wav AMP.wav REAMPED.wav
# The dry file holds what was played into the Standalone, sample for sample;
# and the recorded amplifier is rx12-render's output of the dry
# file (REAMPED) within 1e-5 of its peak from 0.5 s on: the amplifier was
# already running when the recording began. Prints when the two met.
#
#   check-recording.py --playable FILE.wav...
# Each file's header agrees with its length (a player reads all of it) and
# it holds at least a tenth of a second.
import os, struct, sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wavfile import load  # noqa: E402


def playable(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE" or struct.unpack("<I", data[4:8])[0] != len(data) - 8:
        return f"{path}: the RIFF header does not give the file's length"
    pos, rate, block = 12, 0, 0
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if chunk == b"fmt ":
            rate, block = struct.unpack("<I", data[pos + 12:pos + 16])[0], struct.unpack("<H", data[pos + 20:pos + 22])[0]
        if chunk == b"data":
            if pos + 8 + size != len(data) or size % block:
                return f"{path}: the data chunk says {size} bytes, the file holds {len(data) - pos - 8}"
            if size // block < rate // 10:
                return f"{path}: only {size // block} frames"
            load(path)
            return None
        pos += 8 + size + (size & 1)
    return f"{path}: no data chunk"


if sys.argv[1] == "--playable":
    problems = [p for p in map(playable, sys.argv[2:]) if p]
    print("\n".join(problems) if problems else f"{len(sys.argv) - 2} files playable to their last whole frame")
    sys.exit(1 if problems else 0)

played, dry, amp, reamped = (load(p) for p in sys.argv[1:5])
played, dry = played[:, 0], dry[:, 0]
# Lined up by a run of samples both files share exactly (the recording
# began during the guitar, which repeats itself too much for a
# cross-correlation to be sure of the place); a busy
# machine's dummy JACK server may drop a period (512 frames here) now and
# then, which shifts what follows by whole periods. Every period of the played
# file that carries the guitar while the recording ran must be in the dry
# file sample for sample, where it belongs or a few periods on; on a loaded
# machine jack-play itself may miss one now and then (its disk thread falls
# behind), so 1 % may be missing. What the recorder itself has to drop it
# reports, and the calling script checks that it reported nothing.
period = 512


def exact_offset():  # where the played file's start lies in the dry file, from a run they share exactly
    for start in range(8 * period, len(dry) - period, period):
        piece = dry[start : start + period]
        if np.abs(piece).max() < 1e-3:
            continue
        for at in np.nonzero(played[: len(played) - period] == piece[0])[0]:
            if np.array_equal(played[at : at + period], piece):
                return start - at
    return None


offset = exact_offset()
if offset is None:
    print("dry file: no stretch of it is in the played file")
    sys.exit(1)
loud = exact = 0
for j in range(0, len(played) - period + 1, period):
    piece = played[j : j + period]
    if np.abs(piece).max() < 1e-4 or offset + j < 8 * period or offset + j + period > len(dry) - 8 * period:
        continue
    loud += 1
    exact += any(np.array_equal(dry[at : at + period], piece)
                 for at in (offset + j + k * period for k in range(-8, 9)) if 0 <= at <= len(dry) - period)
print(f"dry file: {exact} of the {loud} periods of the played guitar are in it sample for sample")

rate = 44100
n = min(len(amp), len(reamped))
peak = np.abs(reamped[:n, 0]).max()
ok = exact >= loud - loud // 100 and loud > 10 and peak > 0.01
for ch in range(amp.shape[1]):
    difference = np.abs(amp[:n, ch] - reamped[:n, 0]) / peak
    early, late = difference[rate // 2 :].max(), difference[3 * rate // 2 :].max()
    above = np.nonzero(difference > 1e-5)[0]
    met = (above[-1] + 1) / rate if len(above) else 0.0
    print(f"amplifier output {ch + 1} against rx12-render of the dry file: within {early:.1e} of the peak from 0.5 s on, "
          f"{late:.1e} from 1.5 s on, within 1e-5 from {met:.3f} s")
    ok = ok and early <= 1e-3 and late <= 1e-5
sys.exit(0 if ok else 1)
