/*
 * Checks the filter designs of the gain, tone/volume and cabinet networks against reference
 * numbers. Single coefficients are compared directly; whole responses are turned into decibels, by
 * running a sine through the gain network's section and by evaluating the cabinet's sections on
 * the unit circle. Controls beyond 0 to 1 must give exactly the design of the nearer end, hence
 * the exact comparisons there. The cases share two constants and no state, so they can run in any
 * order.
 */
#include "model/CabinetFilter.h"
#include "model/GainNetwork.h"
#include "model/ToneVolumeNetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace Zanth;
using namespace Zanth::RX12;

namespace
{
// Four times 44100 Hz. The reference coefficients hold for this rate alone, so changing it means
// new numbers in the gain and tone/volume cases.
constexpr double fsO = 176400.0;
constexpr double pi = 3.141592653589793;

// Steady-state magnitude in dB of the gain network's state-variable section at f.
double stateVariableMagnitudeDb (const GainNetworkTargets& t, double f)
{
    double s1 = 0.0, s2 = 0.0, peak = 0.0;
    // One second to settle, then about four periods to measure. The cast truncates before the
    // multiplication: at 513 Hz, 176400 / 513 = 343.9 gives 343 * 4 = 1372 samples. With that many
    // samples in a period, the largest one misses the sine's true peak by less than 0.001 dB.
    const int settle = (int) fsO, measure = (int) (fsO / f) * 4;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double x = std::sin (2.0 * pi * f * n / fsO);
        // hp = x - 2R * bp - lp needs bp and lp of the same sample. Putting in bp = g * hp + s1
        // and lp = g * bp + s2 and solving for hp gives this quotient, so no delay enters the
        // loop.
        const double hp = (x - (t.g + 2.0 * t.R) * s1 - s2) / (1.0 + t.g * t.g + 2.0 * t.R * t.g);
        const double bp = t.g * hp + s1;
        const double lp = t.g * bp + s2;
        // Trapezoidal integrators: each state grows by twice its input times g. This has to follow
        // the lines above, which need the old states.
        s1 = 2.0 * t.g * hp + s1;
        s2 = 2.0 * t.g * bp + s2;
        if (n >= settle)
            peak = std::max (peak, std::abs (t.mHP * hp + t.mBP * bp + t.mLP * lp));
    }
    return 20.0 * std::log10 (peak);
}

double sectionMagnitudeDb (const DSP::FilterSection& s, double f, double rate)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / rate);
    const auto num = s[DSP::B0] + s[DSP::B1] * z1 + s[DSP::B2] * z1 * z1;
    // The leading coefficient is 1 and A1 and A2 are added here, so a recursion using the same
    // section subtracts them.
    const auto den = 1.0 + s[DSP::A1] * z1 + s[DSP::A2] * z1 * z1;
    return 20.0 * std::log10 (std::abs (num / den));
}
} // namespace

TEST (GainNetwork, CoefficientsAt176400)
{
    const auto half = designGainNetwork (0.5, fsO);
    EXPECT_NEAR (gainTaper (0.5), 0.149, 1e-12);
    EXPECT_NEAR (half.g, 0.0504231, 1e-7);
    EXPECT_NEAR (half.R, 2.97209, 1e-5);
    EXPECT_NEAR (half.mHP, 0.486043, 1e-6);
    EXPECT_NEAR (half.mBP, 0.642138, 1e-6);
    EXPECT_NEAR (half.mLP, 0.0, 1e-12);
    EXPECT_NEAR (half.coupling[DSP::B0], 0.00596708, 1e-8);
    EXPECT_NEAR (half.coupling[DSP::B1], 0.0, 1e-15);
    EXPECT_NEAR (half.coupling[DSP::A1], -1.86697, 1e-5);
    EXPECT_NEAR (half.coupling[DSP::B2], -0.00596708, 1e-8);
    EXPECT_NEAR (half.coupling[DSP::A2], 0.867034, 1e-6);

    const auto zero = designGainNetwork (0.0, fsO);
    EXPECT_EQ (zero.mHP, 0.0);
    EXPECT_EQ (zero.mBP, 0.0);
    EXPECT_EQ (zero.mLP, 0.0);

    const auto full = designGainNetwork (1.0, fsO); // the first-order branch
    EXPECT_NEAR (full.g, 0.0955814, 1e-7);
    EXPECT_NEAR (full.R, 5.27894, 1e-5);
    EXPECT_NEAR (full.mHP, 0.780835, 1e-6);
    EXPECT_NEAR (full.mBP, 8.16932, 1e-5);
}

TEST (GainNetwork, ValuesOutsideTheRangeAreLimited)
{
    const auto same = [] (const GainNetworkTargets& a, const GainNetworkTargets& b)
    { return a.g == b.g && a.R == b.R && a.mHP == b.mHP && a.mBP == b.mBP && a.mLP == b.mLP && a.coupling == b.coupling; };
    EXPECT_TRUE (same (designGainNetwork (1.5, fsO), designGainNetwork (1.0, fsO)));
    EXPECT_TRUE (same (designGainNetwork (-0.2, fsO), designGainNetwork (0.0, fsO)));

    for (int i = 0; i <= 100; ++i)
    {
        const auto t = designGainNetwork (i / 100.0, fsO);
        // Positive g and R keep the divisor 1 + g * g + 2 * R * g above 1 and the section stable,
        // even at position 0, where the mix weights are zero.
        EXPECT_GT (t.g, 0.0) << i;
        EXPECT_GT (t.R, 2.5) << i;
        EXPECT_LT (t.R, 28.5) << i;
    }
}

