#pragma once

#include "../common/dsp/FilterSection.h"

namespace Zanth::RX12
{
// Output transformer with core flux, output high-pass and scaling, once per
// host sample. The flux is the leaky integral of the transformer's output
// (5 s leak), limited to -1..1; the transformer passes (1 - flux^4) of the signal.
struct OutputStageCoefficients
{
    const double* highPass;
    double invSampleRate;
    double fluxGain;
    double fluxLeak;
    double outputScale;
};

inline double runOutputStage (const OutputStageCoefficients& c, double& flux, double& highPassState, double x) noexcept
{
    const double phi = flux;
    const double phi2 = phi * phi;
    const double xt = (1.0 - phi2 * phi2) * x;
    const double h = DSP::runFirstOrder (c.highPass, xt, highPassState);
    double next = phi + h * c.invSampleRate * c.fluxGain - c.fluxLeak * phi;
    next = next > 1.0 ? 1.0 : (next < -1.0 ? -1.0 : next);
    flux = next;
    return h * c.outputScale;
}
} // namespace Zanth::RX12
