#pragma once

#include "NoiseGate.h"
#include "Recorder.h"
#include "TunerService.h"

#include <memory>

namespace Zanth::Practice
{
// What the Standalone adds around the amplifier for practising: the tuner
// listens to the guitar as it reaches the amplifier, the recorder keeps that
// dry signal and the amplifier's output, and the noise gate sits between the
// dry signal and the amplifier. The plug-in formats never make one.
class PracticeChain
{
public:
    // Not on the audio thread (the host's prepare call): allocates.
    void prepare (double sampleRate, int maxBlockSize);

    // Audio thread, in place, before and after the amplifier; allocate
    // nothing, take no lock and never wait.
    template <typename Sample>
    void beforeAmplifier (Sample* const* channels, int numChannels, int numSamples) noexcept;
    template <typename Sample>
    void afterAmplifier (const Sample* const* channels, int numChannels, int numSamples) noexcept;

    NoiseGate gate;
    TunerService tuner;
    Recorder recorder;

private:
    // The block's dry signal (before the gate), for the recorder.
    std::unique_ptr<float[]> dry;
    int dryCapacity = 0;
    static constexpr int notRecording = -2, tooLarge = -1;
    int dryFrames = notRecording; // of the current block
};
} // namespace Zanth::Practice
