#pragma once

#include "../common/dsp/FilterSection.h"
#include "ValveTables.h"

namespace Zanth::RX12
{
// Phase splitter with the tone and volume network behind it: one input, the two
// power-valve grid voltages out. Runs once per oversampled value.
struct SplitterCoefficients
{
    const double* coupling;       // fixed first-order high-pass
    const double* volumeCoupling; // first-order, knob-dependent
    const double* commonBranch;
    const double* sideBranch;
    const double* plateTable;     // Hot or Cold
};

struct SplitterState
{
    double& coupling;
    double& volumeA;
    double& volumeB;
    double& common;
    double& sideA;
    double& sideB;
};

inline void runSplitter (const SplitterCoefficients& c, SplitterState s, double v, double& ga, double& gb) noexcept
{
    const double h = DSP::runFirstOrder (c.coupling, v, s.coupling);
    const double sa = lookup (c.plateTable, h);
    const double sb = lookup (c.plateTable, -h);
    const double ya = DSP::runFirstOrder (c.volumeCoupling, sa, s.volumeA);
    const double yb = DSP::runFirstOrder (c.volumeCoupling, sb, s.volumeB);
    const double m = DSP::runFirstOrder (c.commonBranch, ya + yb, s.common);
    const double oa = DSP::runFirstOrder (c.sideBranch, ya - m, s.sideA);
    const double ob = DSP::runFirstOrder (c.sideBranch, yb - m, s.sideB);
    ga = m + oa;
    gb = m + ob;
}

// Push-pull pentodes: the difference of the two plate voltages, exactly 0 for
// equal grid voltages.
inline double runPowerStage (const double* pentodeTable, double ga, double gb) noexcept
{
    return lookup (pentodeTable, ga) - lookup (pentodeTable, gb);
}
} // namespace Zanth::RX12
