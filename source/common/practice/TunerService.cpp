/*
 * Runs pitch analysis on a worker thread, away from the audio thread. Samples pass through the
 * ring to run(), which feeds the tracker and stores its results in atomics for reading(). The ring
 * and tracker are reset or resized while the worker is joined.
 */
#include "TunerService.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Zanth::Practice
{
TunerService::~TunerService()
{
    stopThread();
}

void TunerService::prepare (double sampleRate)
{
    // The worker reads the ring and tracker, so it must be joined before either is prepared again.
    stopThread();
    rate = sampleRate;
    fifo.resize ((std::size_t) sampleRate); // a second of guitar
    tracker.prepare (sampleRate);
    tracker.setReference (reference.load());
    if (wanted)
        startThread();
}

void TunerService::setActive (bool shouldListen)
{
    wanted = shouldListen;
    // Before the first prepare() the rate is 0: the wish is just remembered, and prepare() starts
    // the thread.
    if (wanted && ! thread.joinable() && rate > 0.0)
        startThread();
    else if (! wanted)
        stopThread();
}

void TunerService::setReference (double a4Hz)
{
    // As the tracker takes it: 430 to 450 Hz, 440 for nonsense.
    reference.store (std::isfinite (a4Hz) ? std::clamp (a4Hz, 430.0, 450.0) : 440.0);
}

void TunerService::startThread()
{
    quit.store (false);
    fifo.discard();
    tracker.reset();
    listening.store (true);
    thread = std::thread ([this] { run(); });
}

void TunerService::stopThread()
{
    listening.store (false);
    if (thread.joinable())
    {
        quit.store (true);
        thread.join();
    }
    // Cleared after the join, since the worker's last pass may still set it.
    valid.store (false);
}

void TunerService::run()
{
    float block[1024];
    double applied = tracker.getReference();
    while (! quit.load())
    {
        // Applied here so that the running tracker is touched by one thread.
        if (reference.load() != applied)
        {
            applied = reference.load();
            tracker.setReference (applied);
        }
        for (std::size_t got; (got = fifo.read (block, 1024)) > 0;)
            tracker.push (block, (int) got);
        const TunerReading r = tracker.reading();
        note.store (r.note);
        cents.store (r.cents);
        frequency.store (r.frequency);
        valid.store (r.valid);
        std::this_thread::sleep_for (std::chrono::milliseconds (15));
    }
}

TunerReading TunerService::reading() const noexcept
{
    TunerReading r;
    r.valid = valid.load();
    r.note = note.load();
    r.cents = cents.load();
    r.frequency = frequency.load();
    return r;
}
} // namespace Zanth::Practice
