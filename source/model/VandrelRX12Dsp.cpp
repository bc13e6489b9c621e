#include "VandrelRX12Dsp.h"

#include "CabinetFilter.h"
#include "GainNetwork.h"
#include "OutputStage.h"
#include "PhaseSplitter.h"
#include "PreampStage.h"
#include "ToneVolumeNetwork.h"
#include "ValveTables.h"

#include <algorithm>
#include <cmath>

namespace Zanth
{
namespace
{
    // Resting state of the circuit with Output Low and no input.
    constexpr double seedCathode1 = 0.8633070248773838;
    constexpr double seedCathode2 = 0.867028827106412;
    constexpr double seedGainNetwork[2] = { 6.702511010253411e-14, 124.44619834148581 };
    constexpr double seedCoupling[2] = { -0.7410994144748783, -0.7410994144744458 };
    constexpr double seedSplitterCoupling = 2.315785569411407e-13;
    constexpr double seedVolumeCouplingA = -73.77853196970558;
    constexpr double seedVolumeCouplingB = -73.77853196975572;
    constexpr double seedSideBranchA = -6.45836608900809e-12;
    constexpr double seedSideBranchB = 6.458366089008091e-12;
    constexpr double seedFlux = -1.2883309126238135e-08;
    constexpr double seedOutputHighPass = 3.0693946216506213e-13;

