#pragma once

#include "../common/dsp/FilterSection.h"

namespace Zanth::RX12
{
// Coefficients that the Tone and Volume knobs set for the network between the
// phase splitter and the power valves: three first-order sections.
struct ToneVolumeTargets
{
    DSP::FilterSection volumeCoupling; // high-pass into the volume potentiometer
    DSP::FilterSection commonBranch;   // T1 s / (1 + T2 s)
    DSP::FilterSection sideBranch;     // (kv + T3 s) / (1 + T4 s)
};

// Wiper position of the volume potentiometer; values outside 0..1 are limited.
double volumeTaper (double volume);

// The tone value is used unlimited.
ToneVolumeTargets designToneVolume (double tone, double volume, double oversampledRate);
} // namespace Zanth::RX12
