// rx12_aliasing_bench: what the oversampling choices buy and cost.
//
// Aliasing: sines of 659.3, 2489 and 5003 Hz at 0.5 peak through the
// "Default" and "Lead" programs at 44.1, 48 and 96 kHz, for each choice; the
// figure is the energy between 20 Hz and 20 kHz outside +-6 Hz of every
// harmonic over the energy inside those bands (Blackman-Harris window, one
// second after 1.5 s of settling, 1 Hz bins), in dB: lower is cleaner.
//
// Cost: seconds of audio per CPU second of the engine, stereo at 48 kHz, for
// each choice, and High and Ultra relative to Standard (best of several runs).
// Prints tables; asserts nothing.
//
//   rx12_aliasing_bench [--quick]     --quick: the 48 kHz rows only

#include "common/Aliasing.h"
#include "model/VandrelRX12Dsp.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Zanth::VandrelRX12Dsp;

struct Program
{
    const char* name;
    float values[6]; // Gain, Tone, Volume, Power, Output, Cabinet
};
const Program programs[] = {
    { "Default", { 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f } },
    { "Lead", { 0.86f, 0.91f, 0.24f, 1.0f, 1.0f, 1.0f } },
};
const char* const choiceNames[] = { "Standard", "High", "Ultra" };

std::unique_ptr<VandrelRX12Dsp> engine (double rate, int channels, int choice, const Program& program)
{
    auto dsp = std::make_unique<VandrelRX12Dsp> (nullptr);
    dsp->prepareToPlay (rate, 512, channels, channels);
    dsp->prepareOversampling (rate, choice);
    dsp->setOversampling (choice);
    for (int i = 0; i < 6; ++i)
        dsp->parameterChanged (i, program.values[i]);
    return dsp;
}

double aliasingFigure (double rate, double frequency, const Program& program, int choice)
{
    const int settle = (int) std::lround (1.5 * rate), length = settle + (int) rate;
    std::vector<double> x ((size_t) length);
    for (int n = 0; n < length; ++n)
        x[(size_t) n] = 0.5 * std::sin (2.0 * M_PI * frequency * n / rate);
    auto dsp = engine (rate, 1, choice, program);
    for (int start = 0; start < length; start += 512)
    {
        double* channel = x.data() + start;
        dsp->processDouble (std::min (512, length - start), &channel, &channel);
    }
    return rx12aliasing::inharmonicToHarmonicDb (std::vector<double> (x.begin() + settle, x.end()), rate, frequency);
}

// Seconds of audio per CPU second: stereo, 48 kHz, blocks of 256, float.
double speed (int choice)
{
    const double rate = 48000.0;
    const int block = 256, seconds = 4;
    std::vector<float> left (block), right (block);
    float* channels[] = { left.data(), right.data() };
    double best = 0.0;
    for (int run = 0; run < 3; ++run)
    {
        auto dsp = engine (rate, 2, choice, programs[0]);
        const auto t0 = std::clock();
        for (int start = 0; start < seconds * (int) rate; start += block)
        {
            for (int n = 0; n < block; ++n)
                left[(size_t) n] = right[(size_t) n] = (float) (0.3 * std::sin (0.05 * (start + n)));
            dsp->processFloat (block, channels, channels);
        }
        const double cpu = (double) (std::clock() - t0) / CLOCKS_PER_SEC;
        best = std::max (best, seconds / cpu);
    }
    return best;
}
} // namespace

int main (int argc, char** argv)
{
#if defined(__x86_64__)
    // As in the plug-in: denormals flushed to zero.
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
    const bool quick = argc > 1 && std::strcmp (argv[1], "--quick") == 0;

    std::printf ("Aliasing: inharmonic / harmonic energy, 20 Hz - 20 kHz, dB (lower is cleaner)\n\n");
    std::printf ("| rate | sine | program | Standard | High | Ultra |\n|---|---|---|---|---|---|\n");
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        if (quick && rate != 48000.0)
            continue;
        for (double frequency : { 659.3, 2489.0, 5003.0 })
            for (const auto& program : programs)
            {
                std::printf ("| %.1f kHz | %g Hz | %s |", rate / 1000.0, frequency, program.name);
                for (int choice = 0; choice < 3; ++choice)
                {
                    std::printf (" %.1f |", aliasingFigure (rate, frequency, program, choice));
                    std::fflush (stdout);
                }
                std::printf ("\n");
            }
    }

    std::printf ("\nCost: engine, stereo 48 kHz, float, seconds of audio per CPU second (best of 3)\n\n");
    std::printf ("| choice | factor | audio s / CPU s | CPU relative to Standard |\n|---|---|---|---|\n");
    double standard = 0.0;
    for (int choice = 0; choice < 3; ++choice)
    {
        const double s = speed (choice);
        if (choice == 0)
            standard = s;
        std::printf ("| %s | %d | %.1f | %.2fx |\n", choiceNames[choice], VandrelRX12Dsp::oversamplingFactor (48000.0, choice), s, standard / s);
    }
    return 0;
}
