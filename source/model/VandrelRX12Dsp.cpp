/*
 * Wraps the amplifier engine for the host: knob values become filter coefficients, and audio
 * blocks go to a kernel chosen at construction. Setters write only to core.targetValues; restarts
 * and rate changes copy targets straight into the smoothed values. prepareToPlay has to come
 * before process, because it sets the sample rate, the delay line and the designs. A new
 * oversampling choice is first noted as pending, then process carries it out between a fade out
 * and a fade in. At rest, or without outputs, the switch needs no fade.
 */
#include "VandrelRX12Dsp.h"

#include "../common/dsp/PortableMath.h"
#include "CabinetFilter.h"
#include "GainNetwork.h"
#include "ToneVolumeNetwork.h"
#include "ValveTables.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Zanth
{
namespace
{
    // Resting state of the circuit with Output Low and no input.
    constexpr double seedCathode1 = 0.8633070248773838;
    constexpr double seedCathode2 = 0.867028827106412;
    // At rest the high-pass and band-pass outputs of runGainNetwork are practically 0, so the
    // second state equals the first triode's plate voltage, about 124.446. That holds for any g
    // and R, so one seed serves every Gain setting.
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

    // Entry 0 is the kernel used, so supportedEngineKernels has to fill at least that one and put
    // the preferred kernel first. The constructor keeps its address for the life of the object.
    const RX12::EngineKernel& widestKernel() noexcept
    {
        const RX12::EngineKernel* supported[3];
        RX12::supportedEngineKernels (supported);
        return *supported[0];
    }
} // namespace

VandrelRX12Dsp::VandrelRX12Dsp (BaseProcessor* owner)
    : BaseDsp (owner), kernel (&widestKernel())
{
    latencySamples = 32;
    core.oversampler = &DSP::Oversampler::forFactor (1);
    // Owned by this object: prepareToPlay replaces the pointer with what realloc returns, and the
    // destructor deletes it.
    core.dryDelay = new DSP::CircularBuffer();
    core.gridTable = RX12::interpolationTableFor (RX12::preampTriode1Grid);
    // In each pair of tables index 0 is Cold and index 1 is Hot.
    core.plateTables[0] = RX12::interpolationTableFor (RX12::preampTriode1PlateCold);
    core.plateTables[1] = RX12::interpolationTableFor (RX12::preampTriode1PlateHot);
    core.splitterTables[0] = RX12::interpolationTableFor (RX12::phaseSplitterPlateCold);
    core.splitterTables[1] = RX12::interpolationTableFor (RX12::phaseSplitterPlateHot);
    core.pentodeTables[0] = RX12::interpolationTableFor (RX12::powerAmpPentodeCold);
    core.pentodeTables[1] = RX12::interpolationTableFor (RX12::powerAmpPentodeHot);
    resetSwitches();
    setGain (0.5f);
    setToneVolume (0.5, 0.5);
}

VandrelRX12Dsp::~VandrelRX12Dsp()
{
    delete core.dryDelay;
}

// Sets targets only. The mixes reach them by smoothing, or at once when startFromRest follows, as
// it does in prepareToPlay.
void VandrelRX12Dsp::resetSwitches() noexcept
{
    powerOn = true;
    core.targetValues[powerMix] = 1.0;
    core.outputHigh = false;
    cabinetOn = true;
    core.targetValues[cabinetMix] = 1.0;
}

// A changed rate, channel count or block size puts the knobs and switches back to their defaults,
// so the host's values have to be sent again afterwards. With an unchanged setup the settings stay
// and only the circuit returns to rest.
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

        // One-pole coefficients from time constants: 50 ms here and 150 ms for the meter. At 48
        // kHz the smoothing covers 2400 samples, which gives a coefficient of about 0.000417 per
        // sample.
        core.smoothingCoeff = 1.0 - DSP::math::exp (-1.0 / (0.05 * fs));
        core.meterRelease = DSP::math::exp (-1.0 / (0.15 * fs));

        // Only the running choice's design is made here (the others cost
        // time that Standard users need not pay); prepareOversampling makes
        // another one before a switch to it.
        core.oversampler = &DSP::Oversampler::forFactor (oversamplingFactor (fs, oversamplingChoice));
        // A fade lasts 10 ms, 480 samples at 48 kHz. The lower limit of 1 keeps the division for
        // fadePi finite, and fadeLength steps of fadePi add up to half a turn.
        core.fadeLength = std::max (1, (int) std::lround (0.01 * fs));
        core.fadePi = 3.141592653589793 / core.fadeLength;

        const int ringChannels = std::max (0, numIn);
        core.dryDelay = core.dryDelay->realloc (ringChannels, latencySamples);

        core.invSampleRate = 1.0 / fs;

        // Fixed sections and constants.
        core.cathodeRatio = 0.015;
        core.fluxLeak = 1.0 - DSP::math::exp (-1.0 / (5.0 * fs));
        core.outputHighPass = DSP::firstOrderHighPass (4.53, fs);
        core.outputScale = 0.01;
        core.fluxGain = 1.7402859688;
        const auto cabinet = RX12::designCabinet (fs);
        std::copy (cabinet.begin(), cabinet.end(), core.cabinetSections);

        resetSwitches();
        // The knob values have to be set before designForOversampledRate, which reads them back to
        // compute the targets.
        gain = 0.5f;
        tone = volume = 0.5;
        designForOversampledRate();
    }
    startFromRest();
}

