#include "CircularBuffer.h"

#include <algorithm>
#include <cstddef>

namespace Zanth::DSP
{
CircularBuffer::~CircularBuffer()
{
    for (int ch = 0; ch < numChannels; ++ch)
        delete[] data[ch];
    delete[] data;
    delete[] writePos;
    delete previous;
}

CircularBuffer* CircularBuffer::realloc (int newNumChannels, int newLength)
{
    delete previous;
    previous = nullptr;

    auto* ring = new CircularBuffer();
    try
    {
        ring->data = new double*[(std::size_t) newNumChannels]();
        ring->writePos = new int[(std::size_t) newNumChannels]();
        for (int ch = 0; ch < newNumChannels; ++ch)
        {
            ring->data[ch] = new double[2 * (std::size_t) newLength]();
            ring->numChannels = ch + 1;
        }
    }
    catch (...)
    {
        delete ring;
        throw;
    }
    ring->numChannels = newNumChannels;
    ring->length = newLength;
    ring->previous = this;
    return ring;
}

void CircularBuffer::delayBlock (int ch, const double* in, double* out, int num) noexcept
{
    if (num <= 0)
        return;
    double* d = data[ch];
    int& p = writePos[ch];
    // The next L outputs are the ring's contents from p on, oldest first (one
    // contiguous run thanks to the doubled storage); later ones are this block's inputs.
    const int fromRing = std::min (num, length);
    for (int n = 0; n < fromRing; ++n)
        out[n] = d[p + n];
    for (int n = length; n < num; ++n)
        out[n] = in[n - length];
    // Only the last L inputs remain in the ring.
    for (int n = std::max (0, num - length); n < num; ++n)
    {
        const int position = (p + n) % length;
        d[position] = in[n];
        d[position + length] = in[n];
    }
    p = (p + num) % length;
}

void CircularBuffer::clear() noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int i = 0; i < 2 * length; ++i)
            data[ch][i] = 0.0;
        writePos[ch] = 0;
    }
}
} // namespace Zanth::DSP
