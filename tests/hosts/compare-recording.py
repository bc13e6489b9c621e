#!/usr/bin/python3
# Compares a recording made through JACK with the renderer's output of the
# same input: compare-recording.py EXPECTED.wav RECORDED.wav [LABEL]. Every
# channel of the recording must carry the expected one (a mono expectation:
# the same on every channel).
import os, sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wavfile import load  # noqa: E402

def lag_of(a, b):  # where b best lines up inside a, by cross-correlation
    size = len(a) + len(b)
    spectrum = np.fft.rfft(a, size) * np.conj(np.fft.rfft(b, size))
    return int(np.argmax(np.fft.irfft(spectrum, size)[: len(a)]))
# JACK starts the recording at some offset. On a busy machine the dummy server
# may also drop a period now and then, which shifts what follows: each stretch
# of 8192 samples is lined up on its own, near the overall offset. JACK moves
# whole periods between clients through ring buffers, so the comparison is
# statistical; the sample-exact ones are the lilv and JUCE host tests.
def compare(expected, recorded, label):
    lag = lag_of(recorded, expected)
    n, step, reach = len(expected), 8192, 4096
    scores, ratios = [], []
    for start in range(0, n - step, step):
        piece = expected[start : start + step]
        if np.sqrt(np.mean(piece**2)) < 1e-3:
            continue  # too quiet to judge
        lo = max(0, lag + start - reach)
        window = recorded[lo : lag + start + step + reach]
        if len(window) < step:
            break
        at = lo + lag_of(window, piece)
        got = recorded[at : at + step]
        if len(got) < step:
            break
        scores.append(np.corrcoef(got, piece)[0, 1])
        ratios.append(np.sqrt(np.mean(got**2)) / np.sqrt(np.mean(piece**2)))
    scores = np.array(scores)
    good = np.mean(scores > 0.99) if len(scores) else 0.0
    level = 20 * np.log10(np.median(ratios)) if ratios else float("inf")
    print(f"{label}: {len(scores)} stretches, median correlation {np.median(scores):.6f}, {100 * good:.0f} % above 0.99, "
          f"level difference {level:+.3f} dB, offset {lag} samples")
    return len(scores) >= 10 and np.median(scores) > 0.999 and good >= 0.75 and abs(level) < 0.5

expected, recorded = load(sys.argv[1]), load(sys.argv[2])
label = sys.argv[3] if len(sys.argv) > 3 else sys.argv[2]
# Channel by channel; a mono expectation for every recorded channel.
results = [compare(expected[:, min(ch, expected.shape[1] - 1)], recorded[:, ch], f"{label}, output {ch + 1}")
           for ch in range(recorded.shape[1])]
sys.exit(0 if all(results) else 1)
