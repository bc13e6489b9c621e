#pragma once

#include "../common/dsp/FilterSection.h"
#include "../common/dsp/Simd.h"

namespace Zanth::RX12
{
inline namespace RX12_ISA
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

template <typename T>
inline T runOutputStage (const OutputStageCoefficients& c, T& flux, T& highPassState, T x) noexcept
{
    const T phi = flux;
    const T phi2 = phi * phi;
    const T xt = (1.0 - phi2 * phi2) * x;
    const T h = DSP::runFirstOrder (c.highPass, xt, highPassState);
    flux = DSP::limitToUnit (phi + h * c.invSampleRate * c.fluxGain - c.fluxLeak * phi);
    return h * c.outputScale;
}
} // namespace RX12_ISA
} // namespace Zanth::RX12