    void copySection (double* dest, const DSP::FilterSection& s)
    {
        std::copy (s.begin(), s.end(), dest);
    }
} // namespace

VandrelRX12Dsp::VandrelRX12Dsp (BaseProcessor* owner)
    : BaseDsp (owner)
{
    latencySamples = 32;
    upsamplerHistory = new DSP::CircularBuffer();
    downsamplerHistory = new DSP::CircularBuffer();
    dryDelay = new DSP::CircularBuffer();
    resetSwitches();
    setGain (0.5f);
    setToneVolume (0.5, 0.5);
}

VandrelRX12Dsp::~VandrelRX12Dsp()
{
    delete upsamplerHistory;
    delete downsamplerHistory;
    delete dryDelay;
}

void VandrelRX12Dsp::resetSwitches() noexcept
{
    powerOn = true;
    targetValues[powerMix] = 1.0;
    outputHigh = false;
    cabinetOn = true;
    targetValues[cabinetMix] = 1.0;
}

void VandrelRX12Dsp::prepareToPlay (double fs, int newBlockSize, int numIn, int numOut)
{
    const bool changed = ! (fs == sampleRate) || numIn != numInputChannels || numOut != numOutputChannels
                         || newBlockSize != blockSize;
    if (changed)
    {
        sampleRate = fs;
        blockSize = newBlockSize;
        numInputChannels = numIn;
        numOutputChannels = numOut;
        sampleRateCopy = fs;

        smoothingCoeff = 1.0 - std::exp (-1.0 / (0.05 * fs));
        numSmoothedValues = numSmoothed;
        meterRelease = std::exp (-1.0 / (0.15 * fs));

        oversampler.design (DSP::Oversampler::chooseFactor (fs));
        const int factor = oversampler.factor;

        const int ringChannels = std::max (0, numIn);
        upsamplerHistory = upsamplerHistory->realloc (ringChannels, DSP::Oversampler::upsamplerLength);
        downsamplerHistory = downsamplerHistory->realloc (ringChannels, oversampler.downsamplerLength());
        dryDelay = dryDelay->realloc (ringChannels, latencySamples);

        invSampleRate = 1.0 / fs;
        oversampledRate = factor * fs;

        // Fixed sections and constants.
        preampInputSection = DSP::productOf (DSP::firstOrderHighPass (0.7234315595086153, oversampledRate),
                                             DSP::firstOrderLowPass (10278.936622742473, oversampledRate));
        cathodeCoeff = 1.0 - std::exp (-1.0 / (0.033 * oversampledRate));
        cathodeRatio = 0.015;
        splitterCoupling = DSP::firstOrderHighPass (3.386275384933944, oversampledRate);
        fluxLeak = 1.0 - std::exp (-1.0 / (5.0 * fs));
        outputHighPass = DSP::firstOrderHighPass (4.53, fs);
        outputScale = 0.01;
        fluxGain = 1.7402859688;
        const auto cabinet = RX12::designCabinet (fs);
        std::copy (cabinet.begin(), cabinet.end(), cabinetSections);

        resetSwitches();
        setGain (0.5f);
        setToneVolume (0.5, 0.5);
    }

    std::copy (targetValues, targetValues + numSmoothed, smoothedValues);
    upsamplerHistory->clear();
    downsamplerHistory->clear();
    dryDelay->clear();
    meterValue.store (0.0);

    for (int ch = 0; ch < std::min (numIn, maxChannels); ++ch)
        seedChannel (ch);
}

void VandrelRX12Dsp::seedChannel (int ch) noexcept
{
    preampInputState[ch][0] = 0.0;
    preampInputState[ch][1] = 0.0;
    cathodeVoltage1[ch] = seedCathode1;
    cathodeVoltage2[ch] = seedCathode2;
    gainNetworkState[ch][0] = seedGainNetwork[0];
    gainNetworkState[ch][1] = seedGainNetwork[1];
    couplingState[ch][0] = seedCoupling[0];
    couplingState[ch][1] = seedCoupling[1];
    splitterCouplingState[ch] = seedSplitterCoupling;
    volumeCouplingStateA[ch] = seedVolumeCouplingA;
    volumeCouplingStateB[ch] = seedVolumeCouplingB;
    commonBranchState[ch] = 0.0;
    sideBranchStateA[ch] = seedSideBranchA;
    sideBranchStateB[ch] = seedSideBranchB;
    transformerFlux[ch] = seedFlux;
    outputHighPassState[ch] = seedOutputHighPass;
    for (auto& section : cabinetStates)
    {
        section[ch][0] = 0.0;
        section[ch][1] = 0.0;
    }
}

void VandrelRX12Dsp::parameterChanged (int index, float value)
{
    switch (index)
    {
        case 0: setGain (value); break;
        case 1: setToneVolume (value, volume); break;
        case 2: setToneVolume (tone, value); break;
        case 3:
            powerOn = value > 0.5f;
            targetValues[powerMix] = value > 0.5f ? 1.0 : 0.0;
            break;
        case 4: outputHigh = value > 0.5f; break;
        case 5:
            cabinetOn = value > 0.5f;
            targetValues[cabinetMix] = cabinetOn ? 1.0 : 0.0;
            break;
        default: break;
    }
}

void VandrelRX12Dsp::setGain (float value)
{
    gain = value;
    const auto t = RX12::designGainNetwork (value, oversampledRate);
    double* dest = targetValues + gainNetwork;
    dest[0] = t.g;
    dest[1] = t.R;
    dest[2] = t.mHP;
    dest[3] = t.mBP;
    dest[4] = t.mLP;
    copySection (targetValues + gainCoupling, t.coupling);
}

void VandrelRX12Dsp::setToneVolume (double newTone, double newVolume)
{
    tone = newTone;
    volume = newVolume;
    const auto t = RX12::designToneVolume (newTone, newVolume, oversampledRate);
    copySection (targetValues + volumeCoupling, t.volumeCoupling);
    copySection (targetValues + commonBranch, t.commonBranch);
    copySection (targetValues + sideBranch, t.sideBranch);
}

double VandrelRX12Dsp::getMeterValue (int index)
{
    return index == 0 && powerOn.load (std::memory_order_relaxed) ? meterValue.load (std::memory_order_relaxed) : 0.0;
}

void VandrelRX12Dsp::advanceSmoothing() noexcept
{
    for (int i = 0; i < numSmoothed; ++i)
        smoothedValues[i] += (targetValues[i] - smoothedValues[i]) * smoothingCoeff;
}

int VandrelRX12Dsp::activeChannels() const noexcept
{
    return std::max (0, std::min ({ numInputChannels, numOutputChannels, maxChannels }));
}

template <typename Sample>
void VandrelRX12Dsp::process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    if (numOutputChannels < 1)
    {
        for (int n = 0; n < numSamples; ++n)
            advanceSmoothing();
        return;
    }

    const int numChannels = activeChannels();
    const int factor = oversampler.factor;
    const RX12::OutputStageCoefficients outputCoeffs { outputHighPass.data(), invSampleRate, fluxGain, fluxLeak, outputScale };
    double meter = meterValue.load (std::memory_order_relaxed);

