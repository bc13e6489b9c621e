#pragma once

#include "../common/dsp/CircularBuffer.h"
#include "../common/dsp/FilterSection.h"
#include "../common/dsp/Oversampler.h"
#include "../common/processor/BaseDsp.h"

#include <atomic>

namespace Zanth
{
// The amplifier engine: double precision throughout, 32 samples of latency at
// every sample rate (the up/down-sampling delay, matched by the dry path that
// the Power switch crossfades with).
//
// Per host sample: control smoothing (50 ms one-pole) -> input gain ->
// upsampling by 4/2/1 -> preamp, phase splitter with tone/volume network and
// power stage at the oversampled rate -> decimation -> output transformer,
// output high-pass and scaling -> cabinet filter -> Cabinet and Power
// crossfades -> peak meter.
//
// Processing allocates nothing and takes no lock; all storage is sized by
// prepareToPlay. At most 8 channels are processed.
class VandrelRX12Dsp : public BaseDsp
{
public:
    static constexpr int maxChannels = 8;
    static constexpr int numSmoothed = 27;
    static constexpr double inputGain = 8.701429844;

    // Smoothed value indices.
    enum Smoothed
    {
        powerMix = 0,
        gainNetwork = 1,     // g, R, mHP, mBP, mLP
        gainCoupling = 6,    // second-order section
        volumeCoupling = 11, // first-order section (b2 = a2 = 0)
        commonBranch = 16,
        sideBranch = 21,
        cabinetMix = 26
    };

    explicit VandrelRX12Dsp (BaseProcessor* owner);
    ~VandrelRX12Dsp() override;

    void prepareToPlay (double newSampleRate, int newBlockSize, int newNumInputChannels, int newNumOutputChannels) override;
    void releaseResources() override {}
    void parameterChanged (int index, float value) override;
    void processFloat (int numSamples, const float* const* inputs, float* const* outputs) override;
    void processDouble (int numSamples, const double* const* inputs, double* const* outputs) override;
    void processBypassedFloat (int numSamples, const float* const* inputs, float* const* outputs) override;
    void processBypassedDouble (int numSamples, const double* const* inputs, double* const* outputs) override;
    double getMeterValue (int index) override;

    void setGain (float value);
    void setToneVolume (double newTone, double newVolume);

    // Read-only views for tests and tools.
    int getOversamplingFactor() const noexcept { return oversampler.factor; }
    const DSP::Oversampler& getOversampler() const noexcept { return oversampler; }
    const double* getTargetValues() const noexcept { return targetValues; }
    const double* getSmoothedValues() const noexcept { return smoothedValues; }
    const DSP::FilterSection* getCabinetSections() const noexcept { return cabinetSections; }
    bool isOutputHigh() const noexcept { return outputHigh; }
    double getCathodeVoltage1 (int ch) const noexcept { return cathodeVoltage1[ch]; }
    double getFirstPlateRest (int ch) const noexcept { return gainNetworkState[ch][1]; }
    double getTransformerFlux (int ch) const noexcept { return transformerFlux[ch]; }
    const DSP::CircularBuffer* getDryDelay() const noexcept { return dryDelay; }

private:
    template <typename Sample>
    void process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <typename Sample>
    void processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;

    void advanceSmoothing() noexcept;
    void resetSwitches() noexcept;
    void seedChannel (int ch) noexcept;
    int activeChannels() const noexcept;

    unsigned numSmoothedValues = 0;
    double smoothingCoeff = 0.0;
    double smoothedValues[numSmoothed] {};
    double targetValues[numSmoothed] {};
    std::atomic<bool> powerOn { true };
    bool outputHigh = false;
    bool cabinetOn = true;
    double tone = 0.0;
    double volume = 0.0;
    double gain = 0.0;
    double invSampleRate = 0.0;
    double sampleRateCopy = 0.0;
    double oversampledRate = 0.0;
    double outputScale = 0.0;
    double fluxGain = 0.0;
    double fluxLeak = 0.0;
    double transformerFlux[maxChannels] {};
    DSP::FilterSection outputHighPass {};
    double outputHighPassState[maxChannels] {};

    DSP::Oversampler oversampler; // factor and both kernels
    DSP::CircularBuffer* upsamplerHistory = nullptr;
    DSP::CircularBuffer* downsamplerHistory = nullptr;
    DSP::CircularBuffer* dryDelay = nullptr;

    DSP::FilterSection preampInputSection {};
    double preampInputState[maxChannels][2] {};
    double cathodeCoeff = 0.0;
    double cathodeRatio = 0.0;
    double cathodeVoltage1[maxChannels] {};
    double cathodeVoltage2[maxChannels] {};
    double gainNetworkState[maxChannels][2] {};
    double couplingState[maxChannels][2] {};

    DSP::FilterSection splitterCoupling {};
    double splitterCouplingState[maxChannels] {};
    double volumeCouplingStateA[maxChannels] {};
    double volumeCouplingStateB[maxChannels] {};
    double commonBranchState[maxChannels] {};
    double sideBranchStateA[maxChannels] {};
    double sideBranchStateB[maxChannels] {};

    DSP::FilterSection cabinetSections[6] {};
    double cabinetStates[6][maxChannels][2] {};

    std::atomic<double> meterValue { 0.0 };
    double meterRelease = 0.0;
};
} // namespace Zanth