TEST (GainNetwork, MagnitudeResponse)
{
    const struct { double value, frequency, db; } cases[] = {
        { 0.5, 513.0, -21.82 }, { 0.9, 513.0, -5.33 }, { 1.0, 513.0, -5.16 }, { 0.5, 100.0, -33.06 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (stateVariableMagnitudeDb (designGainNetwork (c.value, fsO), c.frequency), c.db, 0.01)
            << c.value << " at " << c.frequency;
}

TEST (ToneVolumeNetwork, CoefficientsAt176400)
{
    EXPECT_NEAR (volumeTaper (0.5), 0.05751, 1e-12);
    const auto t = designToneVolume (0.5, 0.5, fsO);
    EXPECT_NEAR (t.volumeCoupling[DSP::B0], 0.999858, 1e-6);
    EXPECT_NEAR (t.volumeCoupling[DSP::A1], -0.999716, 1e-6);
    EXPECT_NEAR (t.commonBranch[DSP::B0], 0.00805648, 1e-8);
    EXPECT_NEAR (t.commonBranch[DSP::A1], -0.867912, 1e-6);
    EXPECT_NEAR (t.sideBranch[DSP::B0], 0.367144, 1e-6);
    EXPECT_NEAR (t.sideBranch[DSP::B1], -0.363379, 1e-6);
    EXPECT_NEAR (t.sideBranch[DSP::A1], -0.865749, 1e-6);

    // Tone acts on the highs. From B0, B1 and A1, the side branch's gain at DC is (B0 + B1) / (1 +
    // A1), about 0.028 both here and at tone 0.5. At half the sample rate it is 0 here, since B0
    // equals B1, but about 0.39 at tone 0.5.
    const auto darkTone = designToneVolume (0.0, 0.5, fsO);
    EXPECT_NEAR (darkTone.sideBranch[DSP::B0], 0.00296563, 1e-8);
    EXPECT_NEAR (darkTone.sideBranch[DSP::B1], 0.00296563, 1e-8);
    EXPECT_NEAR (darkTone.sideBranch[DSP::A1], -0.788494, 1e-6);

    const auto loud = designToneVolume (0.5, 1.3, fsO);
    const auto full = designToneVolume (0.5, 1.0, fsO);
    EXPECT_EQ (loud.volumeCoupling, full.volumeCoupling);
    EXPECT_EQ (loud.commonBranch, full.commonBranch);
    EXPECT_EQ (loud.sideBranch, full.sideBranch);
    EXPECT_EQ (volumeTaper (1.3), 1.0);

    // Volume 0: both branches give nothing to the power valves.
    const auto silent = designToneVolume (0.5, 0.0, fsO);
    EXPECT_EQ (silent.commonBranch, (DSP::FilterSection { 0, 0, 0, 0, 0 }));
    EXPECT_EQ (silent.sideBranch, (DSP::FilterSection { 0, 0, 0, 0, 0 }));
}

TEST (CabinetFilter, CoefficientsAndResponseAt48k)
{
    const auto cab = designCabinet (48000.0);
    // The literals are in the order B0, B1, A1, B2, A2, not with the B terms together. The
    // low-pass shows it: 4 * 0.048768 = 0.195073 equals 1 - 1.356589 + 0.551662, a gain of 1 at
    // DC.
    const DSP::FilterSection highPass { 0.988496665, -1.976993331, -1.976861, 0.988496665, 0.977125662 };
    const DSP::FilterSection lowPass { 0.048768335, 0.097536669, -1.356588622, 0.048768335, 0.55166196 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (cab[0][i], highPass[i], 1e-6) << i;
        EXPECT_NEAR (cab[4][i], lowPass[i], 1e-8) << i;
        EXPECT_EQ (cab[5][i], cab[4][i]);
    }
    EXPECT_EQ (cab[1][DSP::B2], 0.0);
    EXPECT_EQ (cab[3][DSP::A2], 0.0);

    const struct { double f, db; } response[] = {
        { 50, -10.2 }, { 200, 2.8 }, { 606, -2.1 }, { 1000, -0.2 }, { 3000, 3.6 }, { 5000, -5.2 }, { 8000, -22.8 }, { 12000, -42.2 },
    };
    for (const auto& r : response)
    {
        // The sections run in series, so their decibels add. The table is rounded to 0.1 dB, which
        // uses up 0.05 of the tolerance.
        double db = 0.0;
        for (const auto& s : cab)
            db += sectionMagnitudeDb (s, r.f, 48000.0);
        EXPECT_NEAR (db, r.db, 0.06) << r.f << " Hz";
    }
}