// Every state of the circuit, the smoothing and the latency line at rest;
// the next choice of oversampling is taken at once.
void VandrelRX12Dsp::startFromRest() noexcept
{
    core.numChannels = activeChannels();
    core.fadeDirection = 0;
    // Drops any switch still waiting, together with the fade that belonged to it.
    pendingOversampling = oversamplingChoice;
    switchAtOnce = true;
    core.hasOutput = numOutputChannels >= 1;
    // Smoothing starts on its targets, so the first block has no glide from earlier settings.
    std::copy (core.targetValues, core.targetValues + numSmoothed, core.smoothedValues);
    core.steadyRows = 0;
    core.dryDelay->clear();
    core.meterValue.store (0.0);

    // Every lane starts at rest, also the silent partner of an odd last channel.
    for (auto& b : core.buffers)
        b = Core::ChannelBuffers {};
    for (int ch = 0; ch < maxChannels; ++ch)
        seedChannel (ch);
}

// The order matters: startFromRest overwrites the pending choice and sets switchAtOnce, which lets
// setOversampling switch without a fade. If the design is not made yet, the choice stays pending
// and process fades over to it later.
void VandrelRX12Dsp::restartWithOversampling (int choice) noexcept
{
    startFromRest();
    setOversampling (choice);
}

void VandrelRX12Dsp::prepareOversampling (double rate, int choice)
{
    // Called for its side effect: the design is kept by the Oversampler, where ifMade finds it
    // later. An unknown choice counts as 0, as in setOversampling.
    DSP::Oversampler::forFactor (oversamplingFactor (rate, choice >= 0 && choice < numOversamplingChoices ? choice : 0));
}

int VandrelRX12Dsp::oversamplingFactor (double sampleRate, int choice) noexcept
{
    // The choice multiplies the base factor for the host rate: with a base of 2, choices 0, 1 and
    // 2 give 2, 8 and 16.
    return DSP::Oversampler::chooseFactor (sampleRate) * (choice == 2 ? 8 : choice == 1 ? 4 : 1);
}

void VandrelRX12Dsp::designForOversampledRate() noexcept
{
    // Has to come first, since every design below, including those in setGain and setToneVolume,
    // uses this rate. The oversampler and sampleRate must already be the new ones.
    oversampledRate = core.oversampler->factor * sampleRate;
    core.preampInputSection = DSP::productOf (DSP::firstOrderHighPass (0.7234315595086153, oversampledRate),
                                              DSP::firstOrderLowPass (10278.936622742473, oversampledRate));
    core.cathodeCoeff = 1.0 - DSP::math::exp (-1.0 / (0.033 * oversampledRate));
    core.splitterCoupling = DSP::firstOrderHighPass (3.386275384933944, oversampledRate);
    setGain (gain);
    setToneVolume (tone, volume);
}

