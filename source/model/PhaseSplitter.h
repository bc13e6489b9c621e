#pragma once

#include "../common/dsp/FilterSection.h"
#include "../common/dsp/Simd.h"
#include "ValveTables.h"

namespace Zanth::RX12
{
inline namespace RX12_ISA
{
// Phase splitter with the tone and volume network behind it: one input, the two
// power-valve grid voltages out. Runs once per oversampled value.
//
// The two halves of the push-pull pair go through the same sections, so they
// run side by side: a `Wide<T>` holds the A half in its low lanes and the B half
// in its high lanes.
//
// K is double, or DSP::Vec2 holding each coefficient in both lanes.
template <typename K>
struct SplitterCoefficients
{
    K coupling[3];                        // fixed first-order high-pass: b0, b1, a1
    DSP::Wide<K> volumeCoupling[3];       // first-order, knob-dependent; on both halves
    K commonBranch[3];
    DSP::Wide<K> sideBranch[3];           // on both halves
    const InterpolationTable* plateTable; // Hot or Cold

    void setFixed (const double* couplingSection, const InterpolationTable* plate) noexcept
    {
        for (int i = 0; i < 3; ++i)
            coupling[i] = DSP::splat<K> (couplingSection[i]);
        plateTable = plate;
    }

    // The Tone and Volume knobs' sections at one host sample.
    void setToneVolume (const double* volume, const double* common, const double* side) noexcept
    {
        for (int i = 0; i < 3; ++i)
        {
            volumeCoupling[i] = DSP::splat<DSP::Wide<K>> (volume[i]);
            commonBranch[i] = DSP::splat<K> (common[i]);
            sideBranch[i] = DSP::splat<DSP::Wide<K>> (side[i]);
        }
    }
};

template <typename T>
struct SplitterState
{
    T& coupling;
    DSP::Wide<T>& volume; // A, B
    T& common;
    DSP::Wide<T>& side;   // A, B
};

// Returns the grid voltages: A in the low half, B in the high half.
template <typename T, typename K>
inline DSP::Wide<T> runSplitter (const SplitterCoefficients<K>& c, SplitterState<T> s, T v) noexcept
{
    const T h = DSP::runFirstOrder (c.coupling, v, s.coupling);
    const DSP::Wide<T> plates = lookup (*c.plateTable, DSP::join (h, -h));
    const DSP::Wide<T> y = DSP::runFirstOrder (c.volumeCoupling, plates, s.volume);
    const T m = DSP::runFirstOrder (c.commonBranch, DSP::lowHalf (y) + DSP::highHalf (y), s.common);
    const DSP::Wide<T> mm = DSP::join (m, m);
    const DSP::Wide<T> o = DSP::runFirstOrder (c.sideBranch, y - mm, s.side);
    return mm + o;
}

// Push-pull pentodes: the difference of the two plate voltages, exactly 0 for
// equal grid voltages.
template <typename T>
inline T runPowerStage (const InterpolationTable& pentode, DSP::Wide<T> grids) noexcept
{
    const DSP::Wide<T> plates = lookup (pentode, grids);
    return DSP::lowHalf (plates) - DSP::highHalf (plates);
}
} // namespace RX12_ISA
} // namespace Zanth::RX12
