# The WAV reader of the host tests' checks (compare-recording.py and the
# checks written into external-hosts.sh and standalone-jack.sh).
import struct

import numpy as np


def load(path):  # the channels (columns) of a 16-bit, 32-bit integer or 32-bit float WAV file
    data = open(path, "rb").read()
    pos, fmt, bits, channels, samples = 12, 1, 16, 2, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            if fmt == 0xFFFE:
                fmt = struct.unpack("<H", body[24:26])[0]
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt == 3:
        values = np.frombuffer(samples, dtype="<f4")
    elif bits == 32:
        values = np.frombuffer(samples, dtype="<i4") / 2.0**31
    else:
        values = np.frombuffer(samples, dtype="<i2") / 2.0**15
    return values.reshape(-1, channels).astype(float)
