#pragma once

#include "Simd.h"

#include <array>

namespace Zanth::DSP
{
// A filter section: five doubles b0, b1, a1, b2, a2 with the denominator
// normalised so that a0 = 1. First-order sections keep b2 = a2 = 0.
using FilterSection = std::array<double, 5>;

enum SectionCoeff { B0 = 0, B1 = 1, A1 = 2, B2 = 3, A2 = 4 };

// First-order designs at frequency f and rate r. The frequency is limited to
// 0.995 of the Nyquist frequency before the design.
FilterSection firstOrderHighPass (double f, double rate);
FilterSection firstOrderLowPass (double f, double rate);
FilterSection firstOrderLowShelf (double f, double rate, double gain);
FilterSection firstOrderHighShelf (double f, double rate, double gain);

// One second-order section equal to the cascade of two first-order sections.
FilterSection productOf (const FilterSection& p, const FilterSection& q);

inline namespace RX12_ISA
{
// Transposed direct form II. `c` points at b0, b1, a1, b2, a2. T is double or
// a vector of independent signals (DSP::Vec2, ...) sharing the section; the
// coefficients K are doubles or the same values already spread over the lanes.
template <typename T, typename K>
inline T runSecondOrder (const K* c, T x, T& z1, T& z2) noexcept
{
    const T y = c[B0] * x + z1;
    z1 = c[B1] * x - c[A1] * y + z2;
    z2 = c[B2] * x - c[A2] * y;
    return y;
}

template <typename T, typename K>
inline T runFirstOrder (const K* c, T x, T& z) noexcept
{
    const T y = c[B0] * x + z;
    z = c[B1] * x - c[A1] * y;
    return y;
}
} // namespace RX12_ISA
} // namespace Zanth::DSP
