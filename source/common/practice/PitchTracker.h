#pragma once

#include <array>
#include <string>
#include <vector>

namespace Zanth::Practice
{
struct TunerReading
{
    bool valid = false;     // false: silence, noise, or not settled yet
    int note = 0;           // MIDI note number, 69 = A4
    double cents = 0.0;     // offset from that note, -50..+50 (up to +-60 while a note is held)
    double frequency = 0.0; // Hz
};

// The tuner's ear: finds the pitch of one string in a mono signal and turns
// it into a steady note-and-cents reading.
//
// The period comes from the normalised correlation of the signal with itself,
// found coarsely on a decimated copy and then refined at full resolution on
// the peaks of several periods at once. Readings are averaged over ~120 ms,
// and a note is kept until the pitch is clearly nearer another one, so a
// string sitting between two notes does not flicker.
//
// Covers 45 Hz (below a seven-string's low B) to 1600 Hz (above the high E's
// 24th fret). Not thread-safe: one thread at a time, which need not be the
// audio thread; after prepare() nothing allocates.
class PitchTracker
{
public:
    void prepare (double sampleRate); // allocates everything; resets
    void reset();                     // forgets all history (no allocation)
    void setReference (double a4Hz);  // clamped to 430..450; default 440
    double getReference() const noexcept { return reference; }
    // Feeds consecutive mono samples; analyses every ~12 ms of input.
    void push (const float* samples, int numSamples);
    TunerReading reading() const noexcept { return current; }
    // "A4", "C#3", "B1": sharps, scientific octave numbers (C4 = MIDI 60).
    static std::string noteName (int midiNote);

    static constexpr double lowestFrequency = 45.0, highestFrequency = 1600.0;

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
        static Biquad lowPass (double cutoff, double sampleRate, double q);
        static Biquad highPass (double cutoff, double sampleRate, double q);
        double process (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
        void clear() noexcept { s1 = s2 = 0; }
        void flushTiny() noexcept;
    };

    // The last `length` samples of a stream, stored twice so that they can
    // always be read as one contiguous block, oldest first.
    struct History
    {
        std::vector<float> data;
        int length = 0, pos = 0;
        void resize (int newLength);
        void clear();
        void write (float x) noexcept
        {
            data[(size_t) pos] = data[(size_t) (pos + length)] = x;
            pos = pos + 1 == length ? 0 : pos + 1;
        }
        const float* oldestFirst() const noexcept { return data.data() + pos; }
    };

    struct Peak
    {
        int lag = 0;
        double left = 0, centre = 0, right = 0;
        double vertex() const noexcept;
    };

    void addWorkSample (double x);
    void analyse();
    double findPeriod(); // in working samples, 0 when there is no clear pitch
    double rhoAt (int lag) const noexcept;
    bool climbToPeak (double guess, int maxSteps, Peak& peak) const noexcept;
    void track (double frequency);
    void startNote (double first, double second);
    double relativePitch (double absolutePitch) const noexcept;
    void publish() noexcept;

    double reference = 440.0;
    bool prepared = false;

    // Input 'rate', reduced by 'decimation' to the working rate; the coarse
    // search runs at a further 'coarseFactor' below that.
    double workRate = 0;
    int decimation = 1, coarseFactor = 1, decimationPhase = 0, coarsePhase = 0;
    int workLag = 0, coarseLag = 0; // longest period looked for, also the correlation window
    int hop = 0, sinceAnalysis = 0, averageLength = 1;
    Biquad dcBlock, antiAlias[2], coarseAntiAlias[2];
    History work, coarse;
    std::vector<double> workEnergy, coarseEnergy; // running sums of squares, for the normalisation
    std::vector<double> coarseRho;

    // The note being shown. Pitches are in cents above MIDI note 0 at A4 = 440 Hz.
    bool haveNote = false, havePending = false;
    int note = 0, missed = 0;
    double pending = 0, smoothed = 0;
    std::array<double, 16> recent {};
    int recentCount = 0, recentPos = 0;
    TunerReading current;
};
} // namespace Zanth::Practice
