#pragma once

#include "../common/dsp/FilterSection.h"
#include "ValveTables.h"

namespace Zanth::RX12
{
// Two cathode-biased triodes with the input network in front, the gain network
// between them and the coupling network after them. Runs once per oversampled
// value; the coefficients are those of the current host sample.
struct PreampCoefficients
{
    const double* inputSection; // b0, b1, a1, b2, a2
    const double* gainNetwork;  // g, R, mHP, mBP, mLP
    const double* coupling;     // b0, b1, a1, b2, a2
    const double* plateTable;   // Hot or Cold
    double supply;              // 265 V Hot, 182 V Cold
    double cathodeRatio;
    double cathodeCoeff;
};

struct PreampState
{
    double* input;          // [2]
    double& cathode1;
    double& cathode2;
    double* gainNetwork;    // [2]: s1, s2
    double* coupling;       // [2]
};

inline double runPreamp (const PreampCoefficients& c, PreampState s, double u) noexcept
{
    const double y = DSP::runSecondOrder (c.inputSection, u, s.input[0], s.input[1]);
    const double vg = lookup (preampTriode1Grid, y);

    const double vk1 = s.cathode1;
    const double vp1 = lookup (c.plateTable, vg - vk1);
    s.cathode1 = vk1 + ((c.supply - vp1) * c.cathodeRatio - vk1) * c.cathodeCoeff;

    // Gain network: state-variable section in trapezoidal form.
    const double g = c.gainNetwork[0], R = c.gainNetwork[1];
    double& s1 = s.gainNetwork[0];
    double& s2 = s.gainNetwork[1];
    const double hp = (vp1 - (g + 2.0 * R) * s1 - s2) / (1.0 + g * g + 2.0 * R * g);
    const double bp = g * hp + s1;
    const double lp = g * bp + s2;
    s1 = 2.0 * g * hp + s1;
    s2 = 2.0 * g * bp + s2;
    const double w = c.gainNetwork[2] * hp + c.gainNetwork[3] * bp + c.gainNetwork[4] * lp;

    const double vk2 = s.cathode2;
    const double vp2 = lookup (c.plateTable, w - vk2);
    s.cathode2 = vk2 + ((c.supply - vp2) * c.cathodeRatio - vk2) * c.cathodeCoeff;

    return DSP::runSecondOrder (c.coupling, vp2, s.coupling[0], s.coupling[1]);
}
} // namespace Zanth::RX12
