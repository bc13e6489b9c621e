#pragma once

#include "../common/dsp/CircularBuffer.h"
#include "../common/dsp/FilterSection.h"
#include "../common/dsp/Oversampler.h"
#include "../common/dsp/Simd.h"
#include "../common/processor/BaseDsp.h"

#include "ValveTables.h"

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
//
// The host block is worked through in chunks of up to `chunkSize` samples,
// stage by stage: input and dry path, upsampling, the oversampled circuit,
// decimation, then the host-rate output stages. The convolutions compute four
// consecutive outputs side by side; the circuit runs channels in pairs, one
// per vector lane (an odd last channel is paired with a silent one). Every
// value goes through the same operations in the same order as in a plain
// per-sample, per-channel loop, so the output is the same bit for bit.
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
    double getCathodeVoltage1 (int ch) const noexcept { return pairs[ch / 2].cathode1[ch % 2]; }
    double getFirstPlateRest (int ch) const noexcept { return pairs[ch / 2].gainNetwork[1][ch % 2]; }
    double getTransformerFlux (int ch) const noexcept { return pairs[ch / 2].flux[ch % 2]; }
    const DSP::CircularBuffer* getDryDelay() const noexcept { return dryDelay; }

    static constexpr int chunkSize = 64;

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
    DSP::FilterSection outputHighPass {};

    DSP::Oversampler oversampler; // factor and both kernels
    DSP::CircularBuffer* dryDelay = nullptr;

    DSP::FilterSection preampInputSection {};
    double cathodeCoeff = 0.0;
    double cathodeRatio = 0.0;
    DSP::FilterSection splitterCoupling {};
    DSP::FilterSection cabinetSections[6] {};

    // Circuit state of two channels, one per lane.
    struct alignas (32) PairState
    {
        DSP::Vec2 preampInput[2];
        DSP::Vec2 cathode1, cathode2;
        DSP::Vec2 gainNetwork[2];
        DSP::Vec2 coupling[2];
        DSP::Vec2 splitterCoupling;
        DSP::Wide<DSP::Vec2> volumeCoupling; // A, B
        DSP::Vec2 commonBranch;
        DSP::Wide<DSP::Vec2> sideBranch;     // A, B
        DSP::Vec2 flux, outputHighPass;
        DSP::Vec2 cabinet[6][2];
    };
    PairState pairs[maxChannels / 2] {};

    // Per-channel work buffers of one chunk; the padding takes the lanes past
    // the end of a chunk that is not a multiple of 4.
    static constexpr int pad = 4;
    static constexpr int upHistory = 32;
    static constexpr int downHistory = DSP::Oversampler::blockHistory;
    struct alignas (32) ChannelBuffers
    {
        double input[upHistory + chunkSize + pad];    // 32 earlier inputs, then the chunk's
        double dry[chunkSize];
        double up[DSP::Oversampler::maxFactor][chunkSize + pad];
        double down[DSP::Oversampler::maxFactor][downHistory + chunkSize + pad];
        double decimated[chunkSize + pad];
    };
    ChannelBuffers buffers[maxChannels] {};
    double chunkSmoothed[chunkSize][numSmoothed] {}; // smoothed values of each host sample

    const RX12::InterpolationTable* gridTable = nullptr;
    const RX12::InterpolationTable* plateTables[2] {};    // Cold, Hot
    const RX12::InterpolationTable* splitterTables[2] {}; // Cold, Hot
    const RX12::InterpolationTable* pentodeTables[2] {};  // Cold, Hot

    void runCircuit (int numSamples, int numPairs) noexcept;
    void runOutput (int numSamples, int numPairs) noexcept;

    std::atomic<double> meterValue { 0.0 };
    double meterRelease = 0.0;
};
} // namespace Zanth
