#pragma once

#include "../common/dsp/FilterSection.h"
#include "../common/dsp/Simd.h"
#include "ValveTables.h"

namespace Zanth::RX12
{
inline namespace RX12_ISA
{
// Two cathode-biased triodes with the input network in front, the gain network
// between them and the coupling network after them. Runs once per oversampled
// value; the coefficients are those of the current host sample.
//
// K is double, or DSP::Vec2 holding each coefficient in both lanes (so that the
// audio path multiplies without spreading the value first).
template <typename K>
struct PreampCoefficients
{
    K inputSection[5];                    // b0, b1, a1, b2, a2
    const InterpolationTable* gridTable;  // first triode's grid
    const InterpolationTable* plateTable; // Hot or Cold
    K supply;                             // 265 V Hot, 182 V Cold
    K cathodeRatio;
    K cathodeCoeff;
    K gainNetwork[5];                     // g, R, mHP, mBP, mLP
    K coupling[5];                        // b0, b1, a1, b2, a2

    // Terms of the gain network that hold for a whole host sample.
    K damping;     // g + 2 R
    K denominator; // 1 + g g + 2 R g
    K twoG;        // 2 g

    void setFixed (const double* input, const InterpolationTable* grid, const InterpolationTable* plate,
                   double supplyVoltage, double ratio, double coeff) noexcept
    {
        for (int i = 0; i < 5; ++i)
            inputSection[i] = DSP::splat<K> (input[i]);
        gridTable = grid;
        plateTable = plate;
        supply = DSP::splat<K> (supplyVoltage);
        cathodeRatio = DSP::splat<K> (ratio);
        cathodeCoeff = DSP::splat<K> (coeff);
    }

    // The Gain knob's networks at one host sample: g, R, mHP, mBP, mLP and the
    // coupling section.
    void setGainNetwork (const double* network, const double* couplingSection) noexcept
    {
        for (int i = 0; i < 5; ++i)
        {
            gainNetwork[i] = DSP::splat<K> (network[i]);
            coupling[i] = DSP::splat<K> (couplingSection[i]);
        }
        const double g = network[0], R = network[1];
        damping = DSP::splat<K> (g + 2.0 * R);
        denominator = DSP::splat<K> (1.0 + g * g + 2.0 * R * g);
        twoG = DSP::splat<K> (2.0 * g);
    }
};

// T is double, or a vector of channels (DSP::Vec2) that share the coefficients.
template <typename T>
struct PreampState
{
    T* input;       // [2]
    T& cathode1;
    T& cathode2;
    T* gainNetwork; // [2]: s1, s2
    T* coupling;    // [2]
};

template <typename T, typename K>
inline T runPreamp (const PreampCoefficients<K>& c, PreampState<T> s, T u) noexcept
{
    const T y = DSP::runSecondOrder (c.inputSection, u, s.input[0], s.input[1]);
    const T vg = lookup (*c.gridTable, y);

    const T vk1 = s.cathode1;
    const T vp1 = lookup (*c.plateTable, vg - vk1);
    s.cathode1 = vk1 + ((c.supply - vp1) * c.cathodeRatio - vk1) * c.cathodeCoeff;

    // Gain network: state-variable section in trapezoidal form.
    const K g = c.gainNetwork[0];
    T& s1 = s.gainNetwork[0];
    T& s2 = s.gainNetwork[1];
    const T hp = (vp1 - c.damping * s1 - s2) / c.denominator;
    const T bp = g * hp + s1;
    const T lp = g * bp + s2;
    s1 = c.twoG * hp + s1;
    s2 = c.twoG * bp + s2;
    const T w = c.gainNetwork[2] * hp + c.gainNetwork[3] * bp + c.gainNetwork[4] * lp;

    const T vk2 = s.cathode2;
    const T vp2 = lookup (*c.plateTable, w - vk2);
    s.cathode2 = vk2 + ((c.supply - vp2) * c.cathodeRatio - vk2) * c.cathodeCoeff;

    return DSP::runSecondOrder (c.coupling, vp2, s.coupling[0], s.coupling[1]);
}
} // namespace RX12_ISA
} // namespace Zanth::RX12
