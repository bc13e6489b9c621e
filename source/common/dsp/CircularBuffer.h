#pragma once

namespace Zanth::DSP
{
// Multi-channel ring of doubles. Every sample is stored twice, at p and p + L,
// so that the L most recent samples can always be read as one contiguous run
// without wrap-around tests: after a write they lie at data[ch][p + 1 .. p + L],
// oldest first; before a write, data[ch][p + L] holds the sample written L
// writes earlier.
//
// Re-sizing goes through realloc(), which hands back a new ring that owns the
// one it replaced (`previous`) until the next re-size or its own destruction.
// Nothing here allocates except realloc().
class CircularBuffer
{
public:
    CircularBuffer() = default;
    ~CircularBuffer();

    CircularBuffer (const CircularBuffer&) = delete;
    CircularBuffer& operator= (const CircularBuffer&) = delete;

    // Frees this ring's own predecessor, then returns a new zeroed ring of the
    // given size whose predecessor is this ring. The caller replaces its
    // pointer with the result. Throws std::bad_alloc on allocation failure.
    CircularBuffer* realloc (int newNumChannels, int newLength);

    // All samples 0 and all write positions 0.
    void clear() noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getLength() const noexcept { return length; }
    const CircularBuffer* getPrevious() const noexcept { return previous; }

    double* channel (int ch) noexcept { return data[ch]; }
    int& position (int ch) noexcept { return writePos[ch]; }

    // Full write: two stores, advance, wrap.
    void write (int ch, double x) noexcept
    {
        int& p = writePos[ch];
        data[ch][p] = x;
        data[ch][p + length] = x;
        if (++p == length)
            p = 0;
    }

    // Delay line use: returns the sample written L writes ago, then writes x.
    double delay (int ch, double x) noexcept
    {
        const double out = data[ch][writePos[ch] + length];
        write (ch, x);
        return out;
    }

    // `num` delay-line steps at once: out[n] is the sample written L writes
    // before in[n]. Leaves the ring exactly as `num` calls of delay() would.
    void delayBlock (int ch, const double* in, double* out, int num) noexcept;

private:
    int numChannels = 0;
    int length = 0;
    double** data = nullptr;
    int* writePos = nullptr;
    CircularBuffer* previous = nullptr;
};
} // namespace Zanth::DSP
