#pragma once

#include <vector>

namespace Zanth::DSP
{
// A click-free bypass around a processor with a fixed latency: the dry signal
// is delayed to line up with the processed one, and a change of the switch
// crosses between the two over `fadeLength` samples with linear gains, in
// either direction; a change during a fade turns it around from where it is.
// Fully enabled the processed signal passes untouched, fully bypassed the
// delayed dry signal does, bit for bit.
//
// prepare() allocates; everything else allocates nothing and takes no lock.
class SoftBypass
{
public:
    void prepare (int numChannels, int latency, int fadeLength, int maxBlock);

    // Starts anew with an empty delay line; the next block takes its switch
    // position at once, without a fade.
    void reset() noexcept;

    // One block of n samples (at most maxBlock): `dry` is the block's input,
    // read before the processor overwrites it; `processed` holds the
    // processor's output for it and receives the mix.
    void process (const float* const* dry, float* const* processed, int n, bool enabled) noexcept;

private:
    int channels = 0;
    int delay = 0;
    int fadeLength = 1;
    int position = 0; // samples into the fade towards enabled: 0 bypassed, fadeLength enabled
    bool settled = false;
    int writeIndex = 0;
    std::vector<std::vector<float>> lines;
    std::vector<float> delayed;
};
} // namespace Zanth::DSP
