/*
 * Turns the Tone and Volume knob values into the three sections that runToneVolume applies to the
 * splitter's plate voltages. The tapered volume sets the resistances, and the cutoff and time
 * constants follow from those.
 */
#include "ToneVolumeNetwork.h"

#include "../common/dsp/PortableMath.h"

#include <algorithm>

namespace Zanth::RX12
{
namespace
{
    constexpr double pi = 3.141592653589793;
} // namespace

double volumeTaper (double volume)
{
    static constexpr double POTTAPER[11] = { 0.0, 0.00035, 0.0083, 0.02137, 0.03799, 0.05751, 0.15456, 0.36421, 0.64952, 0.97015, 1.0 };

    // A volume of 0.55 gives a = 5.5 and i = 5, so 0.05751 + 0.09705 * 0.5 = 0.106035. At full
    // volume i is 10, the fraction is 0 and the min keeps the index inside the table.
    const double a = volume > 1.0 ? 10.0 : std::max (0.0, volume) * 10.0;
    const int i = (int) a;
    return POTTAPER[i] + (POTTAPER[std::min (i, 9) + 1] - POTTAPER[i]) * (a - i);
}

ToneVolumeTargets designToneVolume (double tone, double volume, double fsO)
{
    const double vt = volumeTaper (volume);
    const double Rtone = tone * 500000.0;
    const double Rlow = (vt * 100000.0 * 220000.0) / (vt * 100000.0 + 220000.0);
    const double Rup = (1.0 - vt) * 100000.0 + 100000.0;
    const double Rsum = Rup + Rlow;

    const double fc = 1.0 / (Rsum * 2.0 * pi * 1e-7);
    const double kv = Rlow / Rsum;
    // Staying below half the rate keeps the tangent's argument in K under pi / 2.
    const double fcc = std::min (fc, 0.995 * fsO / 2.0);

    ToneVolumeTargets t {};
    t.volumeCoupling = DSP::firstOrderHighPass (fcc, fsO);

    const double T1 = Rlow * kv * 2.2e-9;
    const double T2 = (2.0 * Rsum + Rtone) * kv * 2.2e-9;
    const double T3 = Rtone * kv * 2.2e-9;
    const double T4 = (2.0 * Rup + Rtone) * kv * 2.2e-9;
    const double K = 2.0 * pi * fcc / DSP::math::tan (pi * fcc / fsO);

    // With the volume at 0, kv and all four time constants are 0. The formula would then give a1 =
    // 1, a pole on the unit circle.
    if (T1 != 0.0 || T2 != 0.0)
        t.commonBranch = { T1 * K / (1.0 + T2 * K), -T1 * K / (1.0 + T2 * K), (1.0 - T2 * K) / (1.0 + T2 * K), 0.0, 0.0 };
    else
        t.commonBranch = { 0.0, 0.0, 0.0, 0.0, 0.0 };

    if (T3 != 0.0 || T4 != 0.0)
        t.sideBranch = { (kv + T3 * K) / (1.0 + T4 * K), (kv - T3 * K) / (1.0 + T4 * K), (1.0 - T4 * K) / (1.0 + T4 * K), 0.0, 0.0 };
    else
        t.sideBranch = { kv, 0.0, 0.0, 0.0, 0.0 };
    return t;
}
} // namespace Zanth::RX12
