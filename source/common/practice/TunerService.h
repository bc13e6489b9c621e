#pragma once

#include "PitchTracker.h"
#include "SampleFifo.h"

#include <atomic>
#include <thread>

namespace Zanth::Practice
{
// The tuner behind the Standalone's bar: the audio thread hands the guitar's
// samples over through a lock-free ring, and a thread of the tuner's own
// analyses them and publishes the reading. It listens only while active (a
// window shows it), so a closed window costs the audio thread nothing.
class TunerService
{
public:
    TunerService() = default;
    ~TunerService();

    // Not on the audio thread (the host's prepare call).
    void prepare (double sampleRate);
    void setActive (bool shouldListen);
    void setReference (double a4Hz);
    double getReference() const noexcept { return reference.load(); }

    // Audio thread: never waits, locks or allocates.
    template <typename Sample>
    void push (const Sample* samples, int numSamples) noexcept
    {
        if (! listening.load (std::memory_order_relaxed))
            return;
        float chunk[256];
        for (int start = 0; start < numSamples; start += 256)
        {
            const int count = numSamples - start < 256 ? numSamples - start : 256;
            for (int n = 0; n < count; ++n)
                chunk[n] = (float) samples[start + n];
            if (! fifo.write (chunk, (std::size_t) count))
                return; // the tuner is behind: it catches up with newer samples
        }
    }

    // Any thread: the latest reading (invalid while inactive).
    TunerReading reading() const noexcept;

private:
    void run();
    void startThread();
    void stopThread();

    SampleFifo fifo;
    PitchTracker tracker;
    std::thread thread;
    std::atomic<bool> listening { false }, quit { false };
    std::atomic<double> reference { 440.0 };
    bool wanted = false;
    double rate = 0.0;

    std::atomic<bool> valid { false };
    std::atomic<int> note { 0 };
    std::atomic<double> cents { 0.0 }, frequency { 0.0 };
};
} // namespace Zanth::Practice
