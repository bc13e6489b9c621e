#include "common/practice/PitchTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using Zanth::Practice::PitchTracker;
using Zanth::Practice::TunerReading;

namespace
{
double noteFrequency (int midiNote, double cents, double a4 = 440.0)
{
    return a4 * std::pow (2.0, (midiNote - 69 + cents / 100.0) / 12.0);
}

// Uniform white noise with the given RMS, the same on every platform.
struct Noise
{
    std::uint32_t state = 0x2545f491u;
    float next (double rms)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (rms * std::sqrt (12.0) * (state / 4294967296.0 - 0.5));
    }
};

struct Pluck
{
    double frequency = 110.0;
    double level = 0.1;          // RMS at the start of the note
    double noiseDb = -50.0;      // white noise, relative to level
    double secondHarmonic = 0.5; // relative to the fundamental
    double vibratoCents = 0.0;   // at 4 Hz
};

// A plucked string: ten harmonics falling like 1/k, each decaying a little
// faster than the one below, after a 3 ms attack. The noise runs throughout,
// alone for the first `lead` seconds.
std::vector<float> pluck (const Pluck& p, double rate, double lead, double seconds)
{
    constexpr int harmonics = 10;
    constexpr double twoPi = 6.283185307179586;
    std::complex<double> weight[harmonics];
    double decay[harmonics], power = 0.0;
    for (int k = 1; k <= harmonics; ++k)
    {
        const double amplitude = k == 2 ? p.secondHarmonic : 1.0 / k;
        weight[k - 1] = std::polar (amplitude, 0.7 * k);
        decay[k - 1] = std::exp (-(0.8 + 0.4 * k) / rate);
        power += 0.5 * amplitude * amplitude;
    }
    const double scale = p.level / std::sqrt (power);

    Noise noise;
    const double noiseRms = p.level * std::pow (10.0, p.noiseDb / 20.0);
    const int start = (int) (lead * rate);
    std::vector<float> out ((size_t) (start + seconds * rate));
    double phase = 0.0, envelope[harmonics];
    std::fill (envelope, envelope + harmonics, scale);
    for (size_t n = 0; n < out.size(); ++n)
    {
        double x = 0.0;
        if ((int) n >= start)
        {
            const double t = (double) ((int) n - start) / rate;
            // sin (k phase + 0.7 k) from repeated rotation, cheaper than sin() per harmonic
            const double c = std::cos (phase), s = std::sin (phase);
            double re = c, im = s;
            for (int k = 0; k < harmonics && (k + 1) * p.frequency < 0.45 * rate; ++k)
            {
                x += envelope[k] * (weight[k].real() * im + weight[k].imag() * re);
                envelope[k] *= decay[k];
                const double next = re * c - im * s;
                im = re * s + im * c;
                re = next;
            }
            x *= t < 0.003 ? 0.5 - 0.5 * std::cos (t / 0.003 * twoPi / 2) : 1.0;
            phase += twoPi * p.frequency * std::pow (2.0, p.vibratoCents * std::sin (twoPi * 4.0 * t) / 1200.0) / rate;
            phase = std::fmod (phase, twoPi);
        }
        out[n] = (float) x + noise.next (noiseRms);
    }
    return out;
}

// The reading after each block, with its time from the note's start.
template <typename Check>
void play (PitchTracker& tracker, const std::vector<float>& signal, double rate, double lead, Check&& check)
{
    constexpr int block = 256;
    for (size_t start = 0; start < signal.size(); start += block)
    {
        const int count = (int) std::min<size_t> (block, signal.size() - start);
        tracker.push (signal.data() + start, count);
        check ((double) (start + (size_t) count) / rate - lead, tracker.reading());
    }
}

std::string describe (const TunerReading& r)
{
    if (! r.valid)
        return "nothing";
    std::ostringstream s;
    s << PitchTracker::noteName (r.note) << (r.cents < 0 ? " " : " +") << r.cents << " cents (" << r.frequency << " Hz)";
    return s.str();
}

// Plays a note and checks its readings: from `from` to the end each is valid,
// the right note and within a cent of the right offset; before that there may
// be none, but none may show another note (an octave error, say).
struct Verdict
{
    std::string failure; // the first wrong reading
    double worstCents = 0.0;
};

