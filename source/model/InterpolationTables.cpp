/*
 * Rearranges each raw valve curve into pairs of value and step to the next value, so that
 * interpolating needs only one pair. The first lookup builds all the tables; curves are matched by
 * address, so a copy of one yields nullptr.
 */
#include "ValveTables.h"

namespace Zanth::RX12
{
namespace
{
    const double* const curves[] = { preampTriode1Grid,     preampTriode1PlateHot, preampTriode1PlateCold,
                                     phaseSplitterPlateHot, phaseSplitterPlateCold, powerAmpPentodeHot,
                                     powerAmpPentodeCold };
    constexpr int numCurves = (int) (sizeof curves / sizeof curves[0]);

    struct Tables
    {
        InterpolationTable tables[numCurves];

        Tables()
        {
            for (int c = 0; c < numCurves; ++c)
            {
                // Element 0 of a curve is its scale, so the samples start at element 1.
                const double* t = curves[c] + 1;
                tables[c].scale = curves[c][0];
                for (int i = 0; i < valveTableSize; ++i)
                {
                    tables[c].entries[2 * i] = t[i];
                    // For the last entry both indices are valveTableSize - 1, so its step is 0 and
                    // nothing past the end is read.
                    tables[c].entries[2 * i + 1] = t[std::min (i, valveTableSize - 2) + 1] - t[i];
                }
            }
        }
    };
} // namespace

const InterpolationTable* interpolationTableFor (const double* table)
{
    static const Tables all; // thread-safe one-time construction
    for (int c = 0; c < numCurves; ++c)
        if (curves[c] == table)
            return &all.tables[c];
    return nullptr;
}
} // namespace Zanth::RX12
