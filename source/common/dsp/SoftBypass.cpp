/*
 * Crossfades each processed block with the same input held back in one ring buffer per channel.
 * All channels start a block from the same write index and fade position, and both are stored only
 * after the last channel, which keeps the channels in step. prepare() has to run first, because it
 * sizes the buffers that process() indexes without a check.
 */
#include "SoftBypass.h"

#include <algorithm>

namespace Zanth::DSP
{
void SoftBypass::prepare (int numChannels, int latency, int newFadeLength, int maxBlock)
{
    channels = std::max (0, numChannels);
    delay = std::max (0, latency);
    fadeLength = std::max (1, newFadeLength);
    lines.assign ((size_t) channels, std::vector<float> ((size_t) std::max (1, delay), 0.0f));
    delayed.assign ((size_t) std::max (1, maxBlock), 0.0f);
    reset();
}

void SoftBypass::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    settled = false;
}

void SoftBypass::process (const float* const* dry, float* const* processed, int n, bool enabled) noexcept
{
    if (! settled)
    {
        position = enabled ? fadeLength : 0;
        settled = true;
    }
    const int startPosition = position;
    int endPosition = startPosition;
    for (int ch = 0; ch < channels; ++ch)
    {
        // The dry signal, delayed by the latency.
        float* const line = lines[(size_t) ch].data();
        int index = writeIndex;
        for (int i = 0; i < n; ++i)
        {
            const float x = dry[ch][i];
            if (delay == 0)
                delayed[(size_t) i] = x;
            else
            {
                // Read before write: the slot still holds the sample from `delay` samples ago.
                // With delay 3, sample 3 reads back sample 0.
                delayed[(size_t) i] = line[index];
                line[index] = x;
                if (++index == delay)
                    index = 0;
            }
        }

        float* const out = processed[ch];
        int p = startPosition;
        for (int i = 0; i < n; ++i)
        {
            // The step comes before the mix: fading in with fadeLength 4 gives shares 0.25, 0.5,
            // 0.75, then the untouched processed signal.
            if (enabled && p < fadeLength)
                ++p;
            else if (! enabled && p > 0)
                --p;
            if (p == fadeLength)
                continue; // the processed signal as it is
            if (p == 0)
                out[i] = delayed[(size_t) i];
            else if (p < fadeLength)
            {
                const float share = (float) p / (float) fadeLength;
                out[i] = share * out[i] + (1.0f - share) * delayed[(size_t) i];
            }
        }
        endPosition = p;
    }
    if (delay > 0)
        writeIndex = (writeIndex + n) % delay;
    // Without channels no loop counted the fade, so it advances here by the block length.
    position = channels > 0 ? endPosition : (enabled ? std::min (fadeLength, position + n) : std::max (0, position - n));
}
} // namespace Zanth::DSP