Verdict playAndCheck (PitchTracker& tracker, double rate, const Pluck& p, int note, double cents, double from)
{
    constexpr double lead = 0.05, length = 1.2;
    Verdict v;
    tracker.reset();
    play (tracker, pluck (p, rate, lead, length), rate, lead, [&] (double t, const TunerReading& r) {
        if (t < from)
        {
            if (r.valid && r.note != note && v.failure.empty())
                v.failure = "at " + std::to_string (t) + " s read " + describe (r);
            return;
        }
        const double error = r.valid && r.note == note ? std::abs (r.cents - cents) : 100.0;
        v.worstCents = std::max (v.worstCents, error);
        if (error > 1.0 && v.failure.empty())
            v.failure = "at " + std::to_string (t) + " s read " + describe (r);
    });
    return v;
}
} // namespace

TEST (PitchTracker, PluckedStringsSettleOnTheRightNote)
{
    struct Case { const char* name; int note; double cents, secondHarmonic; };
    std::vector<Case> cases;
    const struct { const char* name; int note; } strings[] = {
        { "B1", 35 }, { "D2", 38 }, { "E2", 40 }, { "A2", 45 }, { "D3", 50 },
        { "G3", 55 }, { "B3", 59 }, { "E4", 64 }, { "E6", 88 },
    };
    for (const auto& s : strings)
        for (const double cents : { -30.0, -7.0, 0.0, 12.0, 40.0 })
            cases.push_back ({ s.name, s.note, cents, 0.5 });
    // A second harmonic twice as loud as the fundamental must not read an octave up.
    for (const auto& s : { strings[2], strings[5], strings[7] })
        cases.push_back ({ s.name, s.note, 0.0, 2.0 });

    constexpr double rate = 48000.0;
    PitchTracker tracker;
    tracker.prepare (rate);
    for (const auto& c : cases)
    {
        Pluck p;
        p.frequency = noteFrequency (c.note, c.cents);
        p.secondHarmonic = c.secondHarmonic;
        const Verdict v = playAndCheck (tracker, rate, p, c.note, c.cents, p.frequency < 80.0 ? 0.6 : 0.3);
        EXPECT_TRUE (v.failure.empty()) << c.name << (c.cents < 0 ? " " : " +") << c.cents << " cents, second harmonic "
                                        << c.secondHarmonic << ": " << v.failure;
    }
}

TEST (PitchTracker, OtherSampleRates)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        PitchTracker tracker;
        tracker.prepare (rate);
        for (const auto& [note, cents] : { std::pair { 35, -7.0 }, std::pair { 88, -30.0 } })
        {
            Pluck p;
            p.frequency = noteFrequency (note, cents);
            const Verdict v = playAndCheck (tracker, rate, p, note, cents, p.frequency < 80.0 ? 0.6 : 0.3);
            EXPECT_TRUE (v.failure.empty()) << rate << " Hz, " << PitchTracker::noteName (note) << ": " << v.failure;
        }
    }
}

TEST (PitchTracker, ReadsAgainstTheReference)
{
    PitchTracker tracker;
    EXPECT_EQ (tracker.getReference(), 440.0);
    for (const auto& [asked, used] : { std::pair { 432.0, 432.0 }, std::pair { 420.0, 430.0 }, std::pair { 460.0, 450.0 }, std::pair { 440.0, 440.0 } })
    {
        tracker.setReference (asked);
        EXPECT_EQ (tracker.getReference(), used) << asked;
    }

    const struct { double reference, frequency; int note; double cents; } cases[] = {
        { 432.0, 440.0, 69, 1200.0 * std::log2 (440.0 / 432.0) }, // A4 +31.8
        { 420.0, noteFrequency (55, -12.0, 430.0), 55, -12.0 },   // clamped to 430
    };
    constexpr double rate = 48000.0;
    tracker.prepare (rate);
    for (const auto& c : cases)
    {
        tracker.setReference (c.reference);
        Pluck p;
        p.frequency = c.frequency;
        const Verdict v = playAndCheck (tracker, rate, p, c.note, c.cents, 0.3);
        EXPECT_TRUE (v.failure.empty()) << "A4 = " << c.reference << ": " << v.failure;
    }

    // Changing the reference under a held note changes the reading at once:
    // G3 -12 cents against 430 Hz is F#3 +9.3 against 450.
    tracker.setReference (450.0);
    const TunerReading r = tracker.reading();
    EXPECT_TRUE (r.valid && r.note == 54 && std::abs (r.cents - (88.0 - 1200.0 * std::log2 (450.0 / 430.0))) < 1.0) << describe (r);
}

