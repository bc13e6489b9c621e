/*
 * Checks the valve tables on three levels: the stored numbers, the plain lookup over them, and the
 * interpolation of the audio path, which has to agree with that lookup. In each table element 0 is
 * a scale, the reciprocal of the input range, and the samples follow it. The first tests compare
 * with fixed numbers, while later ones mostly take stored samples or the plain lookup as their
 * reference, so a wrong table shows in the first tests and a wrong interpolation in the last. The
 * tests only read the tables and can run in any order.
 */
#include "model/PhaseSplitter.h"
#include "model/ValveTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace Zanth::RX12;

namespace
{
// The order matters: it gives the columns of the expected samples and the order of hashing, and
// the tests by index rely on the grid table being 0, the plate tables 1 to 4 and the power stage 5
// and 6.
const double* const tables[] = { preampTriode1Grid,     preampTriode1PlateHot,  preampTriode1PlateCold, phaseSplitterPlateHot,
                                 phaseSplitterPlateCold, powerAmpPentodeHot,    powerAmpPentodeCold };

// Sample i of a table (element 0 is the scale).
double sample (const double* table, int i) { return table[1 + i]; }

// The relative part allows about 1.6e-7 at 325; the absolute part takes over near zero, where an
// expected -0.0006275556 would otherwise allow only 3e-13.
void expectTenDigits (double expected, double actual, const char* what, int index)
{
    EXPECT_NEAR (actual, expected, std::abs (expected) * 5e-10 + 5e-10) << what << " sample " << index;
}
} // namespace

TEST (ValveTables, TellingSamplesToTenSignificantDigits)
{
    // The values stand in the order of `tables`, one column for each table.
    struct Row { int index; double values[7]; };
    const Row rows[] = {
        { 0, { -15, 265, 182, 290, 199, 324.9993951, 222.9999999 } },
        { 256, { -11.25, 265, 182, 290, 199, 324.9554402, 222.9999218 } },
        { 512, { -7.500000008, 264.9999842, 182, 289.9998625, 199, 322.0201444, 222.9593328 } },
        { 640, { -5.625000136, 264.994061, 181.9999989, 289.9690462, 198.9999887, 307.0704609, 222.1176283 } },
        { 768, { -3.750002265, 263.0858387, 181.9938452, 284.9385309, 198.9700961, 263.1232775, 210.2912642 } },
        { 832, { -2.812509244, 248.6419214, 181.5703085, 263.2189946, 197.6658101, 231.0330933, 191.1739204 } },
        { 928, { -1.406326194, 184.749722, 152.348009, 193.1642069, 159.7998147, 176.4230724, 147.3073997 } },
        { 992, { -0.4690608102, 124.4822178, 99.13037796, 131.6328028, 104.5690822, 138.836169, 114.0230811 } },
        { 1024, { -0.0006275556, 92.05681402, 68.24862875, 98.87158792, 73.29698505, 120.6016587, 97.628157 } },
        { 1056, { 0.4674835173, 59.89236375, 38.62848555, 66.24754843, 42.96120045, 103.2789722, 82.11418021 } },
        { 1120, { 1.401111886, 18.37564211, 12.08365799, 20.68884275, 13.2363928, 73.28733467, 56.06087921 } },
        { 1280, { 3.609028119, 5.823591004, 4.350308817, 6.259150963, 4.657675106, 33.49186648, 24.99055058 } },
        { 1536, { 5.407422412, 2.891910199, 2.19695718, 3.090628359, 2.344659482, 16.76695011, 12.62206556 } },
        { 1792, { 6.018313771, 1.93369115, 1.47393329, 2.064314909, 1.571999824, 11.25190668, 8.426307724 } },
        { 2047, { 6.352228865, 1.455377796, 1.110715335, 1.553076408, 1.184326819, 8.468524059, 6.290821976 } },
    };
    // The reported number combines both indices: 50640 means table 5, sample 640.
    for (const auto& row : rows)
        for (int t = 0; t < 7; ++t)
            expectTenDigits (row.values[t], sample (tables[t], row.index), "table", t * 10000 + row.index);
}

TEST (ValveTables, EveryValueIsUnchangedBitForBit)
{
    // The generator solves the valve equations with the portable maths, so every
    // build machine must write exactly these tables: a hash (FNV-1a) of the bits
    // of every value, scales included, table after table.
    std::uint64_t hash = 1469598103934665603ull;
    // The bound is inclusive because the scale comes before the samples, so a table has one
    // element more than its size.
    for (const double* table : tables)
        for (int i = 0; i <= valveTableSize; ++i)
        {
            // Copying the bits makes the hash tell apart values that compare equal, such as 0.0
            // and -0.0.
            std::uint64_t bits;
            std::memcpy (&bits, &table[i], sizeof bits);
            // Bytes are taken by shifting, lowest first, so the result does not depend on the
            // machine's byte order. The multiplication wraps modulo 2^64, as the hash requires.
            for (int b = 0; b < 8; ++b)
                hash = (hash ^ ((bits >> (8 * b)) & 0xff)) * 1099511628211ull;
        }
    // A mismatch does not tell which value moved; the samples above help to find a larger change.
    // A deliberate change to the tables or their order needs a new constant here.
    EXPECT_EQ (hash, 0x35a2521051630443ull);
}

