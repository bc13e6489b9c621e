// The Standalone's noise gate on its own: off it changes nothing; on it opens
// within its attack, waits its hold, fades out, and does not chatter on a
// decaying note. (On a real guitar through the whole chain:
// tests/processor/StandalonePracticeTest.cpp.)
#include "common/practice/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using Zanth::Practice::NoiseGate;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> gateRun (NoiseGate& gate, std::vector<float> x, std::vector<bool>* open = nullptr, int block = 16)
{
    for (std::size_t start = 0; start < x.size(); start += (std::size_t) block)
    {
        float* channels[1] = { x.data() + start };
        gate.process (channels, 1, (int) std::min<std::size_t> ((std::size_t) block, x.size() - start));
        if (open != nullptr)
            open->push_back (gate.isOpen());
    }
    return x;
}

float level (double dB) { return (float) std::pow (10.0, dB / 20.0); }
} // namespace

TEST (NoiseGate, OffItLeavesEverySampleAsItIs)
{
    NoiseGate gate;
    gate.prepare (rate);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> u (-1e-4f, 1e-4f); // far below any threshold
    std::vector<float> x (20000);
    for (auto& v : x)
        v = u (random);
    EXPECT_EQ (gateRun (gate, x), x);
}

TEST (NoiseGate, OpensWithinItsAttackHoldsThenFadesToSilence)
{
    NoiseGate gate;
    gate.prepare (rate);
    gate.setThresholdDb (-50.0);
    gate.setEnabled (true);

    // Hiss at -70 dB for 0.5 s (the gate closes), a tone at -20 dB for 0.5 s, hiss again.
    std::mt19937 random (2);
    std::uniform_real_distribution<float> hiss (-level (-70), level (-70));
    const int burst = 24000, end = 48000;
    std::vector<float> x (72000);
    for (int n = 0; n < (int) x.size(); ++n)
        x[(std::size_t) n] = hiss (random) + (n >= burst && n < end ? level (-20) * (float) std::sin (0.05 * n) : 0.0f);
    const auto y = gateRun (gate, x);

    const int attack = (int) (NoiseGate::attackMs * rate / 1000.0) + 4; // and the few samples the tone takes to reach the threshold
    for (int n = burst - 4800; n < burst; ++n)
        ASSERT_EQ (y[(std::size_t) n], 0.0f) << "the hiss before the note passes at " << n;
    for (int n = burst + attack; n < end; ++n)
        ASSERT_EQ (y[(std::size_t) n], x[(std::size_t) n]) << "the note is not through whole at " << n;

    // After the note: open for the hold (and while the detector falls to the
    // closing level), then a fade of the release time, then silence.
    const double fallMs = NoiseGate::detectorMs * std::log (level (-20) / level (-56)); // -20 dB down to 6 dB below -50 dB
    const int closesBy = end + (int) ((fallMs + NoiseGate::holdMs + NoiseGate::releaseMs) * rate / 1000.0) + 2;
    for (int n = end; n < end + (int) (NoiseGate::holdMs * rate / 1000.0); ++n)
        ASSERT_EQ (y[(std::size_t) n], x[(std::size_t) n]) << "cut during the hold at " << n;
    for (int n = closesBy; n < (int) x.size(); ++n)
        ASSERT_EQ (y[(std::size_t) n], 0.0f) << "not closed after the release at " << n;
    // The fade between: the gain only falls.
    double lastGain = 1.0;
    for (int n = end; n < closesBy; ++n)
        if (std::abs (x[(std::size_t) n]) > 1e-6f)
        {
            const double gain = y[(std::size_t) n] / x[(std::size_t) n];
            ASSERT_LE (gain, lastGain + 1e-6) << n;
            lastGain = gain;
        }
}

TEST (NoiseGate, ADecayingNoteClosesItOnceWithoutChatter)
{
    // A low string dying away from -10 dB to -90 dB over 4 s with a slow
    // beat, through thresholds across the range.
    for (const double threshold : { -70.0, -50.0, -35.0 })
    {
        SCOPED_TRACE (threshold);
        NoiseGate gate;
        gate.prepare (rate);
        gate.setThresholdDb (threshold);
        gate.setEnabled (true);
        std::vector<float> x (4 * 48000);
        for (int n = 0; n < (int) x.size(); ++n)
        {
            const double t = n / rate;
            x[(std::size_t) n] = (float) (level (-10.0 - 20.0 * t) * (0.75 + 0.25 * std::cos (2 * 3.14159 * 3.0 * t)) * std::sin (2 * 3.14159 * 82.4 * t));
        }
        std::vector<bool> open;
        gateRun (gate, x, &open);
        int changes = 0;
        for (std::size_t i = 1; i < open.size(); ++i)
            changes += open[i] != open[i - 1] ? 1 : 0;
        EXPECT_EQ (changes, 1);
        EXPECT_FALSE (open.back());
    }
}

TEST (NoiseGate, TheThresholdStaysInItsRange)
{
    NoiseGate gate;
    const std::pair<double, double> cases[] = { { -100.0, -80.0 }, { -80.0, -80.0 }, { -42.0, -42.0 }, { -30.0, -30.0 }, { 0.0, -30.0 }, { NAN, -60.0 } };
    for (const auto& [given, kept] : cases)
    {
        gate.setThresholdDb (given);
        EXPECT_EQ (gate.getThresholdDb(), kept) << given;
    }
}
