#include "CircularBuffer.h"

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
