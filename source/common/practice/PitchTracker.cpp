#include "PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace Zanth::Practice
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double butterworthQ[2] = { 0.54119610014619698, 1.3065629648763766 }; // 4th order

    constexpr double analysisInterval = 0.012; // seconds of input between analyses
    constexpr double averagingTime = 0.12;     // the shown pitch is the mean over this long
    constexpr double silenceRms = 0.001;       // -60 dBFS
    constexpr double periodicEnough = 0.8;     // a weaker best correlation is noise
    constexpr double nearBest = 0.9;           // the first peak this close to the best is the period
    constexpr double hysteresisCents = 60.0;   // how far the pitch must leave the shown note to change it
    constexpr double jumpCents = 50.0;         // further than this from the average: a new note
    constexpr double agreeCents = 25.0;        // two analyses this close confirm a new note
    constexpr int holdAnalyses = 3;            // a dropout this short keeps the reading

    // Sums of a[i] * b[i], in independent partial sums so that the additions
    // need not wait for each other (and may share vector registers).
    float dot (const float* a, const float* b, int n) noexcept
    {
        float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            s0 += a[i] * b[i];
            s1 += a[i + 1] * b[i + 1];
            s2 += a[i + 2] * b[i + 2];
            s3 += a[i + 3] * b[i + 3];
            s4 += a[i + 4] * b[i + 4];
            s5 += a[i + 5] * b[i + 5];
            s6 += a[i + 6] * b[i + 6];
            s7 += a[i + 7] * b[i + 7];
        }
        for (; i < n; ++i)
            s0 += a[i] * b[i];
        return ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
    }

    double dotPrecise (const float* a, const float* b, int n) noexcept
    {
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            s0 += (double) a[i] * b[i];
            s1 += (double) a[i + 1] * b[i + 1];
            s2 += (double) a[i + 2] * b[i + 2];
            s3 += (double) a[i + 3] * b[i + 3];
        }
        for (; i < n; ++i)
            s0 += (double) a[i] * b[i];
        return (s0 + s1) + (s2 + s3);
    }

    // sums[i] = x[0]^2 + ... + x[i-1]^2
    void runningEnergy (const float* x, int n, std::vector<double>& sums) noexcept
    {
        double sum = 0.0;
        sums[0] = 0.0;
        for (int i = 0; i < n; ++i)
        {
            sum += (double) x[i] * (double) x[i];
            sums[(size_t) i + 1] = sum;
        }
    }
} // namespace