    for (int n = 0; n < numSamples; ++n)
    {
        advanceSmoothing();

        const bool hot = outputHigh;
        const RX12::PreampCoefficients preampCoeffs { preampInputSection.data(),
                                                      smoothedValues + gainNetwork,
                                                      smoothedValues + gainCoupling,
                                                      hot ? RX12::preampTriode1PlateHot : RX12::preampTriode1PlateCold,
                                                      hot ? 265.0 : 182.0,
                                                      cathodeRatio,
                                                      cathodeCoeff };
        const RX12::SplitterCoefficients splitterCoeffs { splitterCoupling.data(),
                                                          smoothedValues + volumeCoupling,
                                                          smoothedValues + commonBranch,
                                                          smoothedValues + sideBranch,
                                                          hot ? RX12::phaseSplitterPlateHot : RX12::phaseSplitterPlateCold };
        const double* pentode = hot ? RX12::powerAmpPentodeHot : RX12::powerAmpPentodeCold;
        const double cabinetAmount = smoothedValues[cabinetMix];
        const double powerAmount = smoothedValues[powerMix];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const double in = (double) inputs[ch][n];
            const double dry = dryDelay->delay (ch, in);
            // A non-finite sample would poison every recursive state for good:
            // it enters the amplifier as silence (the dry path still carries it).
            const double x = std::isfinite (in) ? in * inputGain : 0.0;

            double u[DSP::Oversampler::maxFactor];
            oversampler.upsample (*upsamplerHistory, ch, x, u);

            double o[DSP::Oversampler::maxFactor];
            const RX12::PreampState preampState { preampInputState[ch], cathodeVoltage1[ch], cathodeVoltage2[ch],
                                                  gainNetworkState[ch], couplingState[ch] };
            const RX12::SplitterState splitterState { splitterCouplingState[ch], volumeCouplingStateA[ch], volumeCouplingStateB[ch],
                                                      commonBranchState[ch], sideBranchStateA[ch], sideBranchStateB[ch] };
            for (int k = 0; k < factor; ++k)
            {
                const double v = RX12::runPreamp (preampCoeffs, preampState, u[k]);
                double ga, gb;
                RX12::runSplitter (splitterCoeffs, splitterState, v, ga, gb);
                o[k] = RX12::runPowerStage (pentode, ga, gb);
            }

            const double decimated = oversampler.downsample (*downsamplerHistory, ch, o) / inputGain;
            double y = RX12::runOutputStage (outputCoeffs, transformerFlux[ch], outputHighPassState[ch], decimated);

            double cab = y;
            for (int s = 0; s < RX12::numCabinetSections; ++s)
                cab = DSP::runSecondOrder (cabinetSections[s].data(), cab, cabinetStates[s][ch][0], cabinetStates[s][ch][1]);

            y = y + (cab - y) * cabinetAmount;
            y = dry + (y - dry) * powerAmount;

            meter = std::max (std::abs (y), meter * meterRelease);
            meterValue.store (meter, std::memory_order_relaxed);
            outputs[ch][n] = (Sample) y;
        }
    }
}

template <typename Sample>
void VandrelRX12Dsp::processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const int numChannels = activeChannels();
    for (int n = 0; n < numSamples; ++n)
        for (int ch = 0; ch < numChannels; ++ch)
            outputs[ch][n] = (Sample) dryDelay->delay (ch, (double) inputs[ch][n]);
}

void VandrelRX12Dsp::processFloat (int numSamples, const float* const* inputs, float* const* outputs)
{
    process (numSamples, inputs, outputs);
}

void VandrelRX12Dsp::processDouble (int numSamples, const double* const* inputs, double* const* outputs)
{
    process (numSamples, inputs, outputs);
}

void VandrelRX12Dsp::processBypassedFloat (int numSamples, const float* const* inputs, float* const* outputs)
{
    processBypassed (numSamples, inputs, outputs);
}

void VandrelRX12Dsp::processBypassedDouble (int numSamples, const double* const* inputs, double* const* outputs)
{
    processBypassed (numSamples, inputs, outputs);
}
} // namespace Zanth
