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
    double twoG;        // 2 g
    double inverse;     // 1 / (1 + g g + 2 R g), the section's denominator
    double dampingOver; // (g + 2 R) * inverse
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
//
// The cathodes are loops closed through the plate table: each value's cathode
// voltage needs the last value's plate voltage. What lies on that loop is
// kept short. The cathode state is held in the plate table's position units
// (volts times `positionScale`), so the table position is a single
// subtraction from a term that depends only on the grid drive, and the
// cathode's one-pole update
//     vk' = vk + ((supply - vp) * ratio - vk) * coeff
// is rearranged, in those units, to
//     u' = (u * (1 - coeff) + supply * ratio * coeff * scale) - (ratio * coeff * scale) * vp
// with vp = sample + step * f read from the table: everything but the
// products of the table entry and the final subtractions is ready before the
// table entry is.
// Table positions per volt of a table's input: its scale times 2047.
inline double positionsPerVolt (const InterpolationTable& table) noexcept
{
    return table.scale * 2047.0;
}

struct PreampCoefficients
{
    const double* inputSection;           // b0, b1, a1, b2, a2
    const InterpolationTable* gridTable;  // first triode's grid
    const InterpolationTable* plateTable; // Hot or Cold
    double positionScale;                 // table positions per volt: the table's scale times 2047
    double cathodeKeep;                   // 1 - coeff
    double cathodeFeed;                   // ratio * coeff * positionScale
    double cathodeRest;                   // supply * cathodeFeed

    static PreampCoefficients make (const double* inputSection, const InterpolationTable* gridTable, const InterpolationTable* plateTable,
                                    double supply, double cathodeRatio, double cathodeCoeff) noexcept
    {
        const double scale = positionsPerVolt (*plateTable);
        const double feed = cathodeRatio * cathodeCoeff * scale;
        return { inputSection, gridTable, plateTable, scale, 1.0 - cathodeCoeff, feed, supply * feed };
    }
};

// Cathode voltages to and from the plate table's position units (outside the
// audio path: seeds and readings).
inline double cathodeToPosition (const InterpolationTable& plateTable, double volts) noexcept
{
    return volts * positionsPerVolt (plateTable);
}
inline double cathodeFromPosition (const InterpolationTable& plateTable, double position) noexcept
{
    return position / positionsPerVolt (plateTable);
}

// One cathode loop step: the triode's plate voltage for grid drive `drive`,
// and the cathode state `u` moved on. The table position
// (drive - vk) * scale * 2047 + 1023.5, limited to the table, NaN to 0.
template <typename T>
RX12_ALWAYS_INLINE T runCathodeLoop (const PreampCoefficients& c, T& u, T drive) noexcept
{
    const T toward = drive * c.positionScale + 1023.5; // off the loop
    const T kept = u * c.cathodeKeep + c.cathodeRest;  // off the loop
    T sample, step, f;
    readPlateTable (*c.plateTable, toward - u, sample, step, f);
    u = (kept - sample * c.cathodeFeed) - (step * c.cathodeFeed) * f;
    return sample + step * f;
}

inline void setGainNetworkRow (GainNetworkRow& r, const double* network, const double* couplingSection) noexcept
{
    r.g = network[0];
    r.R = network[1];
    r.mHP = network[2];
    r.mBP = network[3];
    r.mLP = network[4];
    for (int i = 0; i < 5; ++i)
        r.coupling[i] = couplingSection[i];
    const double damping = r.g + 2.0 * r.R;
    const double denominator = 1.0 + r.g * r.g + 2.0 * r.R * r.g;
    r.twoG = 2.0 * r.g;
    r.inverse = 1.0 / denominator;
    r.dampingOver = damping * r.inverse;
}

// Input network (state [2]) and the first triode's grid.
template <typename T>
RX12_ALWAYS_INLINE T runPreampInput (const PreampCoefficients& c, T* state, T u) noexcept
{
    const T y = DSP::runSecondOrder (c.inputSection, u, state[0], state[1]);
    return lookup (*c.gridTable, y);
}

// The first triode and its cathode (state in table positions); returns the plate voltage.
template <typename T>
RX12_ALWAYS_INLINE T runFirstTriode (const PreampCoefficients& c, T& cathode1, T vg) noexcept
{
    return runCathodeLoop (c, cathode1, vg);
}

// Gain network: state-variable section in trapezoidal form (states s1, s2).
// Returns the second triode's grid drive. The high-pass output
// (vp1 - damping s1 - s2) / denominator is formed as
// (vp1 - s2) / denominator - (damping / denominator) s1, with the divisions
// made once per host sample: on the loop through s1 only a product and a
// difference remain.
template <typename T>
RX12_ALWAYS_INLINE T runGainNetwork (const GainNetworkRow& r, T* gainNetwork, T vp1) noexcept
{
    T& s1 = gainNetwork[0];
    T& s2 = gainNetwork[1];
    const T hp = (vp1 - s2) * r.inverse - r.dampingOver * s1;
    const T bp = r.g * hp + s1;
    const T lp = r.g * bp + s2;
    s1 = r.twoG * hp + s1;
    s2 = r.twoG * bp + s2;
    return r.mHP * hp + r.mBP * bp + r.mLP * lp;
}

// The second triode and its cathode (state in table positions), then the
// coupling network (state [2]).
template <typename T>
RX12_ALWAYS_INLINE T runSecondTriode (const PreampCoefficients& c, const GainNetworkRow& r, T& cathode2, T* coupling, T w) noexcept
{
    const T vp2 = runCathodeLoop (c, cathode2, w);
    return DSP::runSecondOrder (r.coupling, vp2, coupling[0], coupling[1]);
}
} // namespace RX12_ISA
} // namespace Zanth::RX12
