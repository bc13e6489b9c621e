/*
 * Turns a knob value into digital filter coefficients in one pass. The taper gives the wiper
 * position d, d sets the analog polynomials, a bilinear transform makes them digital, and the
 * result is rewritten as state-variable gains. The same d scales the coupling section's numerator.
 * Nothing is kept between calls.
 */
#include "GainNetwork.h"

#include "../common/dsp/PortableMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace Zanth::RX12
{
namespace
{
    constexpr double pi = 3.141592653589793;

    // Re(a / b) by Smith's method, here rather than in the compiler's run-time
    // library, whose complex division differs between versions.
    double realPartOfQuotient (std::complex<double> a, std::complex<double> b)
    {
        // Dividing by the larger part keeps |r| at or below 1 and avoids squaring b, which could
        // overflow. b must not be zero.
        if (std::abs (b.real()) >= std::abs (b.imag()))
        {
            const double r = b.imag() / b.real();
            return (a.real() + a.imag() * r) / (b.real() + b.imag() * r);
        }
        const double r = b.real() / b.imag();
        return (a.real() * r + a.imag()) / (b.real() * r + b.imag());
    }
} // namespace

double gainTaper (double value)
{
    static constexpr int pottaperCount = 11;
    static constexpr double POTTAPER[pottaperCount] = { 0.0, 0.005, 0.041, 0.077, 0.113, 0.149, 0.288, 0.51, 0.75, 0.98, 1.0 };

    // With 0.0 as the first argument, std::max returns 0 for a NaN, so the int cast below stays
    // defined.
    const double x = value > 1.0 ? 1.0 : std::max (0.0, value);
    const double a = (pottaperCount - 1) * x;
    const int i = (int) a;
    // At x = 1, i is 10 and the min keeps the read inside the table. For 0.55, a is 5.5 and the
    // result is 0.149 + 0.139 * 0.5 = 0.2185.
    return POTTAPER[i] + (POTTAPER[std::min (i + 1, 10)] - POTTAPER[i]) * (a - i);
}

GainNetworkTargets designGainNetwork (double value, double fsO)
{
    static constexpr double rpar = 152777.77777777778; // 220k parallel 500k
    constexpr double C1 = 1e-9, C2 = 1e-10, R1 = 470000.0, Rpot = 500000.0, R3 = 68000.0;
    constexpr double a0s = -970000.0;

    const double d = gainTaper (value);

    // Analog transfer function of the network for wiper position d.
    const double b2s = d * (d - 1.0) * C1 * C2 * R1 * Rpot * Rpot;
    const double b1s = -d * C1 * R1 * Rpot;
    const double b0s = 0.0;
    const double a2s = d * (d - 1.0) * C1 * C2 * (R1 + R3) * Rpot * Rpot + (d - 1.0) * C1 * C2 * R3 * R1 * Rpot;
    const double a1s = d * (d - 1.0) * C2 * Rpot * Rpot + ((d - 1.0) * C2 - C1) * R1 * Rpot - 6.8e-5 * Rpot - 31.96;

    // Bilinear transform prewarped at the network's corner.
    const double f0 = std::min (512.9595122246759, 0.995 * fsO / 2.0);
    // The 0.995 limit on f0 keeps the tangent's argument below pi / 2, where it is finite and
    // positive.
    const double K = 2.0 * pi * f0 / DSP::math::tan (pi * f0 / fsO);
    const double K2 = K * K;

    double B0, B1, B2, A0, A1, A2;
    // At d = 1 both squared terms vanish. The second-order formulas would then make 1 - na1 + na2
    // zero and mHP 0 / 0, so the first-order transform is used.
    if (b2s != 0.0 || a2s != 0.0)
    {
        B0 = b2s * K2 + b1s * K + b0s;
        B1 = 2.0 * (b0s - b2s * K2);
        B2 = b2s * K2 - b1s * K + b0s;
        A0 = a2s * K2 + a1s * K + a0s;
        A1 = 2.0 * (a0s - a2s * K2);
        A2 = a2s * K2 - a1s * K + a0s;
    }
    else
    {
        B0 = b1s * K + b0s;
        B1 = -b1s * K + b0s;
        A0 = a1s * K + a0s;
        A1 = a0s - a1s * K;
        B2 = 0.0;
        A2 = 0.0;
    }
    const double nb0 = B0 / A0, nb1 = B1 / A0, nb2 = B2 / A0, na1 = A1 / A0, na2 = A2 / A0;

    // State-variable form.
    const std::complex<double> r1 = DSP::math::sqrt (std::complex<double> (-1.0 - na1 - na2, 0.0));
    const std::complex<double> r2 = DSP::math::sqrt (std::complex<double> (na1 - 1.0 - na2, 0.0));
    // Both radicands are negative for this network, so both roots are imaginary: g is the ratio of
    // their sizes, and P is negative, which makes R positive.
    const double g = realPartOfQuotient (r1, r2);
    const double P = r1.real() * r2.real() - r1.imag() * r2.imag(); // Re(r1 r2)

    GainNetworkTargets t {};
    t.g = g;
    t.R = (na2 - 1.0) / P;
    t.mHP = (nb0 - nb1 + nb2) / (1.0 - na1 + na2);
    t.mBP = -2.0 * (nb0 - nb2) / P;
    t.mLP = (nb0 + nb1 + nb2) / (1.0 + na1 + na2);

    // Coupling network: low-pass times scaled high-pass, numerator times d.
    const double k = rpar / (100000.0 + rpar);
    const double fHP = 1.0 / ((100000.0 + rpar) * 2.0 * pi * 4.7e-8);
    const auto lowPass = DSP::firstOrderLowPass (3978.873577297384, fsO);
    auto highPass = DSP::firstOrderHighPass (fHP, fsO);
    highPass[DSP::B0] *= k;
    highPass[DSP::B1] *= k;
    auto c = DSP::productOf (lowPass, highPass);
    c[DSP::B0] = d * c[DSP::B0];
    c[DSP::B1] = d * c[DSP::B1];
    c[DSP::B2] = d * c[DSP::B2];
    t.coupling = c;
    return t;
}
} // namespace Zanth::RX12
