/*
 * Runs the signal processor on its own, without a plugin or an editor, and compares its output,
 * circuit voltages, meter and smoothed values with expected numbers. The usual path is to prepare
 * the engine, send parameters by index, push a signal through in place and inspect the result.
 * Parameters have to follow the preparation, because preparing for a new rate restores the
 * defaults. Several tests rely on the dry path being a delay of exactly 32 samples and on switches
 * fading with a 50 ms time constant.
 */
#include "model/VandrelRX12Dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using Zanth::VandrelRX12Dsp;

namespace
{
constexpr double pi = 3.141592653589793;

struct Engine
{
    // Prepares the engine at once, so a test can send parameters or audio right after
    // construction.
    explicit Engine (double rate = 44100.0, int channels = 1, int block = 512)
    {
        dsp.prepareToPlay (rate, block, channels, channels);
    }

    // Processes a mono signal in place, in blocks of `block` samples.
    void run (std::vector<double>& signal, int block = 256)
    {
        // Passes a single channel pointer, so this is for mono engines only; the stereo tests call
        // the engine directly. The last block is shortened: 600 samples run as 256, 256 and 88.
        for (size_t start = 0; start < signal.size(); start += (size_t) block)
        {
            double* channel = signal.data() + start;
            dsp.processDouble ((int) std::min<size_t> ((size_t) block, signal.size() - start), &channel, &channel);
        }
    }

    VandrelRX12Dsp dsp { nullptr };
};

std::vector<double> sine (double frequency, double amplitude, double rate, int length)
{
    std::vector<double> s ((size_t) length);
    for (int n = 0; n < length; ++n)
        s[(size_t) n] = amplitude * std::sin (2.0 * pi * frequency * n / rate);
    return s;
}

struct Level { double rms, peak; };

// Skips the samples before `from` so that settling does not count. `from` must be below the size,
// or the mean would divide by zero.
Level levelOf (const std::vector<double>& s, size_t from)
{
    double sum = 0.0, peak = 0.0;
    for (size_t n = from; n < s.size(); ++n)
    {
        sum += s[n] * s[n];
        peak = std::max (peak, std::abs (s[n]));
    }
    return { std::sqrt (sum / (double) (s.size() - from)), peak };
}
} // namespace

TEST (Engine, SilenceInSilenceOutFromTheSeeds)
{
    Engine e (44100.0);
    std::vector<double> signal (22050, 0.0);
    // The circuit starts from values that are already at rest. If they were off, it would drift
    // towards its operating point and be heard as a thump, even with silent input.
    e.run (signal);
    for (double y : signal)
        ASSERT_LT (std::abs (y), 1e-8);
    EXPECT_NEAR (e.dsp.getFirstPlateRest (0), 124.446198, 1e-6);
    EXPECT_NEAR (e.dsp.getCathodeVoltage1 (0), 0.863307, 1e-6);
}