//==============================================================================
PitchTracker::Biquad PitchTracker::Biquad::lowPass (double cutoff, double sampleRate, double q)
{
    const double w = 2.0 * pi * cutoff / sampleRate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = f.b2 = 0.5 * (1.0 - c) / a0;
    f.b1 = (1.0 - c) / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

PitchTracker::Biquad PitchTracker::Biquad::highPass (double cutoff, double sampleRate, double q)
{
    const double w = 2.0 * pi * cutoff / sampleRate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = f.b2 = 0.5 * (1.0 + c) / a0;
    f.b1 = -(1.0 + c) / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

void PitchTracker::Biquad::flushTiny() noexcept
{
    // A long silence would otherwise leave the states decaying through the
    // denormal range, which is slow on most CPUs.
    if (std::abs (s1) < 1.0e-30)
        s1 = 0.0;
    if (std::abs (s2) < 1.0e-30)
        s2 = 0.0;
}

void PitchTracker::History::resize (int newLength)
{
    length = newLength;
    data.assign ((size_t) newLength * 2, 0.0f);
    pos = 0;
}

void PitchTracker::History::clear()
{
    std::fill (data.begin(), data.end(), 0.0f);
    pos = 0;
}

double PitchTracker::Peak::vertex() const noexcept
{
    // Parabola through the three correlations around the peak.
    const double curvature = left - 2.0 * centre + right;
    return curvature < 0.0 ? lag + 0.5 * (left - right) / curvature : (double) lag;
}

//==============================================================================
void PitchTracker::prepare (double sampleRate)
{
    prepared = sampleRate >= 8000.0 && sampleRate <= 1.0e6; // also false for NaN
    if (! prepared)
    {
        haveNote = havePending = false;
        current = {};
        return;
    }

    // Work at 40-80 kHz (a higher rate adds cost, not precision), and search
    // coarsely at 11-22 kHz, which still resolves the period of 1600 Hz.
    decimation = std::max (1, (int) (sampleRate / 40000.0));
    workRate = sampleRate / decimation;
    coarseFactor = std::max (1, (int) (workRate / 11000.0));
    const double coarseRate = workRate / coarseFactor;

    // The correlation window equals the longest lag, so the buffers hold two of them.
    workLag = (int) std::ceil (workRate / lowestFrequency) + 4;
    coarseLag = (int) std::ceil (coarseRate / lowestFrequency) + 2;
    work.resize (2 * workLag);
    coarse.resize (2 * coarseLag);
    workEnergy.assign ((size_t) work.length + 1, 0.0);
    coarseEnergy.assign ((size_t) coarse.length + 1, 0.0);
    coarseRho.assign ((size_t) coarseLag + 1, 0.0);

    hop = std::max (1, (int) std::lround (analysisInterval * workRate));
    averageLength = std::clamp ((int) std::lround (averagingTime * workRate / hop), 2, (int) recent.size());

    // Everything a string's pitch needs is between 20 Hz and 7 kHz. Below,
    // an offset or rumble would keep rho from ever falling below zero; above,
    // there is mostly noise, which would alias when decimating.
    dcBlock = Biquad::highPass (20.0, sampleRate, std::sqrt (0.5));
    const double cutoff = std::min (7000.0, 0.4 * workRate);
    for (int i = 0; i < 2; ++i)
    {
        antiAlias[i] = Biquad::lowPass (cutoff, sampleRate, butterworthQ[i]);
        coarseAntiAlias[i] = Biquad::lowPass (0.3 * coarseRate, workRate, butterworthQ[i]);
    }
    reset();
}

void PitchTracker::reset()
{
    dcBlock.clear();
    for (int i = 0; i < 2; ++i)
    {
        antiAlias[i].clear();
        coarseAntiAlias[i].clear();
    }
    work.clear();
    coarse.clear();
    decimationPhase = coarsePhase = sinceAnalysis = 0;
    haveNote = havePending = false;
    missed = recentCount = recentPos = 0;
    current = {};
}

void PitchTracker::setReference (double a4Hz)
{
    if (! std::isfinite (a4Hz))
        return;
    reference = std::clamp (a4Hz, 430.0, 450.0);
    if (haveNote)
    {
        // The pitch is the same; the nearest note to it may not be.
        note = (int) std::lround (relativePitch (smoothed) / 100.0);
        publish();
    }
}

void PitchTracker::push (const float* samples, int numSamples)
{
    if (! prepared || samples == nullptr || numSamples <= 0)
        return;
    for (int n = 0; n < numSamples; ++n)
    {
        const double x = std::isfinite (samples[n]) ? (double) samples[n] : 0.0;
        const double y = antiAlias[1].process (antiAlias[0].process (dcBlock.process (x)));
        if (++decimationPhase >= decimation)
        {
            decimationPhase = 0;
            addWorkSample (y);
        }
    }
    dcBlock.flushTiny();
    for (int i = 0; i < 2; ++i)
    {
        antiAlias[i].flushTiny();
        coarseAntiAlias[i].flushTiny();
    }
}

void PitchTracker::addWorkSample (double x)
{
    work.write ((float) x);
    const double y = coarseAntiAlias[1].process (coarseAntiAlias[0].process (x));
    if (++coarsePhase >= coarseFactor)
    {
        coarsePhase = 0;
        coarse.write ((float) y);
    }
    if (++sinceAnalysis >= hop)
    {
        sinceAnalysis = 0;
        analyse();
    }
}

void PitchTracker::analyse()
{
    const double period = findPeriod();
    track (period > 0.0 ? workRate / period : 0.0);
}

//==============================================================================
// rho(lag) = sum x[j] x[j + lag] / sqrt (sum x[j]^2 * sum x[j + lag]^2), j over
// one window. It is 1 at the period of any periodic signal, even a decaying
// one, so it is compared with fixed thresholds whatever the level.
double PitchTracker::rhoAt (int lag) const noexcept
{
    const int window = workLag;
    const double energy = workEnergy[(size_t) window] * (workEnergy[(size_t) (lag + window)] - workEnergy[(size_t) lag]);
    if (energy <= 0.0)
        return 0.0;
    const float* x = work.oldestFirst();
    return dotPrecise (x, x + lag, window) / std::sqrt (energy);
}

bool PitchTracker::climbToPeak (double guess, int maxSteps, Peak& peak) const noexcept
{
    int lag = (int) std::lround (guess);
    if (lag < 2 || lag + 1 > workLag)
        return false;
    double left = rhoAt (lag - 1), centre = rhoAt (lag), right = rhoAt (lag + 1);
    for (int step = 0;; ++step)
    {
        if (centre >= left && centre >= right)
        {
            peak = { lag, left, centre, right };
            return true;
        }
        if (step == maxSteps)
            return false;
        if (right > left)
        {
            if (lag + 2 > workLag)
                return false;
            ++lag;
            left = centre;
            centre = right;
            right = rhoAt (lag + 1);
        }
        else
        {
            if (lag - 2 < 1)
                return false;
            --lag;
            right = centre;
            centre = left;
            left = rhoAt (lag - 1);
        }
    }
}

double PitchTracker::findPeriod()
{
    runningEnergy (work.oldestFirst(), work.length, workEnergy);
    if (workEnergy.back() < silenceRms * silenceRms * work.length)
        return 0.0;

    // Coarse: rho at every lag of the decimated signal. Past the lobe around
    // lag 0 (up to the first negative rho), the period is the first peak
    // nearly as high as the best one; later peaks are its multiples.
    const float* c = coarse.oldestFirst();
    runningEnergy (c, coarse.length, coarseEnergy);
    const int window = coarseLag;
    for (int lag = 1; lag <= coarseLag; ++lag)
    {
        const double energy = coarseEnergy[(size_t) window] * (coarseEnergy[(size_t) (lag + window)] - coarseEnergy[(size_t) lag]);
        coarseRho[(size_t) lag] = energy > 0.0 ? dot (c, c + lag, window) / std::sqrt (energy) : 0.0;
    }
    int start = 1;
    while (start <= coarseLag && coarseRho[(size_t) start] >= 0.0)
        ++start;
    double best = 0.0;
    for (int lag = start; lag <= coarseLag; ++lag)
        best = std::max (best, coarseRho[(size_t) lag]);
    if (best < periodicEnough)
        return 0.0;
    Peak peak;
    for (int lag = start + 1; lag < coarseLag && peak.lag == 0; ++lag)
    {
        const double r = coarseRho[(size_t) lag];
        if (r >= nearBest * best && r >= coarseRho[(size_t) lag - 1] && r > coarseRho[(size_t) lag + 1])
            peak = { lag, coarseRho[(size_t) lag - 1], r, coarseRho[(size_t) lag + 1] };
    }
    if (peak.lag == 0)
        return 0.0;

    // Fine: the same peak at the working rate.
    if (! climbToPeak (peak.vertex() * coarseFactor, coarseFactor + 2, peak) || peak.centre < periodicEnough)
        return 0.0;
    double period = peak.vertex();

    // A short period falls between the coarse lags, and its peak can look
    // lower there than the next one: what was found may be two or three
    // periods. At the working rate every peak is well sampled.
    for (bool shorter = true; shorter;)
    {
        shorter = false;
        for (int parts = 2; parts <= 3 && ! shorter; ++parts)
        {
            Peak part;
            if (workRate * parts / period <= highestFrequency && climbToPeak (period / parts, 2, part)
                && part.centre >= nearBest * peak.centre)
            {
                peak = part;
                period = part.vertex();
                shorter = true;
            }
        }
    }
    // The peaks at 2, 4, 8... periods, divided by the count, pin the period
    // down ever more closely: the interpolation error stays about the same in
    // samples while the lag grows.
    for (int count = 2; count * period + 4.0 <= workLag; count *= 2)
    {
        if (! climbToPeak (count * period, 2, peak) || peak.centre < periodicEnough)
            break;
        period = peak.vertex() / count;
    }
    const double frequency = workRate / period;
    return frequency >= lowestFrequency * 0.97 && frequency <= highestFrequency ? period : 0.0;
}

//==============================================================================
double PitchTracker::relativePitch (double absolutePitch) const noexcept
{
    return absolutePitch - 1200.0 * std::log2 (reference / 440.0);
}

void PitchTracker::startNote (double first, double second)
{
    recent[0] = first;
    recent[1] = second;
    recentCount = 2;
    recentPos = 2 % averageLength;
    smoothed = 0.5 * (first + second);
    note = (int) std::lround (relativePitch (smoothed) / 100.0);
    haveNote = true;
}

void PitchTracker::track (double frequency)
{
    if (frequency <= 0.0)
    {
        havePending = false;
        if (haveNote && ++missed <= holdAnalyses)
            return;
        haveNote = false;
        missed = recentCount = recentPos = 0;
        publish();
        return;
    }
    missed = 0;

    const double pitch = 6900.0 + 1200.0 * std::log2 (frequency / 440.0);
    if (! haveNote || std::abs (pitch - smoothed) > jumpCents)
    {
        // A first note, or a jump away from the one shown: believed when the
        // next analysis agrees, so a single stray estimate is never shown.
        if (havePending && std::abs (pitch - pending) < agreeCents)
        {
            startNote (pending, pitch);
            havePending = false;
            publish();
        }
        else
        {
            pending = pitch;
            havePending = true;
        }
        return;
    }
    havePending = false;

    recent[(size_t) recentPos] = pitch;
    recentPos = (recentPos + 1) % averageLength;
    recentCount = std::min (recentCount + 1, averageLength);
    double sum = 0.0;
    for (int i = 0; i < recentCount; ++i)
        sum += recent[(size_t) i];
    smoothed = sum / recentCount;

    const double relative = relativePitch (smoothed);
    if (std::abs (relative - 100.0 * note) > hysteresisCents)
        note = (int) std::lround (relative / 100.0);
    publish();
}

void PitchTracker::publish() noexcept
{
    current = {};
    if (! haveNote)
        return;
    current.valid = true;
    current.note = note;
    current.cents = relativePitch (smoothed) - 100.0 * note;
    current.frequency = 440.0 * std::exp2 ((smoothed - 6900.0) / 1200.0);
}

std::string PitchTracker::noteName (int midiNote)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int pitchClass = ((midiNote % 12) + 12) % 12;
    const int octave = (midiNote - pitchClass) / 12 - 1;
    return names[pitchClass] + std::to_string (octave);
}
} // namespace Zanth::Practice