TEST (ValveTables, ScalesAndCurveShapes)
{
    for (int t = 0; t < 5; ++t)
        EXPECT_EQ (tables[t][0], 0.0333333333);
    EXPECT_EQ (powerAmpPentodeHot[0], 0.0125);
    EXPECT_EQ (powerAmpPentodeCold[0], 0.0125);

    // The grid passes its input unchanged well below cut-in of grid current.
    for (int i = 0; i <= 414; ++i)
        EXPECT_NEAR (sample (preampTriode1Grid, i), -15.0 + 30.0 * i / 2048.0, 1e-9);

    // Starts at 1 because each sample is compared with the one before it. The plate tables need
    // only never rise, as they begin almost flat: to ten digits, the first one reads 265 at both
    // sample 0 and sample 256.
    for (int i = 1; i < 2048; ++i)
    {
        EXPECT_GT (sample (preampTriode1Grid, i), sample (preampTriode1Grid, i - 1));
        EXPECT_LT (sample (powerAmpPentodeHot, i), sample (powerAmpPentodeHot, i - 1));
        EXPECT_LT (sample (powerAmpPentodeCold, i), sample (powerAmpPentodeCold, i - 1));
        for (int t = 1; t < 5; ++t)
            EXPECT_LE (sample (tables[t], i), sample (tables[t], i - 1));
    }
}

TEST (ValveTables, LookupClampsAndInterpolates)
{
    EXPECT_EQ (lookup (preampTriode1PlateCold, -100.0), 182.0);
    EXPECT_EQ (lookup (preampTriode1PlateCold, 100.0), sample (preampTriode1PlateCold, 2047));
    EXPECT_NEAR (lookup (preampTriode1PlateCold, 100.0), 1.110715335, 1e-9);
    // Zero falls at position 0.5 * 2047 = 1023.5, so the result is the mean of samples 1023 and
    // 1024, not sample 1024's -0.0006275556.
    EXPECT_NEAR (lookup (preampTriode1Grid, 0.0), -0.00794496125, 1e-11);

    // The ends of the input range give the end samples.
    for (const double* table : tables)
    {
        // The scale 0.0125 is 1 / 80, an input range of -40 to 40; the other scale stands for -15
        // to 15. As 0.0333333333 is slightly less than 1 / 30, an input of 15 lands about 1e-6 of
        // a step short of the last sample, hence the tolerance below.
        const double half = table[0] == 0.0125 ? 40.0 : 15.0;
        EXPECT_NEAR (lookup (table, half), sample (table, 2047), 1e-6);
        EXPECT_NEAR (lookup (table, -half), sample (table, 0), 1e-6);
        EXPECT_EQ (lookup (table, std::nan ("")), sample (table, 0));
    }
}

TEST (ValveTables, EqualGridVoltagesGiveNoPushPullOutput)
{
    const auto& hot = *interpolationTableFor (powerAmpPentodeHot);
    const auto& cold = *interpolationTableFor (powerAmpPentodeCold);
    // The grids include values beyond the range of -40 to 40, so the two sides must cancel exactly
    // where the lookup clamps as well.
    for (const auto* pentode : { &hot, &cold })
        for (double grid : { -100.0, -40.0, -3.1, 0.0, 0.123, 17.5, 40.0, 1e6 })
            EXPECT_EQ (runPowerStage<double> (*pentode, Zanth::DSP::join (grid, grid)), 0.0) << grid;

    // Beyond the table's range the output is limited by the end samples.
    EXPECT_NEAR (runPowerStage<double> (hot, Zanth::DSP::join (-60.0, 60.0)), 316.5, 0.05);
    // The first side sits at sample 0 and the second at sample 2047: 222.9999999 - 6.290821976 is
    // about 216.709.
    EXPECT_NEAR (runPowerStage<double> (cold, Zanth::DSP::join (-60.0, 60.0)), 216.7, 0.05);
}

