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

    [[maybe_unused]] void setLane (DSP::Vec4& v, unsigned lane, double x) { v[lane] = x; }
    [[maybe_unused]] void setLane (DSP::Vec2x2& v, unsigned lane, double x) { (lane < 2 ? v.lo : v.hi)[lane % 2] = x; }

    void copySection (double* dest, const DSP::FilterSection& s)
    {
        std::copy (s.begin(), s.end(), dest);
    }
} // namespace

VandrelRX12Dsp::VandrelRX12Dsp (BaseProcessor* owner)
    : BaseDsp (owner)
{
    latencySamples = 32;
    dryDelay = new DSP::CircularBuffer();
    gridTable = RX12::interpolationTableFor (RX12::preampTriode1Grid);
    plateTables[0] = RX12::interpolationTableFor (RX12::preampTriode1PlateCold);
    plateTables[1] = RX12::interpolationTableFor (RX12::preampTriode1PlateHot);
    splitterTables[0] = RX12::interpolationTableFor (RX12::phaseSplitterPlateCold);
    splitterTables[1] = RX12::interpolationTableFor (RX12::phaseSplitterPlateHot);
    pentodeTables[0] = RX12::interpolationTableFor (RX12::powerAmpPentodeCold);
    pentodeTables[1] = RX12::interpolationTableFor (RX12::powerAmpPentodeHot);
    resetSwitches();
    setGain (0.5f);
    setToneVolume (0.5, 0.5);
}

VandrelRX12Dsp::~VandrelRX12Dsp()
{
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
    dryDelay->clear();
    meterValue.store (0.0);

    // Every lane starts at rest, also the silent partner of an odd last channel.
    for (auto& b : buffers)
        b = ChannelBuffers {};
    for (int ch = 0; ch < maxChannels; ++ch)
        seedChannel (ch);
}

