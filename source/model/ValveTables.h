#pragma once

#include <algorithm>

namespace Zanth::RX12
{
// Valve transfer curves, generated at build time (tools/generate_valve_tables.cpp).
// Element 0 is the input scale S = 1 / R of the table's input range R; elements
// 1 to 2048 are the curve sampled from -R/2 in steps of R/2048.
constexpr int valveTableSize = 2048;

extern const double preampTriode1Grid[valveTableSize + 1];
extern const double preampTriode1PlateHot[valveTableSize + 1];
extern const double preampTriode1PlateCold[valveTableSize + 1];
extern const double phaseSplitterPlateHot[valveTableSize + 1];
extern const double phaseSplitterPlateCold[valveTableSize + 1];
extern const double powerAmpPentodeHot[valveTableSize + 1];
extern const double powerAmpPentodeCold[valveTableSize + 1];

// Linear interpolation over the table. Inputs at or beyond the ends of the
// range give the end samples; the range is spread over positions 0 to 2047,
// so the lookup never reads outside the table (NaN reads sample 0).
inline double lookup (const double* table, double x) noexcept
{
    const double p = x * table[0] + 0.5;
    const double pos = p > 1.0 ? 2047.0 : std::max (0.0, p) * 2047.0;
    const int i = (int) pos;
    const double f = pos - i;
    const double* t = table + 1;
    return t[i] + (t[std::min (i, 2046) + 1] - t[i]) * f;
}
} // namespace Zanth::RX12
