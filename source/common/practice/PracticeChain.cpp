/*
 * Wraps the amplifier on the audio thread: the tuner and a saved float copy see the guitar before
 * the gate changes it in place, and the recorder gets that copy together with the amplifier's
 * output. beforeAmplifier() and afterAmplifier() must run in that order for each block, because
 * dryFrames carries the outcome of the first call to the second. It holds the block's length, or a
 * negative marker when nothing was copied.
 */
#include "PracticeChain.h"

#include <algorithm>

namespace Zanth::Practice
{
void PracticeChain::prepare (double sampleRate, int maxBlockSize)
{
    gate.prepare (sampleRate);
    tuner.prepare (sampleRate);
    // Four channels: two dry and two from the amplifier.
    recorder.prepare (sampleRate, 4);
    dryCapacity = std::max (maxBlockSize, 1);
    dry = std::make_unique<float[]> (2 * (std::size_t) dryCapacity);
}

template <typename Sample>
void PracticeChain::beforeAmplifier (Sample* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return;
    tuner.push (channels[0], numSamples);
    dryFrames = notRecording;
    if (recorder.isRecording())
    {
        if (numSamples <= dryCapacity)
        {
            // A mono block fills both halves of the buffer, since the channel index is capped at
            // the last one present.
            for (int ch = 0; ch < 2; ++ch)
                std::transform (channels[std::min (ch, numChannels - 1)], channels[std::min (ch, numChannels - 1)] + numSamples,
                                dry.get() + ch * dryCapacity, [] (Sample x) { return (float) x; });
            dryFrames = numSamples;
        }
        else
            dryFrames = tooLarge;
    }
    gate.process (channels, numChannels, numSamples);
}

template <typename Sample>
void PracticeChain::afterAmplifier (const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    // A recording that began between the two calls has no dry copy of this block, so it starts
    // with the next one.
    if (dryFrames == notRecording || ! recorder.isRecording() || numChannels <= 0 || numSamples <= 0)
        return;
    if (dryFrames != numSamples)
    {
        recorder.dropped (numSamples); // a block larger than prepared for
        return;
    }
    const float* dryChannels[2] = { dry.get(), dry.get() + dryCapacity };
    const Sample* amp[2] = { channels[0], channels[std::min (1, numChannels - 1)] };
    recorder.push (dryChannels, amp, numSamples);
}

template void PracticeChain::beforeAmplifier<float> (float* const*, int, int) noexcept;
template void PracticeChain::beforeAmplifier<double> (double* const*, int, int) noexcept;
template void PracticeChain::afterAmplifier<float> (const float* const*, int, int) noexcept;
template void PracticeChain::afterAmplifier<double> (const double* const*, int, int) noexcept;
} // namespace Zanth::Practice
