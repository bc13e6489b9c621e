#pragma once

#include "../common/processor/BaseDsp.h"
#include "EngineCore.h"

#include <atomic>

namespace Zanth
{
// The amplifier engine: double precision throughout, 32 samples of latency at
// every sample rate (the up/down-sampling delay, matched by the dry path that
// the Power switch crossfades with).
//
// Per host sample: control smoothing (50 ms one-pole) -> input gain ->
// upsampling (by 4/2/1, or more for High and Ultra) -> preamp, phase splitter with tone/volume network and
// power stage at the oversampled rate -> decimation -> output transformer,
// output high-pass and scaling -> cabinet filter -> Cabinet and Power
// crossfades -> peak meter.
//
// Processing allocates nothing and takes no lock; all storage is sized by
// prepareToPlay. At most 8 channels are processed. The audio path itself is
// an EngineKernel (see EngineKernelBody.h): the widest build this CPU supports,
// chosen at construction. Every kernel gives the same output bit for bit.
class VandrelRX12Dsp : public BaseDsp
{
public:
    using Core = RX12::EngineCore;
    static constexpr int maxChannels = Core::maxChannels;
    static constexpr int numSmoothed = Core::numSmoothed;
    static constexpr double inputGain = Core::inputGain;

    // Smoothed value indices.
    enum Smoothed
    {
        powerMix = Core::powerMix,
        gainNetwork = Core::gainNetwork,       // g, R, mHP, mBP, mLP
        gainCoupling = Core::gainCoupling,     // second-order section
        volumeCoupling = Core::volumeCoupling, // first-order section (b2 = a2 = 0)
        commonBranch = Core::commonBranch,
        sideBranch = Core::sideBranch,
        cabinetMix = Core::cabinetMix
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
    // 0 Standard (factor 4, 2 or 1 by rate), 1 High (four times that), 2 Ultra
    // (eight times). Takes effect at once right after prepareToPlay; later
    // the amplifier's signal fades out over 10 ms, the factor changes, the
    // circuit settles for 10 ms in silence and the signal fades back in over
    // 10 ms, so that the change of rate makes no click. A choice whose design
    // prepareOversampling has not made yet waits until it has. Allocates
    // nothing and never waits.
    void setOversampling (int choice) noexcept override;
    void restartWithOversampling (int choice) noexcept override;
    void prepareOversampling (double sampleRate, int choice) override;
    int getOversampling() const noexcept { return oversamplingChoice; }
    static int oversamplingFactor (double sampleRate, int choice) noexcept;

    void setGain (float value);
    void setToneVolume (double newTone, double newVolume);

    // The kernel in use; tests and benchmarks may choose any supported one.
    const RX12::EngineKernel& getKernel() const noexcept { return *kernel; }
    void setKernel (const RX12::EngineKernel& k) noexcept { kernel = &k; }

    // Read-only views for tests and tools.
    int getOversamplingFactor() const noexcept { return core.oversampler->factor; }
    const DSP::Oversampler& getOversampler() const noexcept { return *core.oversampler; }
    const double* getTargetValues() const noexcept { return core.targetValues; }
    const double* getSmoothedValues() const noexcept { return core.smoothedValues; }
    const DSP::FilterSection* getCabinetSections() const noexcept { return core.cabinetSections; }
    bool isOutputHigh() const noexcept { return core.outputHigh; }
    double getCathodeVoltage1 (int ch) const noexcept { return RX12::cathodeFromPosition (*core.plateTables[0], core.pairs[ch / 2].cathode1[ch % 2]); }
    double getFirstPlateRest (int ch) const noexcept { return core.pairs[ch / 2].gainNetwork[1][ch % 2]; }
    double getTransformerFlux (int ch) const noexcept { return core.pairs[ch / 2].flux[ch % 2]; }
    const DSP::CircularBuffer* getDryDelay() const noexcept { return core.dryDelay; }

private:
    template <typename Sample>
    void processBypassed (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    template <typename Sample>
    void process (int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept;
    // Coefficients that follow the oversampled rate, for the current factor
    // and control values.
    void designForOversampledRate() noexcept;
    bool switchOversampling() noexcept;
    bool pendingDesignIsMade() const noexcept;
    void startFromRest() noexcept;

    void resetSwitches() noexcept;
    void seedChannel (int ch) noexcept;
    int activeChannels() const noexcept;

    Core core;
    const RX12::EngineKernel* kernel = nullptr;

    std::atomic<bool> powerOn { true };
    bool cabinetOn = true;
    double tone = 0.0;
    double volume = 0.0;
    double gain = 0.0;
    double oversampledRate = 0.0;

    int oversamplingChoice = 0;
    int pendingOversampling = 0;
    bool switchAtOnce = true; // until the first block after a prepare
};
} // namespace Zanth
