#pragma once

#include "../common/dsp/FilterSection.h"
#include "../common/dsp/Simd.h"
#include "ValveTables.h"

namespace Zanth::RX12
{
inline namespace RX12_ISA
{
// Phase splitter with the tone and volume network behind it: one input, the two
// power-valve grid voltages out. Runs once per oversampled value, in two steps
// (runSplitterPlates -> runToneVolume) that the engine may run for different
// values at once.
//
// The two halves of the push-pull pair go through the same sections, so they
// run side by side: a `Wide<T>` holds the A half in its low lanes and the B half
// in its high lanes.
struct SplitterCoefficients
{
    const double* coupling;               // fixed first-order high-pass
    const InterpolationTable* plateTable; // Hot or Cold
};

// The Tone and Volume knobs' first-order sections at one host sample.
struct ToneVolumeRow
{
    const double* volumeCoupling;
    const double* commonBranch;
    const double* sideBranch;
};

// The splitter valve: coupling high-pass, then both halves' plate voltages
// (A in the low half, B in the high half).
template <typename T>
RX12_ALWAYS_INLINE DSP::Wide<T> runSplitterPlates (const SplitterCoefficients& c, T& couplingState, T v) noexcept
{
    const T h = DSP::runFirstOrder (c.coupling, v, couplingState);
    return lookup (*c.plateTable, DSP::join (h, -h));
}

// The tone and volume network (states: volume coupling and side branches for
// both halves, the common branch): returns the power valves' grid voltages.
template <typename T>
RX12_ALWAYS_INLINE DSP::Wide<T> runToneVolume (const ToneVolumeRow& r, DSP::Wide<T>& volume, T& common, DSP::Wide<T>& side,
                                   DSP::Wide<T> plates) noexcept
{
    const DSP::Wide<T> y = DSP::runFirstOrder (r.volumeCoupling, plates, volume);
    const T m = DSP::runFirstOrder (r.commonBranch, DSP::lowHalf (y) + DSP::highHalf (y), common);
    const DSP::Wide<T> mm = DSP::join (m, m);
    const DSP::Wide<T> o = DSP::runFirstOrder (r.sideBranch, y - mm, side);
    return mm + o;
}

// Push-pull pentodes: the difference of the two plate voltages, exactly 0 for
// equal grid voltages.
template <typename T>
RX12_ALWAYS_INLINE T runPowerStage (const InterpolationTable& pentode, DSP::Wide<T> grids) noexcept
{
    const DSP::Wide<T> plates = lookup (pentode, grids);
    return DSP::lowHalf (plates) - DSP::highHalf (plates);
}
} // namespace RX12_ISA
} // namespace Zanth::RX12
