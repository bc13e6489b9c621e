#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace Zanth::Practice
{
// A single-producer, single-consumer ring of floats that never waits: the
// audio thread writes, one other thread reads. Only resize() allocates, and
// it must run while neither side uses the ring.
class SampleFifo
{
public:
    SampleFifo() = default;
    explicit SampleFifo (std::size_t capacity) { resize (capacity); }

    void resize (std::size_t capacity)
    {
        data = std::make_unique<float[]> (capacity + 1);
        size = capacity + 1;
        writePos.store (0);
        readPos.store (0);
    }

    std::size_t capacity() const noexcept { return size == 0 ? 0 : size - 1; }

    // Producer: writes all `count` values, or none when they do not fit.
    bool write (const float* values, std::size_t count) noexcept
    {
        const std::size_t w = writePos.load (std::memory_order_relaxed);
        const std::size_t r = readPos.load (std::memory_order_acquire);
        const std::size_t used = w >= r ? w - r : w + size - r;
        if (size == 0 || count > size - 1 - used)
            return false;
        const std::size_t first = std::min (count, size - w);
        std::copy (values, values + first, data.get() + w);
        std::copy (values + first, values + count, data.get());
        writePos.store ((w + count) % size, std::memory_order_release);
        return true;
    }

    // Consumer: how many values can be read now.
    std::size_t available() const noexcept
    {
        const std::size_t w = writePos.load (std::memory_order_acquire);
        const std::size_t r = readPos.load (std::memory_order_relaxed);
        return w >= r ? w - r : w + size - r;
    }

    // Consumer: reads up to `maxCount` values; returns how many.
    std::size_t read (float* out, std::size_t maxCount) noexcept
    {
        const std::size_t count = std::min (maxCount, available());
        const std::size_t r = readPos.load (std::memory_order_relaxed);
        const std::size_t first = std::min (count, size - r);
        std::copy (data.get() + r, data.get() + r + first, out);
        std::copy (data.get(), data.get() + (count - first), out + first);
        readPos.store ((r + count) % size, std::memory_order_release);
        return count;
    }

    // Consumer: drops everything written so far.
    void discard() noexcept { readPos.store (writePos.load (std::memory_order_acquire), std::memory_order_release); }

private:
    std::unique_ptr<float[]> data;
    std::size_t size = 0;
    std::atomic<std::size_t> writePos { 0 }, readPos { 0 };
};
} // namespace Zanth::Practice
