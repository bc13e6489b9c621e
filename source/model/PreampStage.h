#pragma once

#include "../common/dsp/FilterSection.h"
#include "../common/dsp/Simd.h"
#include "ValveTables.h"

namespace Zanth::RX12
{
// What the Gain knob sets, for one host sample: the gain network
// (g, R, mHP, mBP, mLP), the coupling section, and the gain network's terms
// that hold for all of the host sample's oversampled values. (Plain data, the
// same for every instruction set; setGainNetworkRow fills it.)
struct GainNetworkRow
{
    double g, R, mHP, mBP, mLP;
    double coupling[5];
    double damping;     // g + 2 R
    double denominator; // 1 + g g + 2 R g
    double twoG;        // 2 g
};

inline namespace RX12_ISA
{
// Two cathode-biased triodes with the input network in front, the gain network
// between them and the coupling network after them. Runs once per oversampled
// value, in four steps that the engine may run for different values at once
// (each step only needs the previous step's output for the same value):
// runPreampInput -> runFirstTriode -> runGainNetwork -> runSecondTriode.
//
// T is double, or a vector of channels (DSP::Vec2) that share the coefficients.
struct PreampCoefficients
{
    const double* inputSection;           // b0, b1, a1, b2, a2
    const InterpolationTable* gridTable;  // first triode's grid
    const InterpolationTable* plateTable; // Hot or Cold
    double supply;                        // 265 V Hot, 182 V Cold
    double cathodeRatio;
    double cathodeCoeff;
};

inline void setGainNetworkRow (GainNetworkRow& r, const double* network, const double* couplingSection) noexcept
{
    r.g = network[0];
    r.R = network[1];
    r.mHP = network[2];
    r.mBP = network[3];
    r.mLP = network[4];
    for (int i = 0; i < 5; ++i)
        r.coupling[i] = couplingSection[i];
    r.damping = r.g + 2.0 * r.R;
    r.denominator = 1.0 + r.g * r.g + 2.0 * r.R * r.g;
    r.twoG = 2.0 * r.g;
}

// Input network (state [2]) and the first triode's grid.
template <typename T>
RX12_ALWAYS_INLINE T runPreampInput (const PreampCoefficients& c, T* state, T u) noexcept
{
    const T y = DSP::runSecondOrder (c.inputSection, u, state[0], state[1]);
    return lookup (*c.gridTable, y);
}

// The first triode and its cathode; returns the plate voltage.
template <typename T>
RX12_ALWAYS_INLINE T runFirstTriode (const PreampCoefficients& c, T& cathode1, T vg) noexcept
{
    const T vk1 = cathode1;
    const T vp1 = lookup (*c.plateTable, vg - vk1);
    cathode1 = vk1 + ((c.supply - vp1) * c.cathodeRatio - vk1) * c.cathodeCoeff;
    return vp1;
}

// Gain network: state-variable section in trapezoidal form (states s1, s2).
// Returns the second triode's grid drive.
template <typename T>
RX12_ALWAYS_INLINE T runGainNetwork (const GainNetworkRow& r, T* gainNetwork, T vp1) noexcept
{
    T& s1 = gainNetwork[0];
    T& s2 = gainNetwork[1];
    const T hp = (vp1 - r.damping * s1 - s2) / r.denominator;
    const T bp = r.g * hp + s1;
    const T lp = r.g * bp + s2;
    s1 = r.twoG * hp + s1;
    s2 = r.twoG * bp + s2;
    return r.mHP * hp + r.mBP * bp + r.mLP * lp;
}

// The second triode and its cathode, then the coupling network (state [2]).
template <typename T>
RX12_ALWAYS_INLINE T runSecondTriode (const PreampCoefficients& c, const GainNetworkRow& r, T& cathode2, T* coupling, T w) noexcept
{
    const T vk2 = cathode2;
    const T vp2 = lookup (*c.plateTable, w - vk2);
    cathode2 = vk2 + ((c.supply - vp2) * c.cathodeRatio - vk2) * c.cathodeCoeff;
    return DSP::runSecondOrder (r.coupling, vp2, coupling[0], coupling[1]);
}
} // namespace RX12_ISA
} // namespace Zanth::RX12
