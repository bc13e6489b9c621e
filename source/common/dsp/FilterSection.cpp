/*
 * Turns a corner frequency and a sample rate into first-order section coefficients by the bilinear
 * transform, through one shared warp step, and multiplies two such sections into one second-order
 * section.
 */
#include "FilterSection.h"

#include "PortableMath.h"

#include <algorithm>

namespace Zanth::DSP
{
namespace
{
    constexpr double pi = 3.141592653589793;

    struct Warp
    {
        double sw, cw, d;
    };

    Warp warp (double f, double rate)
    {
        // At Nyquist itself sw is 0 and cw is -1, so d would be 0; at a rate of 48000 the limit is
        // 23880.
        f = std::min (f, 0.995 * rate / 2.0);
        const double w = 2.0 * pi * f / rate;
        const double sw = math::sin (w);
        const double cw = math::cos (w);
        return { sw, cw, 1.0 + sw + cw };
    }
} // namespace

FilterSection firstOrderHighPass (double f, double rate)
{
    const auto [sw, cw, d] = warp (f, rate);
    return { (1.0 + cw) / d, -(1.0 + cw) / d, (sw - 1.0 - cw) / d, 0.0, 0.0 };
}

FilterSection firstOrderLowPass (double f, double rate)
{
    const auto [sw, cw, d] = warp (f, rate);
    return { sw / d, sw / d, (sw - 1.0 - cw) / d, 0.0, 0.0 };
}

// The response is `gain` at 0 Hz and 1 at Nyquist.
FilterSection firstOrderLowShelf (double f, double rate, double gain)
{
    const auto [sw, cw, d] = warp (f, rate);
    return { (gain * sw + 1.0 + cw) / d, (gain * sw - 1.0 - cw) / d, (sw - 1.0 - cw) / d, 0.0, 0.0 };
}

FilterSection firstOrderHighShelf (double f, double rate, double gain)
{
    const auto [sw, cw, d] = warp (f, rate);
    return { (sw + gain * (1.0 + cw)) / d, (sw - gain * (1.0 + cw)) / d, (sw - 1.0 - cw) / d, 0.0, 0.0 };
}

// Multiplies the numerator and denominator polynomials; b2 and a2 of the inputs are ignored, so
// both must be first order.
FilterSection productOf (const FilterSection& p, const FilterSection& q)
{
    return { p[B0] * q[B0],
             p[B0] * q[B1] + p[B1] * q[B0],
             p[A1] + q[A1],
             p[B1] * q[B1],
             p[A1] * q[A1] };
}
} // namespace Zanth::DSP
