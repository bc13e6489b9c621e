#pragma once

#include "../common/dsp/CircularBuffer.h"
#include "../common/dsp/FilterSection.h"
#include "../common/dsp/Oversampler.h"
#include "../common/dsp/Simd.h"
#include "PreampStage.h"
#include "ValveTables.h"

#include <atomic>

namespace Zanth::RX12
{
// Everything the audio path reads and writes, laid out the same for every
// instruction set: the engine kernels, one per instruction set and chosen at
// run time, work on it. VandrelRX12Dsp designs the coefficients and owns it.
struct EngineCore
{
    static constexpr int maxChannels = 8;
    static constexpr int numSmoothed = 27;
    static constexpr int chunkSize = 256; // host samples per pass through the stages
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

    // Controls: the targets change at block starts, the smoothed values glide
    // to them (one-pole, per host sample).
    double smoothingCoeff = 0.0;
    // (27 values, stored in 32 so that they fill whole vectors; the rest stay 0.)
    static constexpr int smoothedStorage = 32;
    alignas (64) double smoothedValues[smoothedStorage] {};
    alignas (64) double targetValues[smoothedStorage] {};
    bool outputHigh = false;

    int numChannels = 0; // channels processed, 0 to 8
    bool hasOutput = false;

    // Fixed by the sample rate and the oversampling choice.
    const DSP::Oversampler* oversampler = nullptr;
    DSP::FilterSection preampInputSection {};
    double cathodeCoeff = 0.0;
    double cathodeRatio = 0.0;
    DSP::FilterSection splitterCoupling {};
    DSP::FilterSection outputHighPass {};
    double invSampleRate = 0.0;
    double fluxGain = 0.0;
    double fluxLeak = 0.0;
    double outputScale = 0.0;
    DSP::FilterSection cabinetSections[6] {};
    double meterRelease = 0.0;

    const InterpolationTable* gridTable = nullptr;
    const InterpolationTable* plateTables[2] {};    // Cold, Hot
    const InterpolationTable* splitterTables[2] {}; // Cold, Hot
    const InterpolationTable* pentodeTables[2] {};  // Cold, Hot

    DSP::CircularBuffer* dryDelay = nullptr; // 32 samples per channel
    std::atomic<double> meterValue { 0.0 };

    // Circuit state of two channels, one per lane (the splitter's states hold
    // the A half of the push-pull pair in `lo`, the B half in `hi`).
    struct alignas (32) PairState
    {
        DSP::Vec2 preampInput[2];
        DSP::Vec2 cathode1, cathode2; // in the plate tables' position units
        DSP::Vec2 gainNetwork[2];
        DSP::Vec2 coupling[2];
        DSP::Vec2 splitterCoupling;
        DSP::Vec2x2 volumeCoupling;
        DSP::Vec2 commonBranch;
        DSP::Vec2x2 sideBranch;
        DSP::Vec2 flux, outputHighPass;
        DSP::Vec2 cabinet[6][2];
    };
    PairState pairs[maxChannels / 2] {};

    // Per-channel work buffers of one chunk; the padding takes the lanes past
    // the end of a chunk that is not a multiple of the vector width.
    static constexpr int pad = 8;
    static constexpr int upHistory = 32;
    static constexpr int downHistory = DSP::Oversampler::blockHistory;
    struct alignas (64) ChannelBuffers
    {
        double input[upHistory + chunkSize + pad]; // 32 earlier inputs, then the chunk's
        double raw[chunkSize];    // the chunk's input as it came
        double dry[chunkSize];
        double up[DSP::Oversampler::maxFactor][chunkSize + pad];
        double down[DSP::Oversampler::maxFactor][downHistory + chunkSize + pad];
        double decimated[chunkSize + pad]; // then the chunk's output
    };
    ChannelBuffers buffers[maxChannels] {};
    alignas (64) double chunkSmoothed[chunkSize][smoothedStorage] {}; // smoothed values of each host sample
    GainNetworkRow chunkGain[chunkSize] {};          // and the gain network's, ready to use
    // On 64-bit ARM, for a lone channel: the input network's and the coupling
    // section's coefficients side by side (b0, b1, a1, b2, a2), per host sample.
    DSP::Vec2 chunkInputCoupling[chunkSize][5] {};
    int steadyRows = 0; // leading rows that hold the current values while they rest at their targets

    // A fade of the amplifier's output (before the Power crossfade) around a
    // change of oversampling factor: `fadeDirection` -1 fades out, +1 fades in,
    // 0 none; the gain after a host sample is a raised cosine of
    // fadePosition / fadeLength (fadePi = pi / fadeLength), 0 while the
    // position is below 0: a fade in starts fadeLength samples below, so that
    // the circuit settles at its new rate in silence. chunkFade holds the
    // chunk's gains.
    int fadeDirection = 0;
    int fadePosition = 0;
    int fadeLength = 1;
    double fadePi = 0.0;
    double chunkFade[chunkSize] {};

    // On 64-bit ARM, for a lone channel, like chunkInputCoupling: the
    // splitter's coupling section's and the common branch's coefficients side
    // by side (b0, b1, a1), per host sample.
    DSP::Vec2 chunkSplitterCommon[chunkSize][3] {};
};

// One build of the audio path for one instruction set. Both functions process
// a block in place or out of place, like VandrelRX12Dsp::processFloat/Double.
struct EngineKernel
{
    const char* name;
    void (*processFloat) (EngineCore&, int, const float* const*, float* const*) noexcept;
    void (*processDouble) (EngineCore&, int, const double* const*, double* const*) noexcept;
};

// The kernels of this build that this CPU can run, widest first (on 64-bit
// ARM the NEON one); the portable one (any x86-64, or any other CPU) is always
// there, last. Returns how many
// were written to `out` (at most 3).
int supportedEngineKernels (const EngineKernel** out) noexcept;

namespace kernels
{
    extern const EngineKernel portable;
#if defined(__x86_64__)
    extern const EngineKernel avx2;
    extern const EngineKernel avx512;
#elif defined(__aarch64__)
    extern const EngineKernel neon;
#endif
} // namespace kernels
} // namespace Zanth::RX12