TEST (Engine, SineLevelsBySetting)
{
    // Parameter -1 leaves the engine at its defaults.
    const struct { const char* name; int parameter; float value; double rms, peak; } cases[] = {
        { "defaults", -1, 0.0f, 0.118, 0.33 },
        { "Output High", 4, 1.0f, 0.18, 0.50 },
        { "Volume 0", 2, 0.0f, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        Engine e;
        if (c.parameter >= 0)
            e.dsp.parameterChanged (c.parameter, c.value);
        auto signal = sine (440.0, 0.1, 44100.0, 44100 / 2);
        e.run (signal);
        // Sample 13230 is 0.3 s in. After six time constants about 0.25 % of a parameter change is
        // left, well inside the tolerances.
        const auto level = levelOf (signal, 13230); // after six smoothing time constants
        EXPECT_NEAR (level.rms, c.rms, 0.005) << c.name;
        EXPECT_NEAR (level.peak, c.peak, 0.015) << c.name;
    }
}

TEST (Engine, PowerOffConvergesToTheDelayedInput)
{
    Engine e;
    e.dsp.parameterChanged (3, 0.0f);
    // The meter reads 0 as soon as the switch is off, before another block has been processed.
    EXPECT_EQ (e.dsp.getMeterValue (0), 0.0);

    const auto input = sine (440.0, 0.1, 44100.0, 44100);
    // run() overwrites its signal, so the input is kept separately for the comparison.
    auto output = input;
    // From 0.75 s on, fifteen time constants have passed. e^-15 is about 3e-7, which is why a
    // tolerance of 1e-6 is enough.
    e.run (output);
    // The amplifier's share decays with the 50 ms time constant: after 0.75 s
    // only the dry signal, 32 samples late, remains.
    for (size_t n = 33075; n < output.size(); ++n)
        ASSERT_NEAR (output[n], input[n - 32], 1e-6) << n;
    EXPECT_EQ (e.dsp.getMeterValue (0), 0.0);
}

TEST (Engine, SwitchesCrossfadeSmoothly)
{
    for (int parameter : { 3, 5 })
    {
        Engine e;
        auto warmUp = sine (440.0, 0.1, 44100.0, 4410);
        e.run (warmUp);
        e.dsp.parameterChanged (parameter, 0.0f);

        // The one-pole coefficient for 50 ms: 1 / 2205 samples gives about 0.000453 of the
        // remaining distance per sample.
        const double coeff = 1.0 - std::exp (-1.0 / (0.05 * 44100.0));
        // Blocks of one sample make the smoothed value readable after every single step.
        std::vector<double> block (1, 0.0);
        double expected = 1.0;
        for (int n = 0; n < 4410; ++n)
        {
            e.run (block);
            // Must repeat the engine's own recurrence, as the tolerance of 1e-12 leaves room for
            // rounding only. After 4410 samples, two time constants, the mix is down to about
            // 0.135.
            expected += (0.0 - expected) * coeff;
            // Of the 27 smoothed values, the first belongs to parameter 3 and the last to
            // parameter 5.
            const double mix = e.dsp.getSmoothedValues()[parameter == 3 ? 0 : 26];
            ASSERT_NEAR (mix, expected, 1e-12);
        }
    }
}

TEST (Engine, OutputSwitchGlidesToTheHotOperatingPoint)
{
    Engine e;
    e.dsp.parameterChanged (4, 1.0f);
    std::vector<double> silence (44100 * 4 / 10, 0.0);
    double previous = e.dsp.getCathodeVoltage1 (0);
    double maxStep = 0.0;
    // The silence vector only supplies the length, 0.4 s; the audio itself goes in as fresh chunks
    // of 64 zeros.
    for (size_t start = 0; start < silence.size(); start += 64)
    {
        std::vector<double> chunk (64, 0.0);
        e.run (chunk);
        // The largest change over 64 samples, about 1.5 ms. The whole move is roughly 0.43 V, from
        // 0.863 to 1.2925, so a sudden switch would far exceed the limit of 0.05.
        maxStep = std::max (maxStep, std::abs (e.dsp.getCathodeVoltage1 (0) - previous));
        previous = e.dsp.getCathodeVoltage1 (0);
    }
    EXPECT_NEAR (e.dsp.getCathodeVoltage1 (0), 1.2925, 1e-3);
    EXPECT_NEAR (e.dsp.getFirstPlateRest (0), 178.84, 0.05);
    EXPECT_LT (maxStep, 0.05); // glides, no step
}

TEST (Engine, RepeatPrepareKeepsSettingsNewRateRestoresDefaults)
{
    Engine e;
    e.dsp.parameterChanged (0, 0.9f);
    e.dsp.parameterChanged (4, 1.0f);
    e.dsp.parameterChanged (3, 0.0f);
    auto signal = sine (440.0, 0.5, 44100.0, 2000);
    e.run (signal);
    // Copied because the pointer leads to the engine's own values, which the next prepareToPlay()
    // may change.
    std::vector<double> targets (e.dsp.getTargetValues(), e.dsp.getTargetValues() + 27);

    // Same configuration: settings stay, rings, meter and circuit state are reset.
    e.dsp.prepareToPlay (44100.0, 512, 1, 1);
    EXPECT_TRUE (e.dsp.isOutputHigh());
    EXPECT_EQ (std::vector<double> (e.dsp.getTargetValues(), e.dsp.getTargetValues() + 27), targets);
    // Smoothed values equal the targets exactly, so a repeated preparation ends any glide still
    // under way.
    EXPECT_EQ (std::vector<double> (e.dsp.getSmoothedValues(), e.dsp.getSmoothedValues() + 27), targets);
    // The cathode starts again from the same seed as a new engine, even though the output switch
    // is still at High.
    EXPECT_EQ (e.dsp.getCathodeVoltage1 (0), 0.8633070248773838);
    EXPECT_EQ (e.dsp.getMeterValue (0), 0.0);

    // A new rate: switches and knobs return to their defaults until re-sent.
    e.dsp.prepareToPlay (48000.0, 512, 1, 1);
    EXPECT_FALSE (e.dsp.isOutputHigh());
    Engine fresh (48000.0);
    EXPECT_EQ (std::vector<double> (e.dsp.getTargetValues(), e.dsp.getTargetValues() + 27),
               std::vector<double> (fresh.dsp.getTargetValues(), fresh.dsp.getTargetValues() + 27));
    // The factor keeps the internal rate at 192 kHz: 4 times 48 kHz here, 2 times 96 kHz below.
    EXPECT_EQ (e.dsp.getOversamplingFactor(), 4);
    e.dsp.prepareToPlay (96000.0, 512, 1, 1);
    EXPECT_EQ (e.dsp.getOversamplingFactor(), 2);
}

TEST (Engine, MeterRules)
{
    Engine e (44100.0, 2);
    std::vector<double> left (4410), right (4410);
    for (size_t n = 0; n < left.size(); ++n)
        left[n] = right[n] = 0.8 * std::sin (2.0 * pi * 110.0 * (double) n / 44100.0);
    double* channels[] = { left.data(), right.data() };
    // One call with 4410 samples, far more than the 512 the engine was prepared for. It runs in
    // place, so the peak below is that of the output.
    e.dsp.processDouble ((int) left.size(), channels, channels);

    double peak = 0.0;
    for (size_t n = 0; n < left.size(); ++n)
        peak = std::max ({ peak, std::abs (left[n]), std::abs (right[n]) });
    const double meter = e.dsp.getMeterValue (0);
    // The meter may lag behind the true peak but must not exceed it.
    EXPECT_GT (meter, 0.5 * peak);
    EXPECT_LE (meter, peak);
    // The index does not select a channel: this engine is stereo, and still only index 0 has a
    // reading.
    EXPECT_EQ (e.dsp.getMeterValue (1), 0.0);
    EXPECT_EQ (e.dsp.getMeterValue (-1), 0.0);
    e.dsp.parameterChanged (3, 0.0f);
    EXPECT_EQ (e.dsp.getMeterValue (0), 0.0);
}

TEST (Engine, ZeroOutputChannelsOnlyAdvanceTheSmoothing)
{
    VandrelRX12Dsp dsp (nullptr);
    dsp.prepareToPlay (44100.0, 64, 0, 0);
    dsp.parameterChanged (3, 0.0f);
    // Null pointers are allowed here because with zero channels there is nothing to read through
    // them.
    dsp.processDouble (10, nullptr, nullptr);
    const double coeff = 1.0 - std::exp (-1.0 / (0.05 * 44100.0));
    // Ten steps from 1 towards 0 leave (1 - coeff)^10, about 0.9955, so time has passed for the
    // mix without any audio.
    EXPECT_NEAR (dsp.getSmoothedValues()[0], std::pow (1.0 - coeff, 10.0), 1e-12);
}

TEST (Engine, BypassContinuesTheDryPath)
{
    // Power off long enough that normal processing is the dry path alone, then
    // bypassed blocks continue the same delay line without a gap or repeat.
    Engine e;
    e.dsp.parameterChanged (3, 0.0f);
    std::vector<double> input (44100);
    // Each sample holds its own position, so an output value tells exactly which input it came
    // from, and a gap or a repeat shows at once.
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = (double) n;
    auto output = input;
    // About 0.68 s, more than 13 time constants, so the amplifier's share is nearly gone when
    // bypass begins.
    const size_t split = 30000;
    for (size_t start = 0; start < input.size(); start += 100)
    {
        double* channel = output.data() + start;
        const int count = (int) std::min<size_t> (100, input.size() - start);
        if (start < split)
            e.dsp.processDouble (count, &channel, &channel);
        else
            e.dsp.processBypassedDouble (count, &channel, &channel);
    }
    // Exact, because bypass only delays. output[30000] must be 29968, a sample that the last
    // normal block put into the delay line.
    for (size_t n = split; n < input.size(); ++n)
        ASSERT_EQ (output[n], input[n - 32]) << n;
    // Before the split a trace of the amplifier is still mixed in, so the tolerance is a
    // thousandth of the value, about 30 here.
    for (size_t n = split - 200; n < split; ++n)
        ASSERT_NEAR (output[n], input[n - 32], 1e-3 * (double) n) << n;
}

TEST (Engine, NonFiniteInputNeverReachesTheOutput)
{
    // With Power on the dry path still feeds the Power crossfade (weighted 0);
    // with Power off it is the output. Either way no bad sample comes out, and
    // the amplifier is not poisoned.
    for (float power : { 1.0f, 0.0f })
    {
        Engine e;
        e.dsp.parameterChanged (3, power);
        auto signal = sine (440.0, 0.1, 44100.0, 8820);
        signal[1000] = std::nan ("");
        signal[1001] = INFINITY;
        signal[1002] = -INFINITY;
        e.run (signal);
        for (size_t n = 0; n < signal.size(); ++n)
            ASSERT_TRUE (std::isfinite (signal[n])) << "power " << power << ", sample " << n;
        // Long after the bad samples there must still be a signal. Two neighbours are added
        // because a single sample could fall on a zero crossing.
        EXPECT_GT (std::abs (signal[8000]) + std::abs (signal[8001]), 0.0) << power;
        EXPECT_TRUE (std::isfinite (e.dsp.getMeterValue (0)));
    }

    // A bypassed block stays a pure delay of its input, bad samples included.
    Engine e;
    std::vector<double> block (64, 0.25);
    block[3] = std::nan ("");
    double* channel = block.data();
    e.dsp.processBypassedDouble (64, &channel, &channel);
    // The delay line starts empty, so outputs 0 to 31 are zero. Output 34 is input 2, and output
    // 35 is the bad input 3.
    EXPECT_EQ (block[31], 0.0);
    EXPECT_EQ (block[34], 0.25);
    EXPECT_TRUE (std::isnan (block[35]));

    // Bad samples that a bypassed block left in the dry line never leave a
    // normally processed block, with Power on or off; bypass again is still
    // the pure delay.
    for (float power : { 1.0f, 0.0f })
    {
        Engine after;
        after.dsp.parameterChanged (3, power);
        std::vector<double> bypassed (64, 0.25);
        // So close to the end of the block that the delay has not released them yet: they would
        // come out at samples 28 and 29 of the next block.
        bypassed[60] = std::nan ("");
        bypassed[61] = INFINITY;
        double* in = bypassed.data();
        after.dsp.processBypassedDouble (64, &in, &in);
        std::vector<float> next (64, 0.25f);
        float* out = next.data();
        after.dsp.processFloat (64, &out, &out);
        for (size_t n = 0; n < next.size(); ++n)
            ASSERT_TRUE (std::isfinite (next[n])) << "power " << power << ", sample " << n;
    }
}

TEST (Engine, FloatAndDoubleAgreeAndStereoChannelsAreIndependent)
{
    Engine mono;
    Engine stereoFloat (44100.0, 2);
    auto reference = sine (220.0, 0.3, 44100.0, 4096);
    auto other = sine (330.0, 0.2, 44100.0, 4096);
    // The input is rounded to float first and then widened again, so both engines receive
    // identical numbers and the comparison below can be exact.
    std::vector<float> left (reference.begin(), reference.end()), right (other.begin(), other.end());
    std::vector<double> widened (left.begin(), left.end());
    mono.run (widened, 4096);

    float* channels[] = { left.data(), right.data() };
    stereoFloat.dsp.processFloat (4096, channels, channels);
    // The right channel carries a different signal, so any leak between the channels would make
    // the left one differ from the mono run.
    for (size_t n = 0; n < widened.size(); ++n)
        ASSERT_EQ (left[n], (float) widened[n]) << n;
}

TEST (Engine, AnyRateAndBlockPartitionGivesTheSameFiniteOutput)
{
    // Without parameter changes the output does not depend on how the host
    // cuts the signal into blocks (of 1 sample up to more than it prepared).
    for (double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0, 768000.0 })
        for (int channels : { 1, 2 })
        {
            const int length = 6000;
            std::vector<std::vector<double>> whole ((size_t) channels), pieces ((size_t) channels);
            for (int ch = 0; ch < channels; ++ch)
            {
                whole[(size_t) ch] = sine (1000.0 + 300.0 * ch, 0.8, rate, length);
                pieces[(size_t) ch] = whole[(size_t) ch];
            }

            // Two engines with the same preparation: one takes the signal in a single call, the
            // other in pieces.
            VandrelRX12Dsp a (nullptr), b (nullptr);
            a.prepareToPlay (rate, 512, channels, channels);
            b.prepareToPlay (rate, 512, channels, channels);

            std::vector<double*> pa, pb;
            for (int ch = 0; ch < channels; ++ch)
            {
                pa.push_back (whole[(size_t) ch].data());
                pb.push_back (pieces[(size_t) ch].data());
            }
            a.processDouble (length, pa.data(), pa.data());

            // Covers an empty block and blocks larger than the 512 prepared. The first six add up
            // to 4619 samples, so the last one is cut from 8192 to the remaining 1381.
            const int sizes[] = { 1, 0, 7, 512, 4096, 3, 8192 };
            int done = 0;
            for (int i = 0; done < length; ++i)
            {
                const int n = std::min (sizes[i % 7], length - done);
                // Every channel pointer has to move on by the samples already done, as the engine
                // reads from the start of what it is given.
                std::vector<double*> offset;
                for (auto* p : pb)
                    offset.push_back (p + done);
                b.processDouble (n, offset.data(), offset.data());
                done += n;
            }
            for (int ch = 0; ch < channels; ++ch)
                for (int n = 0; n < length; ++n)
                {
                    ASSERT_TRUE (std::isfinite (whole[(size_t) ch][(size_t) n])) << rate;
                    // Equality is exact, since even a rounding difference would mean that the
                    // result depends on where a block ends.
                    ASSERT_EQ (whole[(size_t) ch][(size_t) n], pieces[(size_t) ch][(size_t) n]) << rate << " ch " << ch << " n " << n;
                }
        }
}