void VandrelRX12Dsp::setOversampling (int choice) noexcept
{
    pendingOversampling = choice >= 0 && choice < numOversamplingChoices ? choice : 0;
    // Before prepareToPlay there is no rate to design for, so the choice only stays pending. Once
    // process has run, switchAtOnce is false and the change goes through the fade.
    if (switchAtOnce && sampleRate > 0.0 && pendingOversampling != oversamplingChoice)
        switchOversampling();
}

bool VandrelRX12Dsp::pendingDesignIsMade() const noexcept
{
    // process asks this before it starts a fade, so the sound does not dip for a design that is
    // still being made.
    return DSP::Oversampler::ifMade (oversamplingFactor (sampleRate, pendingOversampling)) != nullptr;
}

// At silence (or before the first block): the new factor's filters and
// coefficients. The circuit keeps its states; the rate-dependent controls
// jump to their targets (no glide from the old rate's values), and the
// decimator starts from an empty history. The design must have been made by
// prepareOversampling: until it has, the engine stays with the choice it has
// (this runs on the audio thread, which never designs and never waits).
bool VandrelRX12Dsp::switchOversampling() noexcept
{
    // Looked up before anything is changed, so a failed switch leaves the old choice running and
    // the new one pending.
    const auto* design = DSP::Oversampler::ifMade (oversamplingFactor (sampleRate, pendingOversampling));
    if (design == nullptr)
        return false;
    oversamplingChoice = pendingOversampling;
    core.oversampler = design;
    designForOversampledRate();
    // Copies the half-open range from gainNetwork up to, but not including, cabinetMix. Targets
    // that depend on the oversampled rate must keep their indices inside it, or they would glide
    // from coefficients of the old rate. The cabinet mix keeps its own glide.
    std::copy (core.targetValues + gainNetwork, core.targetValues + cabinetMix, core.smoothedValues + gainNetwork);
    core.steadyRows = 0;
    for (auto& b : core.buffers)
        for (auto& phase : b.down)
            std::fill (phase, phase + Core::downHistory, 0.0);
    return true;
}

template <typename Sample>
void VandrelRX12Dsp::process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    switchAtOnce = false;
    // Without outputs there is nothing to fade. If the design is missing, the call changes nothing
    // and the next block tries again.
    if (pendingOversampling != oversamplingChoice && ! core.hasOutput)
        switchOversampling();

    const Sample* in[maxChannels] {};
    Sample* out[maxChannels] {};
    const int channels = activeChannels();
    // The body runs at least once, so an empty block still reaches the kernel with n = 0. Example
    // with a fade of 480 and a block of 512: the first pass runs 480 samples to the end of the
    // fade out, the factor changes, and the second pass runs the remaining 32 samples.
    for (int done = 0;;)
    {
        // A request that arrives during a fade waits until the fade in is over, because a new fade
        // starts only from direction 0.
        if (pendingOversampling != oversamplingChoice && core.fadeDirection == 0 && pendingDesignIsMade())
        {
            core.fadeDirection = -1;
            core.fadePosition = core.fadeLength;
        }
        // A fade out ends exactly at a block's end, where the factor changes.
        const int n = core.fadeDirection < 0 ? std::min (numSamples - done, core.fadePosition) : numSamples - done;
        for (int ch = 0; ch < channels; ++ch)
        {
            in[ch] = inputs[ch] + done;
            out[ch] = outputs[ch] + done;
        }
        if constexpr (std::is_same_v<Sample, float>)
            kernel->processFloat (core, n, in, out);
        else
            kernel->processDouble (core, n, in, out);
        done += n;

        if (core.fadeDirection < 0 && core.fadePosition == 0)
        {
            // The result is not needed: if the pending choice was changed during the fade to one
            // without a design, the fade in still follows and brings back the old setting.
            switchOversampling();
            core.fadeDirection = 1;
            core.fadePosition = -core.fadeLength; // as long again in silence
        }
        else if (core.fadeDirection > 0 && core.fadePosition == core.fadeLength)
            core.fadeDirection = 0;
        if (done >= numSamples)
            break;
    }
}

