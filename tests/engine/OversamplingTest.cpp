// The High and Ultra oversampling choices: their factors, their timing against
// Standard, what they buy (less aliasing) and that a switch while running
// makes no click.

#include "common/Aliasing.h"
#include "model/VandrelRX12Dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using Zanth::VandrelRX12Dsp;

namespace
{
// The "Lead" program: the hardest-clipping settings.
void setLead (VandrelRX12Dsp& dsp)
{
    const float values[] = { 0.86f, 0.91f, 0.24f, 1.0f, 1.0f, 1.0f }; // Gain, Tone, Volume, Power, Output, Cabinet
    for (int i = 0; i < 6; ++i)
        dsp.parameterChanged (i, values[i]);
}

std::vector<double> sine (double frequency, double rate, int length)
{
    std::vector<double> s ((size_t) length);
    for (int n = 0; n < length; ++n)
        s[(size_t) n] = 0.5 * std::sin (2.0 * M_PI * frequency * n / rate);
    return s;
}

// Mono, in blocks of 512; `between` runs before each block with its index.
template <typename Between>
std::vector<double> render (int choice, double rate, std::vector<double> signal, Between&& between)
{
    VandrelRX12Dsp dsp (nullptr);
    dsp.prepareToPlay (rate, 512, 1, 1);
    dsp.prepareOversampling (rate, choice);
    dsp.setOversampling (choice);
    setLead (dsp);
    for (size_t start = 0, block = 0; start < signal.size(); start += 512, ++block)
    {
        between (dsp, (int) block);
        double* channel = signal.data() + start;
        dsp.processDouble ((int) std::min<size_t> (512, signal.size() - start), &channel, &channel);
    }
    return signal;
}

std::vector<double> render (int choice, double rate, const std::vector<double>& signal)
{
    return render (choice, rate, signal, [] (VandrelRX12Dsp&, int) {});
}

double largestStep (const std::vector<double>& x, size_t from, size_t to)
{
    double step = 0.0;
    for (size_t n = from + 1; n < to; ++n)
        step = std::max (step, std::abs (x[n] - x[n - 1]));
    return step;
}
} // namespace

TEST (Oversampling, FactorsByRateAndChoice)
{
    const struct { double rate; int standard, high, ultra; } cases[] = {
        { 44100.0, 4, 16, 32 }, { 48000.0, 4, 16, 32 }, { 96000.0, 2, 8, 16 }, { 192000.0, 1, 4, 8 },
    };
    for (const auto& c : cases)
    {
        VandrelRX12Dsp dsp (nullptr);
        dsp.prepareToPlay (c.rate, 512, 2, 2);
        const int expected[] = { c.standard, c.high, c.ultra };
        for (int choice : { 2, 0, 1 })
        {
            dsp.prepareOversampling (c.rate, choice);
            dsp.setOversampling (choice); // right after a prepare: at once
            EXPECT_EQ (dsp.getOversamplingFactor(), expected[choice]) << c.rate << " Hz, choice " << choice;
            EXPECT_EQ (dsp.latencySamples, 32);
        }
    }
}

TEST (Oversampling, HighAndUltraAreFiniteAlignedAndAliasLess)
{
    const double rate = 48000.0;
    // The controls glide to "Lead" over the first 50 ms and the circuit
    // settles: a second after the first, in 1 Hz bins (the window's main lobe
    // then stays within 6 Hz of a harmonic).
    const auto input = sine (659.3, rate, 96000);
    const auto standard = render (0, rate, input);
    const size_t from = 96000 - 48000;
    const std::vector<double> tail (standard.begin() + (long) from, standard.end());
    const double standardFigure = rx12aliasing::inharmonicToHarmonicDb (tail, rate, 659.3);

    for (int choice : { 1, 2 })
    {
        const auto output = render (choice, rate, input);
        ASSERT_TRUE (std::all_of (output.begin(), output.end(), [] (double y) { return std::isfinite (y); })) << choice;

        // Cross-correlation with Standard peaks at lag 0: the same 32-sample latency.
        int bestLag = 0;
        double best = -1.0;
        for (int lag = -16; lag <= 16; ++lag)
        {
            double sum = 0.0;
            for (size_t n = from; n + 16 < output.size(); ++n)
                sum += output[n] * standard[(size_t) ((long) n + lag)];
            if (sum > best)
                best = sum, bestLag = lag;
        }
        EXPECT_EQ (bestLag, 0) << "choice " << choice;

        const std::vector<double> part (output.begin() + (long) from, output.end());
        const double figure = rx12aliasing::inharmonicToHarmonicDb (part, rate, 659.3);
        EXPECT_LT (figure, standardFigure - 10.0) << "choice " << choice << ": " << figure << " dB against " << standardFigure << " dB";
    }
}

TEST (Oversampling, ASwitchWhileRunningMakesNoClick)
{
    // Switches at block starts, one while the fade of the one before is under
    // way. Around each, no step from one sample to the next is larger than the
    // largest step of the same render at any of the choices without a switch.
    const double rate = 48000.0;
    const auto input = sine (659.3, rate, 48000);
    double reference = 0.0;
    std::vector<double> plain;
    for (int choice : { 0, 1, 2 })
    {
        const auto output = render (choice, rate, input);
        reference = std::max (reference, largestStep (output, 4800, output.size()));
        if (choice == 0)
            plain = output;
    }

    const int switchBlocks[] = { 20, 21, 60 };
    const auto switched = render (0, rate, input, [&] (VandrelRX12Dsp& dsp, int block) {
        // Each choice's design is made first, as the processor does.
        const int choices[] = { 2, 1, 0 };
        for (int i = 0; i < 3; ++i)
            if (block == switchBlocks[i])
            {
                dsp.prepareOversampling (rate, choices[i]);
                dsp.setOversampling (choices[i]); // the second during the first's fade out
            }
    });
    ASSERT_TRUE (std::all_of (switched.begin(), switched.end(), [] (double y) { return std::isfinite (y); }));
    for (int block : switchBlocks)
    {
        const size_t from = (size_t) (block - 1) * 512, to = from + 6 * 480 + 2048; // fades, pause and more
        EXPECT_LE (largestStep (switched, from, to), reference) << "switch at block " << block;
    }
    // Up to the first switch the output is Standard's; after it, it is not.
    EXPECT_TRUE (std::equal (plain.begin(), plain.begin() + 20 * 512, switched.begin()));
    EXPECT_FALSE (std::equal (plain.begin() + 40 * 512, plain.begin() + 50 * 512, switched.begin() + 40 * 512));
}
