#!/usr/bin/python3
"""Draws the spectrum of a 659.3 Hz sine (0.5 peak, 48 kHz) through the "Lead"
program at each oversampling choice, rendered with rx12-render: one second
after 1.5 s of settling, Blackman-Harris window, 1 Hz bins. The harmonics of
the note are marked; everything between them is aliasing.

    bench/plot-aliasing.py [BUILD_DIR] [OUT.png]     (default: build, docs/aliasing.png)

Needs python3-numpy and python3-matplotlib.
"""
import os
import subprocess
import sys
import tempfile
import wave

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

RATE, FREQUENCY, SETTLE, SECONDS = 48000, 659.3, 1.5, 1.0


def write_float_wav(path, samples):
    # 32-bit float WAV (format 3): the wave module writes only PCM.
    data = samples.astype("<f4").tobytes()
    fmt = (3).to_bytes(2, "little") + (1).to_bytes(2, "little") + RATE.to_bytes(4, "little") \
        + (RATE * 4).to_bytes(4, "little") + (4).to_bytes(2, "little") + (32).to_bytes(2, "little")
    with open(path, "wb") as f:
        f.write(b"RIFF" + (4 + 8 + len(fmt) + 8 + len(data)).to_bytes(4, "little") + b"WAVE")
        f.write(b"fmt " + len(fmt).to_bytes(4, "little") + fmt)
        f.write(b"data" + len(data).to_bytes(4, "little") + data)


def read_float_wav(path):
    raw = open(path, "rb").read()
    pos = 12
    while pos + 8 <= len(raw):
        chunk, size = raw[pos:pos + 4], int.from_bytes(raw[pos + 4:pos + 8], "little")
        if chunk == b"data":
            return np.frombuffer(raw[pos + 8:pos + 8 + size], dtype="<f4").astype(float)
        pos += 8 + size + (size & 1)
    raise ValueError("no data in " + path)


def spectrum_db(x):
    n = len(x)
    t = 2 * np.pi * np.arange(n) / (n - 1)
    window = 0.35875 - 0.48829 * np.cos(t) + 0.14128 * np.cos(2 * t) - 0.01168 * np.cos(3 * t)
    power = np.abs(np.fft.rfft(x * window)) ** 2
    return 10 * np.log10(power / power.max() + 1e-30)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join("docs", "aliasing.png")
    renderer = os.path.join(build, "rx12-render")
    n = int((SETTLE + SECONDS) * RATE)
    sine = 0.5 * np.sin(2 * np.pi * FREQUENCY * np.arange(n) / RATE)

    fig, axes = plt.subplots(3, 1, figsize=(10, 8), sharex=True)
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "sine.wav")
        write_float_wav(source, sine)
        for ax, choice in zip(axes, ("standard", "high", "ultra")):
            rendered = os.path.join(work, choice + ".wav")
            subprocess.run([renderer, "--quiet", "--preset", "Lead", "--oversampling", choice, source, rendered], check=True)
            y = read_float_wav(rendered)[int(SETTLE * RATE):]
            db = spectrum_db(y)
            freqs = np.arange(len(db)) * RATE / len(y)
            ax.plot(freqs / 1000, db, linewidth=0.5, color="#404040")
            for k in range(1, int(RATE / 2 / FREQUENCY) + 1):
                ax.axvline(k * FREQUENCY / 1000, color="#d08020", linewidth=0.4, alpha=0.5)
            ax.set_ylim(-160, 5)
            ax.set_ylabel("dB")
            ax.set_title(choice.capitalize() + " oversampling", loc="left", fontsize=10)
            ax.grid(alpha=0.3)
    axes[-1].set_xlabel("kHz (harmonics of 659.3 Hz marked)")
    axes[-1].set_xlim(0, 20)
    fig.suptitle('Vandrel RX-12, "Lead", 659.3 Hz sine at 0.5 peak, 48 kHz')
    fig.tight_layout()
    fig.savefig(out, dpi=90)
    print(out)


if __name__ == "__main__":
    main()