void VandrelRX12Dsp::seedChannel (int ch) noexcept
{
    // Two channels share a pair, one per vector lane: channel 3 is lane 1 of pair 1. In the wide
    // states, lo belongs to the A half of the push-pull pair and hi to the B half.
    Core::PairState& p = core.pairs[ch / 2];
    const unsigned i = (unsigned) ch % 2; // lane
    p.preampInput[0][i] = 0.0;
    p.preampInput[1][i] = 0.0;
    // Both plate tables share one input range, so the cathodes' position
    // units hold across the Output switch.
    p.cathode1[i] = RX12::cathodeToPosition (*core.plateTables[0], seedCathode1);
    p.cathode2[i] = RX12::cathodeToPosition (*core.plateTables[0], seedCathode2);
    p.gainNetwork[0][i] = seedGainNetwork[0];
    p.gainNetwork[1][i] = seedGainNetwork[1];
    p.coupling[0][i] = seedCoupling[0];
    p.coupling[1][i] = seedCoupling[1];
    p.splitterCoupling[i] = seedSplitterCoupling;
    p.volumeCoupling.lo[i] = seedVolumeCouplingA;
    p.volumeCoupling.hi[i] = seedVolumeCouplingB;
    p.commonBranch[i] = 0.0;
    p.sideBranch.lo[i] = seedSideBranchA;
    p.sideBranch.hi[i] = seedSideBranchB;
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
        // Tone and Volume shape the same sections, so a change of one is designed together with
        // the stored value of the other.
        case 1: setToneVolume (value, volume); break;
        case 2: setToneVolume (tone, value); break;
        case 3:
            powerOn = value > 0.5f;
            core.targetValues[powerMix] = value > 0.5f ? 1.0 : 0.0;
            break;
        case 4: core.outputHigh = value > 0.5f; break;
        case 5:
            cabinetOn = value > 0.5f;
            core.targetValues[cabinetMix] = cabinetOn ? 1.0 : 0.0;
            break;
        default: break;
    }
}

void VandrelRX12Dsp::setGain (float value)
{
    gain = value;
    const auto t = RX12::designGainNetwork (value, oversampledRate);
    // This order is a contract with setGainNetworkRow, which reads g, R, mHP, mBP and mLP from
    // positions 0 to 4.
    double* dest = core.targetValues + gainNetwork;
    dest[0] = t.g;
    dest[1] = t.R;
    dest[2] = t.mHP;
    dest[3] = t.mBP;
    dest[4] = t.mLP;
    copySection (core.targetValues + gainCoupling, t.coupling);
}

void VandrelRX12Dsp::setToneVolume (double newTone, double newVolume)
{
    tone = newTone;
    volume = newVolume;
    const auto t = RX12::designToneVolume (newTone, newVolume, oversampledRate);
    copySection (core.targetValues + volumeCoupling, t.volumeCoupling);
    copySection (core.targetValues + commonBranch, t.commonBranch);
    copySection (core.targetValues + sideBranch, t.sideBranch);
}

double VandrelRX12Dsp::getMeterValue (int index)
{
    // Relaxed loads are enough, since the two values are read independently and guard no other
    // data.
    return index == 0 && powerOn.load (std::memory_order_relaxed) ? core.meterValue.load (std::memory_order_relaxed) : 0.0;
}

int VandrelRX12Dsp::activeChannels() const noexcept
{
    // The smallest count wins: one input with two outputs gives one active channel. Negative
    // counts become 0.
    return std::max (0, std::min ({ numInputChannels, numOutputChannels, maxChannels }));
}

template <typename Sample>
void VandrelRX12Dsp::processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
{
    const int numChannels = activeChannels();
    for (int n = 0; n < numSamples; ++n)
        for (int ch = 0; ch < numChannels; ++ch)
            outputs[ch][n] = (Sample) core.dryDelay->delay (ch, (double) inputs[ch][n]);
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