TEST (ValveTables, AudioPathLookupsEqualThePlainLookupBitForBit)
{
    // Scalar, two-lane and four-lane interpolation, across the range, at its
    // ends, beyond them, at table positions and for non-finite inputs.
    const double inf = std::numeric_limits<double>::infinity();
    for (const double* table : { preampTriode1Grid, preampTriode1PlateHot, preampTriode1PlateCold, phaseSplitterPlateHot,
                                 phaseSplitterPlateCold, powerAmpPentodeHot, powerAmpPentodeCold })
    {
        const auto* fast = interpolationTableFor (table);
        ASSERT_NE (fast, nullptr);
        const double range = 1.0 / table[0];
        std::vector<double> inputs { 0.0, -0.0, range / 2, -range / 2, range, -range, 1e300, -1e300, inf, -inf, std::nan ("") };
        // Runs from -0.6 to 0.6 of the range, which goes a tenth of the range past each end.
        for (int i = 0; i <= 4000; ++i)
            inputs.push_back (-0.6 * range + 1.2 * range * i / 4000.0);
        for (int k = 0; k < 2047; k += 89)
            inputs.push_back ((k / 2047.0 - 0.5) * range); // on (or next to) a table position
        // The loop below reads four inputs at a time, so the count must be a multiple of four. The
        // 11 + 4001 + 23 inputs above make 4035, and one more is added.
        while (inputs.size() % 4 != 0)
            inputs.push_back (0.25);

        for (size_t i = 0; i < inputs.size(); i += 4)
        {
            const double* x = inputs.data() + i;
            const auto two = lookup (*fast, Zanth::DSP::Vec2 { x[0], x[1] });
            const auto four = lookup (*fast, Zanth::DSP::Vec4 { x[0], x[1], x[2], x[3] });
            const auto pair = lookup (*fast, Zanth::DSP::Vec2x2 { { x[0], x[1] }, { x[2], x[3] } });
            for (int lane = 0; lane < 4; ++lane)
            {
                // The plain lookup is the reference for every width. Exact comparison works for
                // the NaN input too, because the lookup answers it with the first sample.
                const double expected = lookup (table, x[lane]);
                ASSERT_EQ (lookup (*fast, x[lane]), expected) << x[lane];
                ASSERT_EQ (four[lane], expected) << x[lane];
                // (A named copy: GCC 12 under UBSan subscripts a conditional's vector wrongly.)
                const Zanth::DSP::Vec2 half = lane < 2 ? pair.lo : pair.hi;
                ASSERT_EQ (half[lane % 2], expected) << x[lane];
                if (lane < 2)
                    ASSERT_EQ (two[lane], expected) << x[lane];
            }
        }
    }
    EXPECT_EQ (interpolationTableFor (nullptr), nullptr);
}

TEST (ValveTables, CathodeLoopReadsInterpolateAtTheirPosition)
{
    // The cathodes keep their state in the plate tables' position units, which
    // must mean the same on both sides of the Output switch.
    ASSERT_EQ (preampTriode1PlateHot[0], preampTriode1PlateCold[0]);

    // Scalar and two-lane reads at positions inside, on, at and beyond the
    // ends of the table, and NaN: the plain interpolation at that position.
    const double inf = std::numeric_limits<double>::infinity();
    for (const double* table : { preampTriode1PlateHot, preampTriode1PlateCold })
    {
        const auto& fast = *interpolationTableFor (table);
        const std::vector<double> positions { 0.0, -0.0, 0.25, 1.0, 1023.5, 2046.0, 2046.75, 2047.0, 2047.5, 3000.0, 1e300, inf,
                                              -0.5, -1e300, -inf, std::nan ("") };
        // The second lane takes the position five places on, so the lanes hold different cases,
        // such as 0.0 beside 2046.0. Since 5 and 16 share no factor, each position also appears
        // once in the second lane.
        for (size_t i = 0; i < positions.size(); ++i)
        {
            const double p = positions[i], q = positions[(i + 5) % positions.size()];
            // NaN is replaced and the rest clamped before the conversion to int, which is
            // undefined for NaN and for values such as 1e300.
            const double pos = std::isnan (p) ? 0.0 : std::min (std::max (p, 0.0), 2047.0);
            const int k = (int) pos;
            // At 2047 the inner minimum makes the upper sample the same as the lower one, so the
            // difference is zero and nothing past the table is read. At 2046.75 it is sample 2046
            // plus three quarters of the step to 2047.
            const double expected = sample (table, k) + (sample (table, std::min (k, 2046) + 1) - sample (table, k)) * (pos - k);

            // The read returns its parts uncombined: the lower sample, the difference to the next
            // one and the fraction, which the caller joins as s + d * f.
            double s, d, f;
            readPlateTable (fast, p, s, d, f);
            EXPECT_EQ (s + d * f, expected) << p;
            Zanth::DSP::Vec2 s2, d2, f2;
            readPlateTable (fast, Zanth::DSP::Vec2 { p, q }, s2, d2, f2);
            EXPECT_EQ (s2[0], s) << p;
            EXPECT_EQ (d2[0], d) << p;
            EXPECT_EQ (f2[0], f) << p;
            double sq, dq, fq;
            readPlateTable (fast, q, sq, dq, fq);
            EXPECT_EQ (s2[1] + d2[1] * f2[1], sq + dq * fq) << q;
        }
    }
}
