#include "Oversampler.h"

#include "Simd.h"

#include <algorithm>
#include <cmath>

namespace Zanth::DSP
{
namespace
{
    constexpr double pi = 3.141592653589793;
    constexpr double epsilon = 2.220446049250313e-16;
    constexpr double sidelobeRatio = 3981.0717055349733; // 72 dB
    constexpr double twoOverRatio = 0.0005023772863019159;

    double sinc (double a)
    {
        return std::abs (a) <= epsilon ? 1.0 : std::sin (a) / a;
    }

    double chebyshev (int order, double x)
    {
        return std::abs (x) <= 1.0 ? std::cos (order * std::acos (x))
                                   : std::cosh (order * std::acosh (x));
    }
} // namespace

int Oversampler::chooseFactor (double sampleRate) noexcept
{
    if (sampleRate < 50000.0)
        return 4;
    if (sampleRate < 100000.0)
        return 2;
    return 1;
}

double dolphChebyshevWindow (int t, int M)
{
    if (t < 0 || t > M)
        return 0.0;

    const int N = M + 1;
    const double x0 = std::cosh (std::acosh (sidelobeRatio) / M);
    double numeratorSum = 0.0, denominatorSum = 0.0;
    for (int k = 1; k <= M / 2; ++k)
    {
        const double tk = chebyshev (M, x0 * std::cos (k * pi / N));
        numeratorSum += tk * std::cos (2.0 * pi * k * (t - M / 2) / N);
        denominatorSum += tk;
    }
    return (1.0 + twoOverRatio * numeratorSum) / (1.0 + twoOverRatio * denominatorSum);
}

void Oversampler::design (int newFactor)
{
    factor = newFactor;
    const int M = 32 * factor;
    const double wc = factor == 1 ? pi : 2.9845130209103035 / factor;
    const double upGain = factor * wc / pi;

    for (int i = 0; i < maxFactor; ++i)
        for (int j = 0; j < upsamplerLength; ++j)
            upsamplerKernel[i][j] = 0.0;
    for (int t = 0; t < maxDownsamplerTaps; ++t)
        downsamplerKernel[t] = 0.0;

    for (int i = 0; i < factor; ++i)
        for (int j = 0; j < upsamplerLength; ++j)
        {
            const int t = factor * j + i;
            upsamplerKernel[i][j] = sinc (wc * (t - M / 2)) * upGain * dolphChebyshevWindow (t, M);
        }

    for (int t = 0; t <= M; ++t)
        downsamplerKernel[t] = (wc / pi) * sinc (wc * (t - M / 2)) * dolphChebyshevWindow (t, M);

    for (int i = 0; i < maxFactor; ++i)
        for (int j = 0; j < upsamplerLength; ++j)
            upsamplerSpread[i][j] = Vec2 { upsamplerKernel[i][j], upsamplerKernel[i][j] };
    for (int t = 0; t < maxDownsamplerTaps; ++t)
        downsamplerSpread[t] = Vec2 { downsamplerKernel[t], downsamplerKernel[t] };

    for (int i = 0; i < maxFactor; ++i)
    {
        upsamplerTaps[i] = 0;
        for (int j = 0; j < upsamplerLength; ++j)
            if (upsamplerKernel[i][j] != 0.0)
                upsamplerTaps[i] = j + 1;
    }
    // Tap 0 meets the oldest value in the ring (32 * factor + 1 writes back),
    // tap j > 0 the value written j writes back.
    const int L = downsamplerLength();
    for (int j = 0; j < L; ++j)
    {
        const int index = blockHistory * factor - (j == 0 ? L : j); // from the start of the history
        downsamplerPhase[j] = index % factor;
        downsamplerOffset[j] = index / factor;
    }
}

namespace
{
    inline Vec2 load2 (const double* p) noexcept
    {
        Vec2 v;
        __builtin_memcpy (&v, p, sizeof v);
        return v;
    }
    inline void store2 (double* p, Vec2 v) noexcept { __builtin_memcpy (p, &v, sizeof v); }

    // All F phases of four consecutive inputs at once: each input pair is
    // loaded once and meets tap j of every phase; each phase's sum still runs
    // over j in order. `common` taps are non-zero in every phase, the rest only
    // in the phases whose count reaches them.
    template <int F>
    void upsampleFour (const Vec2 (*kernel)[Oversampler::upsamplerLength], const int* taps, int common,
                       const double* x, double* const* phases, int n) noexcept
    {
        Vec2 lo[F] {}, hi[F] {};
        int j = 0;
        for (; j < common; ++j)
        {
            const Vec2 a = load2 (x + n - j), b = load2 (x + n - j + 2);
            for (int i = 0; i < F; ++i)
            {
                lo[i] += kernel[i][j] * a;
                hi[i] += kernel[i][j] * b;
            }
        }
        for (int i = 0; i < F; ++i)
        {
            for (int t = j; t < taps[i]; ++t)
            {
                lo[i] += kernel[i][t] * load2 (x + n - t);
                hi[i] += kernel[i][t] * load2 (x + n - t + 2);
            }
            store2 (phases[i] + n, lo[i]);
            store2 (phases[i] + n + 2, hi[i]);
        }
    }
} // namespace

void Oversampler::upsampleBlock (const double* x, int num, double* const* phases) const noexcept
{
    int common = upsamplerLength;
    for (int i = 0; i < factor; ++i)
        common = std::min (common, upsamplerTaps[i]);

    for (int n = 0; n < num; n += 4)
    {
        if (factor == 4)
            upsampleFour<4> (upsamplerSpread, upsamplerTaps, common, x, phases, n);
        else if (factor == 2)
            upsampleFour<2> (upsamplerSpread, upsamplerTaps, common, x, phases, n);
        else
            upsampleFour<1> (upsamplerSpread, upsamplerTaps, common, x, phases, n);
    }
}

void Oversampler::downsampleBlock (const double* const* phases, int num, double* y) const noexcept
{
    const int taps = downsamplerLength();
    for (int n = 0; n < num; n += 4)
    {
        Vec2 lo {}, hi {};
        for (int j = 0; j < taps; ++j)
        {
            const double* p = phases[downsamplerPhase[j]] + n + downsamplerOffset[j];
            lo += downsamplerSpread[j] * load2 (p);
            hi += downsamplerSpread[j] * load2 (p + 2);
        }
        store2 (y + n, lo);
        store2 (y + n + 2, hi);
    }
}

} // namespace Zanth::DSP