TEST (PitchTracker, SilenceAndNoiseGiveNoReading)
{
    constexpr double rate = 48000.0;
    Pluck quiet; // -66 dBFS: below the gate
    quiet.frequency = 220.0;
    quiet.level = 0.0005;
    Pluck loud = quiet;
    loud.level = 0.1;
    std::vector<float> stopped = pluck (loud, rate, 0.0, 0.5);
    stopped.resize (stopped.size() * 2, 0.0f);

    const struct { const char* name; std::vector<float> signal; double from; } cases[] = {
        { "silence", std::vector<float> ((size_t) rate), 0.0 },
        { "white noise at -20 dBFS", pluck ({ 220.0, 0.1, 0.0 }, rate, 2.0, 0.0), 0.0 }, // the lead-in alone
        { "a string at -66 dBFS", pluck (quiet, rate, 0.0, 1.0), 0.0 },
        { "a string that stops", stopped, 0.6 },
    };
    PitchTracker tracker;
    tracker.prepare (rate);
    for (const auto& c : cases)
    {
        tracker.reset();
        std::string failure;
        play (tracker, c.signal, rate, 0.0, [&] (double t, const TunerReading& r) {
            if (t >= c.from && r.valid && failure.empty())
                failure = "at " + std::to_string (t) + " s read " + describe (r);
        });
        EXPECT_TRUE (failure.empty()) << c.name << ": " << failure;
    }
}

TEST (PitchTracker, HeldNoteBetweenTwoNotesDoesNotFlicker)
{
    // E2 +50 cents is exactly halfway to F2; a 4-cent vibrato crosses the line.
    constexpr double rate = 48000.0;
    Pluck p;
    p.frequency = noteFrequency (40, 50.0);
    p.vibratoCents = 4.0;
    PitchTracker tracker;
    tracker.prepare (rate);
    int shown = -1, changes = 0;
    play (tracker, pluck (p, rate, 0.05, 3.0), rate, 0.05, [&] (double, const TunerReading& r) {
        if (r.valid && shown < 0)
            shown = r.note;
        else if (r.valid && r.note != shown)
            ++changes;
    });
    EXPECT_TRUE (shown == 40 || shown == 41) << shown;
    EXPECT_EQ (changes, 0);
}

TEST (PitchTracker, ANewNoteReplacesTheOldAtOnce)
{
    // E2 rings for half a second, then A2 is plucked over it: the reading
    // goes straight from one to the other, and the average starts afresh.
    constexpr double rate = 48000.0;
    Pluck first, second;
    first.frequency = noteFrequency (40, 0.0);
    second.frequency = noteFrequency (45, 12.0);
    std::vector<float> signal = pluck (first, rate, 0.05, 0.5);
    const std::vector<float> next = pluck (second, rate, 0.0, 0.5);
    signal.insert (signal.end(), next.begin(), next.end());

    PitchTracker tracker;
    tracker.prepare (rate);
    std::string failure;
    play (tracker, signal, rate, 0.55, [&] (double t, const TunerReading& r) {
        const bool between = r.valid && r.note != 40 && r.note != 45;
        const bool wrong = t > 0.15 && ! (r.valid && r.note == 45 && std::abs (r.cents - 12.0) < 1.0);
        if ((between || wrong) && failure.empty())
            failure = "at " + std::to_string (t) + " s after the change read " + describe (r);
    });
    EXPECT_TRUE (failure.empty()) << failure;
}

TEST (PitchTracker, NoteNames)
{
    const struct { int note; const char* name; } cases[] = {
        { 69, "A4" }, { 60, "C4" }, { 59, "B3" }, { 61, "C#4" }, { 47, "B2" }, { 35, "B1" }, { 0, "C-1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PitchTracker::noteName (c.note), c.name) << c.note;
}