void VandrelRX12Dsp::seedChannel (int ch) noexcept
{
    PairState& p = pairs[ch / 2];
    const unsigned i = (unsigned) ch % 2; // lane
    const unsigned b = i + 2;             // lane of the B half in the splitter's wide states
    p.preampInput[0][i] = 0.0;
    p.preampInput[1][i] = 0.0;
    p.cathode1[i] = seedCathode1;
    p.cathode2[i] = seedCathode2;
    p.gainNetwork[0][i] = seedGainNetwork[0];
    p.gainNetwork[1][i] = seedGainNetwork[1];
    p.coupling[0][i] = seedCoupling[0];
    p.coupling[1][i] = seedCoupling[1];
    p.splitterCoupling[i] = seedSplitterCoupling;
    setLane (p.volumeCoupling, i, seedVolumeCouplingA);
    setLane (p.volumeCoupling, b, seedVolumeCouplingB);
    p.commonBranch[i] = 0.0;
    setLane (p.sideBranch, i, seedSideBranchA);
    setLane (p.sideBranch, b, seedSideBranchB);
    p.flux[i] = seedFlux;
    p.outputHighPass[i] = seedOutputHighPass;
    for (auto& section : p.cabinet)
    {
        section[0][i] = 0.0;
        section[1][i] = 0.0;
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

void VandrelRX12Dsp::runCircuit (int num, int numPairs) noexcept
{
    const int factor = oversampler.factor;
    const int hot = outputHigh ? 1 : 0;

    // The smoothed values of every host sample of the chunk, first.
    for (int n = 0; n < num; ++n)
    {
        advanceSmoothing();
        std::copy (smoothedValues, smoothedValues + numSmoothed, chunkSmoothed[n]);
    }

    RX12::PreampCoefficients<DSP::Vec2> preamp;
    preamp.setFixed (preampInputSection.data(), gridTable, plateTables[hot], hot ? 265.0 : 182.0, cathodeRatio, cathodeCoeff);
    RX12::SplitterCoefficients<DSP::Vec2> splitter;
    splitter.setFixed (splitterCoupling.data(), splitterTables[hot]);
    const RX12::InterpolationTable& pentode = *pentodeTables[hot];

    for (int p = 0; p < numPairs; ++p)
    {
        // A local copy, so that the states stay in registers through the loop.
        PairState st = pairs[p];
        ChannelBuffers& left = buffers[2 * p];
        ChannelBuffers& right = buffers[2 * p + 1];
        const RX12::PreampState<DSP::Vec2> preampState { st.preampInput, st.cathode1, st.cathode2, st.gainNetwork, st.coupling };
        const RX12::SplitterState<DSP::Vec2> splitterState { st.splitterCoupling, st.volumeCoupling, st.commonBranch, st.sideBranch };

        for (int n = 0; n < num; ++n)
        {
            const double* smoothed = chunkSmoothed[n];
            preamp.setGainNetwork (smoothed + gainNetwork, smoothed + gainCoupling);
            splitter.setToneVolume (smoothed + volumeCoupling, smoothed + commonBranch, smoothed + sideBranch);

            for (int k = 0; k < factor; ++k)
            {
                const DSP::Vec2 u = DSP::join (left.up[k][n], right.up[k][n]);
                const DSP::Vec2 v = RX12::runPreamp (preamp, preampState, u);
                const DSP::Vec2 o = RX12::runPowerStage<DSP::Vec2> (pentode, RX12::runSplitter (splitter, splitterState, v));
                left.down[k][downHistory + n] = o[0];
                right.down[k][downHistory + n] = o[1];
            }
        }
        pairs[p] = st;
    }
}

void VandrelRX12Dsp::runOutput (int num, int numPairs) noexcept
{
    const RX12::OutputStageCoefficients outputCoeffs { outputHighPass.data(), invSampleRate, fluxGain, fluxLeak, outputScale };
    for (int p = 0; p < numPairs; ++p)
    {
        PairState st = pairs[p]; // local, as in runCircuit
        ChannelBuffers& left = buffers[2 * p];
        ChannelBuffers& right = buffers[2 * p + 1];
        for (int n = 0; n < num; ++n)
        {
            const DSP::Vec2 decimated = DSP::join (left.decimated[n], right.decimated[n]) / inputGain;
            DSP::Vec2 y = RX12::runOutputStage (outputCoeffs, st.flux, st.outputHighPass, decimated);

            DSP::Vec2 cab = y;
            for (int s = 0; s < RX12::numCabinetSections; ++s)
                cab = DSP::runSecondOrder (cabinetSections[s].data(), cab, st.cabinet[s][0], st.cabinet[s][1]);

            const double* smoothed = chunkSmoothed[n];
            const DSP::Vec2 dry = DSP::join (left.dry[n], right.dry[n]);
            y = y + (cab - y) * smoothed[cabinetMix];
            y = dry + (y - dry) * smoothed[powerMix];
            left.decimated[n] = y[0]; // the chunk's output replaces its decimated input
            right.decimated[n] = y[1];
        }
        pairs[p] = st;
    }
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
    const int numPairs = (numChannels + 1) / 2;
    const int factor = oversampler.factor;
    double meter = meterValue.load (std::memory_order_relaxed);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int num = std::min (chunkSize, numSamples - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            ChannelBuffers& b = buffers[ch];
            const Sample* in = inputs[ch] + start;
            for (int n = 0; n < num; ++n)
            {
                const double x = (double) in[n];
                b.dry[n] = dryDelay->delay (ch, x);
                // A non-finite sample would poison every recursive state for good:
                // it enters the amplifier as silence (the dry path still carries it).
                b.input[upHistory + n] = std::isfinite (x) ? x * inputGain : 0.0;
            }
            double* const up[] = { b.up[0], b.up[1], b.up[2], b.up[3] };
            oversampler.upsampleBlock (b.input + upHistory, num, up);
            std::copy (b.input + num, b.input + num + upHistory, b.input);
        }

        runCircuit (num, numPairs);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            ChannelBuffers& b = buffers[ch];
            const double* const down[] = { b.down[0], b.down[1], b.down[2], b.down[3] };
            oversampler.downsampleBlock (down, num, b.decimated);
            for (int r = 0; r < factor; ++r)
                std::copy (b.down[r] + num, b.down[r] + num + downHistory, b.down[r]);
        }

        runOutput (num, numPairs);

        for (int n = 0; n < num; ++n)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const double y = buffers[ch].decimated[n];
                meter = std::max (std::abs (y), meter * meterRelease);
                outputs[ch][start + n] = (Sample) y;
            }
        meterValue.store (meter, std::memory_order_relaxed);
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
