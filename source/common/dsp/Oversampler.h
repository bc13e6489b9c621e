#pragma once

#include "CircularBuffer.h"
#include "Simd.h"

#include <vector>

namespace Zanth::DSP
{
// Polyphase up- and down-sampling by 1, 2, 4, 8, 16 or 32 around a nonlinear
// stage. The engine's Standard choice uses 1, 2 or 4 by sample rate; High and
// Ultra four and eight times that.
//
// Both filters derive from one linear-phase prototype of 32 * factor + 1 taps
// (windowed sinc, Dolph-Chebyshev window at 72 dB). Up- plus down-sampling
// delays the signal by exactly 32 host samples at every factor; callers that
// keep a dry path rely on that.
//
// The histories live in CircularBuffer rings owned by the caller: one ring of
// length `upsamplerLength` (33) and one of `downsamplerLength()` (32 * factor + 1),
// each with one channel per audio channel.
struct Oversampler
{
    static constexpr int maxFactor = 32;
    static constexpr int upsamplerLength = 33;
    static constexpr int maxDownsamplerTaps = 32 * maxFactor + 1;

    // 4 below 50 kHz, 2 below 100 kHz, otherwise (and for NaN) 1.
    static int chooseFactor (double sampleRate) noexcept;

    // Designs both kernels for the given factor.
    void design (int newFactor);

    // The design for a factor (a power of two up to maxFactor), made on first
    // use and shared by every engine of the process: the larger ones take a
    // noticeable time, so they are made once, when an engine is prepared,
    // never on the audio thread.
    static const Oversampler& forFactor (int factor);

    // The design for a factor if it has been made, else null. Never waits and
    // never designs: what the audio thread asks before it switches factor.
    static const Oversampler* ifMade (int factor) noexcept;

    int downsamplerLength() const noexcept { return 32 * factor + 1; }

    // Stores x in the ring and writes `factor` oversampled values to u, in time order.
    void upsample (CircularBuffer& history, int ch, double x, double* u) const noexcept
    {
        double* d = history.channel (ch);
        int& p = history.position (ch);
        d[p] = x;
        d[p + upsamplerLength] = x;
        const double* run = d + p + upsamplerLength; // run[-j] meets tap j
        for (int i = 0; i < factor; ++i)
        {
            const double* k = upsamplerKernel[i];
            double sum = 0.0;
            for (int j = 0; j < upsamplerLength; ++j)
                sum += k[j] * run[-j];
            u[i] = sum;
        }
        if (++p == upsamplerLength)
            p = 0;
    }

    // Returns one host-rate value, computed before the `factor` new values v are stored.
    double downsample (CircularBuffer& history, int ch, const double* v) const noexcept
    {
        const int n = downsamplerLength();
        const double* run = history.channel (ch) + history.position (ch) + n; // run[-j] meets tap j
        double y = 0.0;
        for (int j = 0; j < n; ++j)
            y += downsamplerKernel[j] * run[-j];
        for (int i = 0; i < factor; ++i)
            history.write (ch, v[i]);
        return y;
    }

    // The engine runs whole blocks at a time (see the engine kernels), with
    // linear histories instead of rings: each output is the same in-order sum
    // as in the per-sample forms above, several consecutive outputs side by
    // side. For decimation it keeps the oversampled values by phase: value
    // `factor * m + r`, counted from the oldest of the `blockHistory * factor`
    // values kept before a block, is at phase r, position m. Tap 0 then meets
    // phase factor - 1 at position n (the oldest value), tap 1 + factor q + s
    // phase factor - 1 - s at position n + 32 - q, for host sample n.
    static constexpr int blockHistory = 33; // values per phase kept before a block

    int factor = 1;
    double upsamplerKernel[maxFactor][upsamplerLength] {};
    double downsamplerKernel[maxDownsamplerTaps] {};
    // The kernels again, each tap in both lanes of a vector.
    Vec2 upsamplerSpread[maxFactor][upsamplerLength] {};
    Vec2 downsamplerSpread[maxDownsamplerTaps] {};
    // Taps of each upsampler phase up to its last non-zero one (a zero tap adds
    // exactly nothing to a sum that starts at +0).
    int upsamplerTaps[maxFactor] {};

    // The upsampler phases from `first` on, numbered from 0.
    struct PhaseView
    {
        const Oversampler& o;
        int first = 0;
        const double* kernel (int i) const noexcept { return o.upsamplerKernel[first + i]; }
        const Vec2* spread (int i) const noexcept { return o.upsamplerSpread[first + i]; }
        int taps (int i) const noexcept { return o.upsamplerTaps[first + i]; }
    };
};

// The (M + 1)-point Dolph-Chebyshev window (72 dB), taps 0..M.
std::vector<double> dolphChebyshevWindow (int M);
} // namespace Zanth::DSP
