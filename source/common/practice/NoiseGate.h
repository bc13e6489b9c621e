#pragma once

#include <atomic>

namespace Zanth::Practice
{
// A noise gate for the guitar before the amplifier: it lets a note through
// whole and silences the hum and hiss between phrases, which a high-gain
// setting would otherwise raise to a roar.
//
// It opens as soon as the input's peak reaches the threshold, fully within
// `attackMs` (a smooth S-shaped ramp, so that the opening adds no click and
// cuts no more of a note's start than that); it closes only after the peak
// has stayed `hysteresisDb` below the threshold for `holdMs`, and then fades
// out over `releaseMs`. The hysteresis and the hold keep a decaying note from
// chattering as it crosses the threshold. All channels share one gain.
class NoiseGate
{
public:
    static constexpr double minThresholdDb = -80.0, maxThresholdDb = -30.0, defaultThresholdDb = -60.0;
    static constexpr double hysteresisDb = 6.0, attackMs = 1.0, holdMs = 80.0, releaseMs = 150.0;
    // How fast the peak detector falls (time constant): slow enough to bridge
    // the gaps between a low string's peaks, fast against the hold.
    static constexpr double detectorMs = 20.0;

    // Not on the audio thread; allocates nothing.
    void prepare (double sampleRate) noexcept;
    void reset() noexcept; // closed if on, open if off; detector at rest

    // From any thread; the audio thread takes them at its next block.
    void setEnabled (bool shouldBeOn) noexcept { enabled.store (shouldBeOn); }
    bool isEnabled() const noexcept { return enabled.load(); }
    void setThresholdDb (double dB) noexcept;
    double getThresholdDb() const noexcept { return thresholdDb.load(); }
    // Whether the gate lets the guitar through now (true while it is off).
    bool isOpen() const noexcept { return openNow.load (std::memory_order_relaxed); }

    // In place, on the audio thread.
    template <typename Sample>
    void process (Sample* const* channels, int numChannels, int numSamples) noexcept;

private:
    std::atomic<bool> enabled { false };
    std::atomic<double> thresholdDb { defaultThresholdDb };
    std::atomic<bool> openNow { true };

    double attackStep = 1.0, releaseStep = 1.0, detectorFall = 0.0;
    int holdSamples = 0;

    // Audio thread.
    double envelope = 0.0;
    double position = 1.0; // 0 closed .. 1 open, along the ramp
    bool open = true;
    int holdLeft = 0;
};
} // namespace Zanth::Practice
