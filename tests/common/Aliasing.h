#pragma once

// The aliasing figure of a steady tone through a nonlinear stage: the power
// spectrum of one stretch of the output (Blackman-Harris window), the energy
// between 20 Hz and 20 kHz outside +-6 Hz of every harmonic of the tone below
// Nyquist, over the energy inside those bands, in dB. Whatever the nonlinearity
// adds at harmonics is wanted; what lands between them (aliases folded back
// from above the oversampled Nyquist frequency) is not.
//
// Plain C++ for the engine test and the aliasing benchmark: a radix-2 FFT and,
// for 1 Hz bins at any rate, Bluestein's transform on top of it.

#include <cmath>
#include <complex>
#include <vector>

namespace rx12aliasing
{
using Complex = std::complex<double>;

inline void fft (std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * M_PI / (double) len * (inverse ? 1.0 : -1.0);
        const Complex step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            Complex w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    if (inverse)
        for (auto& x : a)
            x /= (double) n;
}

// The DFT of x at any length (Bluestein's chirp transform).
inline std::vector<Complex> dft (const std::vector<double>& x)
{
    const size_t n = x.size();
    size_t m = 1;
    while (m < 2 * n - 1)
        m <<= 1;
    std::vector<Complex> chirp (n), a (m), b (m);
    for (size_t k = 0; k < n; ++k)
    {
        const double angle = M_PI * (double) ((k * k) % (2 * n)) / (double) n;
        chirp[k] = Complex (std::cos (angle), -std::sin (angle));
        a[k] = x[k] * chirp[k];
        b[k] = std::conj (chirp[k]);
        if (k > 0)
            b[m - k] = std::conj (chirp[k]);
    }
    fft (a, false);
    fft (b, false);
    for (size_t i = 0; i < m; ++i)
        a[i] *= b[i];
    fft (a, true);
    std::vector<Complex> out (n);
    for (size_t k = 0; k < n; ++k)
        out[k] = a[k] * chirp[k];
    return out;
}

// The figure in dB for `x` (one stretch of output at `rate`) and a tone of
// `frequency`. Bins are rate / x.size() wide (1 Hz for a second of audio).
inline double inharmonicToHarmonicDb (const std::vector<double>& x, double rate, double frequency)
{
    const size_t n = x.size();
    std::vector<double> windowed (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = 2.0 * M_PI * (double) i / (double) (n - 1);
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        windowed[i] = x[i] * w;
    }
    const auto spectrum = dft (windowed);
    const double binHz = rate / (double) n;
    double harmonic = 0.0, inharmonic = 0.0;
    for (size_t k = 0; k <= n / 2; ++k)
    {
        const double f = (double) k * binHz;
        if (f < 20.0 || f > 20000.0)
            continue;
        const double power = std::norm (spectrum[k]);
        const double nearest = std::round (f / frequency) * frequency;
        const bool nearHarmonic = nearest >= frequency && nearest < rate / 2.0 && std::abs (f - nearest) <= 6.0;
        (nearHarmonic ? harmonic : inharmonic) += power;
    }
    return 10.0 * std::log10 (inharmonic / harmonic);
}
} // namespace rx12aliasing
