#pragma once

#include "../common/dsp/FilterSection.h"

namespace Zanth::RX12
{
// Coefficients that the Gain knob sets: the network between the two preamp
// triodes as a trapezoidal state-variable section, and the coupling network
// after the second triode as one second-order section.
struct GainNetworkTargets
{
    double g, R, mHP, mBP, mLP;
    DSP::FilterSection coupling;
};

// Wiper position of the gain potentiometer for a knob value; values outside
// 0..1 are limited.
double gainTaper (double value);

// Designs both networks for the knob value at the oversampled rate.
GainNetworkTargets designGainNetwork (double value, double oversampledRate);
} // namespace Zanth::RX12
