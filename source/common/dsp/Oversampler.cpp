/*
 * Designs the windowed-sinc filters for up- and down-sampling and keeps one finished design per
 * factor for the whole process. forFactor builds a design once and then publishes its pointer;
 * ifMade just loads that pointer, so it gives null until the design is complete. design samples
 * one prototype into both kernels, then derives the vector copies and tap counts from them.
 */
#include "Oversampler.h"

#include "PortableMath.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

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
        return std::abs (a) <= epsilon ? 1.0 : math::sin (a) / a;
    }

    // The second branch needs x > 1, as acosh is NaN for negative x; the window passes no negative
    // x, since k * pi / N stays below pi / 2.
    double chebyshev (int order, double x)
    {
        return std::abs (x) <= 1.0 ? math::cos (order * math::acos (x))
                                   : math::cosh (order * math::acosh (x));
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

// M must be even: the sums are centred on tap M / 2, where each cosine is 1 and the window is
// therefore exactly 1.
std::vector<double> dolphChebyshevWindow (int M)
{
    // The Chebyshev terms depend on k alone: computed once, not per tap.
    const int N = M + 1;
    const double x0 = math::cosh (math::acosh (sidelobeRatio) / M);
    std::vector<double> terms ((size_t) (M / 2 + 1));
    double denominatorSum = 0.0;
    for (int k = 1; k <= M / 2; ++k)
    {
        terms[(size_t) k] = chebyshev (M, x0 * math::cos (k * pi / N));
        denominatorSum += terms[(size_t) k];
    }
    std::vector<double> window ((size_t) N);
    for (int t = 0; t <= M; ++t)
    {
        double numeratorSum = 0.0;
        for (int k = 1; k <= M / 2; ++k)
            numeratorSum += terms[(size_t) k] * math::cos (2.0 * pi * k * (t - M / 2) / N);
        window[(size_t) t] = (1.0 + twoOverRatio * numeratorSum) / (1.0 + twoOverRatio * denominatorSum);
    }
    return window;
}

namespace
{
    constexpr int numFactors = 6; // 1, 2, 4, 8, 16, 32
    static_assert (1 << (numFactors - 1) == Oversampler::maxFactor);

    // Rounds up to a power of two and clamps: 3 gives index 2 (factor 4), 0 gives index 0, 100
    // gives index 5 (factor 32).
    int factorIndex (int factor) noexcept
    {
        int index = 0;
        while (index < numFactors - 1 && (1 << index) < factor)
            ++index;
        return index;
    }

    // Each design, published once it is complete.
    std::atomic<const Oversampler*> made[numFactors] {};
} // namespace

const Oversampler& Oversampler::forFactor (int factor)
{
    static std::once_flag once[numFactors];
    static std::unique_ptr<Oversampler> designs[numFactors];
    const int index = factorIndex (factor);
    // If the design throws, nothing is published, the flag stays unset and the next call tries
    // again.
    std::call_once (once[index], [index] {
        designs[index] = std::make_unique<Oversampler>();
        designs[index]->design (1 << index);
        made[index].store (designs[index].get(), std::memory_order_release);
    });
    return *designs[index];
}

const Oversampler* Oversampler::ifMade (int factor) noexcept
{
    return made[factorIndex (factor)].load (std::memory_order_acquire);
}

void Oversampler::design (int newFactor)
{
    factor = newFactor;
    const int M = 32 * factor;
    const double wc = factor == 1 ? pi : 2.9845130209103035 / factor;
    // The extra factor makes up for the factor - 1 zeros that interpolation places between host
    // samples.
    const double upGain = factor * wc / pi;

    for (int i = 0; i < maxFactor; ++i)
        for (int j = 0; j < upsamplerLength; ++j)
            upsamplerKernel[i][j] = 0.0;
    for (int t = 0; t < maxDownsamplerTaps; ++t)
        downsamplerKernel[t] = 0.0;

    const auto window = dolphChebyshevWindow (M);
    for (int i = 0; i < factor; ++i)
        for (int j = 0; j < upsamplerLength; ++j)
        {
            // Phase i takes every factor-th tap: with factor 4, i = 1 and j = 2, t is 9. At j = 32
            // the phases from 1 up lie past M (t = 129 > 128) and get 0.
            const int t = factor * j + i;
            upsamplerKernel[i][j] = sinc (wc * (t - M / 2)) * upGain * (t <= M ? window[(size_t) t] : 0.0);
        }

    for (int t = 0; t <= M; ++t)
        downsamplerKernel[t] = (wc / pi) * sinc (wc * (t - M / 2)) * window[(size_t) t];

    for (int i = 0; i < maxFactor; ++i)
        for (int j = 0; j < upsamplerLength; ++j)
            upsamplerSpread[i][j] = Vec2 { upsamplerKernel[i][j], upsamplerKernel[i][j] };
    for (int t = 0; t < maxDownsamplerTaps; ++t)
        downsamplerSpread[t] = Vec2 { downsamplerKernel[t], downsamplerKernel[t] };

    // Needs the finished kernels; phases from `factor` on are all zero and count 0 taps.
    for (int i = 0; i < maxFactor; ++i)
    {
        upsamplerTaps[i] = 0;
        for (int j = 0; j < upsamplerLength; ++j)
            if (upsamplerKernel[i][j] != 0.0)
                upsamplerTaps[i] = j + 1;
    }
}
} // namespace Zanth::DSP
