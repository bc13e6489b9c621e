/*
 * Designs the cabinet's six filter sections for one sample rate from tables of corner frequency, Q
 * and linear gain. The table index, the switch case and the section's place in the result are the
 * same number, so a reordering must change them together.
 */
#include "CabinetFilter.h"

#include "../common/dsp/PortableMath.h"

#include <algorithm>
#include <cmath>

namespace Zanth::RX12
{
std::array<DSP::FilterSection, numCabinetSections> designCabinet (double fs)
{
    static constexpr double frequencies[numCabinetSections] = { 125.0, 282.0, 606.0, 1050.0, 3872.0, 3872.0 };
    static constexpr double qs[numCabinetSections] = { 0.7071067811865475, 1.0, 0.6, 1.0, 0.84, 0.84 };
    static constexpr double gs[numCabinetSections] = { 1.0, 1.9952623149688795, 0.5188000389289611, 1.6788040181225603, 1.0, 1.0 };
    constexpr double pi = 3.141592653589793;

    std::array<DSP::FilterSection, numCabinetSections> sections {};
    for (int k = 0; k < numCabinetSections; ++k)
    {
        // Keeps the corner below half the sample rate, where sin (w) would reach zero and the
        // poles the unit circle: at 7000 Hz, 3872 becomes 3482.5.
        const double f = std::min (frequencies[k], 0.995 * fs / 2.0);
        const double w = 2.0 * pi * f / fs;
        const double sw = DSP::math::sin (w);
        const double cw = DSP::math::cos (w);
        const double Q = qs[k], G = gs[k];
        double b0, b1, b2, a0, a1, a2;

        switch (k)
        {
            case 0: // high-pass
            {
                const double alpha = sw / (2.0 * Q);
                a0 = 1.0 + alpha;
                b0 = G * (1.0 + cw) / 2.0;
                b1 = -G * (1.0 + cw);
                b2 = G * (1.0 + cw) / 2.0;
                a1 = -2.0 * cw;
                a2 = 1.0 - alpha;
                break;
            }
            case 1: // first-order low shelf
                sections[k] = DSP::firstOrderLowShelf (f, fs, G);
                // The helper returns a finished section, and skipping the division below matters
                // because b0 to a2 are unset here.
                continue;
            case 2: // peak
            {
                // The square root splits the gain between numerator and denominator, so the
                // response at f is A * A = G, here about -5.7 dB.
                const double A = std::sqrt (G);
                const double alpha = sw / (2.0 * Q);
                a0 = 1.0 + alpha / A;
                b0 = 1.0 + alpha * A;
                b1 = -2.0 * cw;
                b2 = 1.0 - alpha * A;
                a1 = -2.0 * cw;
                a2 = 1.0 - alpha / A;
                break;
            }
            case 3: // first-order high shelf
                sections[k] = DSP::firstOrderHighShelf (f, fs, G);
                continue;
            // Sections 4 and 5 are equal; each passes 0.84 at its corner, together about 0.71 or
            // -3 dB.
            default: // low-pass
            {
                const double alpha = sw / (2.0 * Q);
                a0 = 1.0 + alpha;
                b0 = G * (1.0 - cw) / 2.0;
                b1 = G * (1.0 - cw);
                b2 = G * (1.0 - cw) / 2.0;
                a1 = -2.0 * cw;
                a2 = 1.0 - alpha;
                break;
            }
        }
        // Scales a0 to 1; note that a1 comes before b2 in a section.
        sections[k] = { b0 / a0, b1 / a0, a1 / a0, b2 / a0, a2 / a0 };
    }
    return sections;
}
} // namespace Zanth::RX12
