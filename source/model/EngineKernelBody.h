// The engine's audio path, compiled once per instruction set: each
// EngineKernel*.cpp includes this file under its own compiler flags, and
// everything here lands in that instruction set's inline namespace, so the
// builds never share a symbol. The numbers do not depend on the build: every
// lane goes through the same operations in the same order.
//
// A block is worked through in chunks of up to EngineCore::chunkSize host
// samples, stage by stage:
//   1. per channel: dry path and input gain (a non-finite sample enters both as 0),
//      upsampling - `blockLanes` consecutive inputs side by side;
//   2. smoothing of the controls, one step per host sample;
//   3. the oversampled circuit (preamp, splitter with tone and volume, power
//      stage) as a software pipeline, two channels side by side, the two
//      push-pull halves side by side;
//   4. decimation, `blockLanes` outputs side by side, interleaved with (on
//      64-bit ARM followed by)
//   5. the output transformer, output high-pass, cabinet and the Cabinet and
//      Power crossfades, two channels side by side (on 64-bit ARM a lone
//      channel's cabinet sections side by side instead); then the meter and
//      the output.

#pragma once

#include "../common/dsp/PortableMath.h"
#include "EngineCore.h"
#include "OutputStage.h"
#include "PhaseSplitter.h"
#include "PreampStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Zanth::RX12
{
inline namespace RX12_ISA
{
namespace
{
    using DSP::Vec2;
    using DSP::Vec2x2;
    using DSP::Wide;

    // Consecutive samples of one signal, side by side.
    // upGroups and downGroups: blocks summed at once in the convolutions, as
    // many as the registers hold.
#if defined(__AVX512F__)
    using Block = double __attribute__ ((vector_size (64)));
    constexpr int blockLanes = 8, upGroups = 2, downGroups = 4;
#elif defined(__AVX__)
    using Block = DSP::Vec4;
    constexpr int blockLanes = 4, upGroups = 2, downGroups = 4;
#elif defined(RX12_ISA_NEON)
    // One register per block; both convolutions take two taps a step (one
    // load for the pair, a multiplication by each lane). The up-sampling keeps
    // two blocks' sums of every phase in registers (with four they spill);
    // the down-sampling two for a lone channel, and for a pair of channels
    // one above four phases (its taps already meet both; more sums there cost
    // more than they save). Up to four phases the decimation's tap groups are
    // unrolled whole, and a pair keeps two blocks' sums as well. The output
    // stages run after the whole chunk's decimation (see decimateAndOutput).
    using Block = Vec2;
    constexpr int blockLanes = 2, upGroups = 2, downGroups = 1, monoDownGroups = 2;
    constexpr bool interleavedOutput = false;
    constexpr bool unrollDecimation (int factor) noexcept { return factor <= 4; }
    constexpr int downGroupsFor (int factor) noexcept { return unrollDecimation (factor) ? 2 : downGroups; }
#else
    using Block = Vec2x2;
    constexpr int blockLanes = 4, upGroups = 1, downGroups = 1;
#endif
#if ! defined(RX12_ISA_NEON)
    constexpr bool interleavedOutput = true;
    constexpr int monoDownGroups = downGroups; // a lone channel's decimation
    constexpr bool unrollDecimation (int) noexcept { return false; }
    constexpr int downGroupsFor (int) noexcept { return downGroups; } // a pair's, by factor
#endif
    static_assert (EngineCore::pad >= blockLanes && EngineCore::chunkSize % blockLanes == 0);

#if defined(RX12_ISA_NEON)
    // (GCC 12 moves a memcpy'd vector through integer registers and the stack.)
    inline Block loadBlock (const double* p) noexcept { return vld1q_f64 (p); }
    inline void storeBlock (double* p, Block b) noexcept { vst1q_f64 (p, b); }
#else
    inline Block loadBlock (const double* p) noexcept
    {
        Block b;
        std::memcpy (&b, p, sizeof b);
        return b;
    }

    inline void storeBlock (double* p, Block b) noexcept { std::memcpy (p, &b, sizeof b); }
#endif

#if defined(RX12_ISA_NEON)
    // Blocks {p[0], p[1]} and {p[2], p[3]} by one load pair, p moved down by
    // four doubles. (GCC 12 makes two such vector loads into a pair only
    // where they meet in its schedule.)
    inline void loadPairDown (const double*& p, Block& a, Block& b) noexcept
    {
        // (Into locals: an output straight into an array element kept the
        // array in memory.)
        Block x, y;
        const double* at = p;
        asm ("ldp %q0, %q1, [%2], #-32" : "=w"(x), "=w"(y), "+r"(at) : "m"(*(const double (*)[4]) p));
        a = x;
        b = y;
        p = at;
    }
#endif

    // Tap k (also given spread over two lanes) times a block.
    inline Block tapTimes ([[maybe_unused]] double k, [[maybe_unused]] Vec2 spread, Block x) noexcept
    {
#if defined(__AVX__)
        return k * x;
#elif defined(RX12_ISA_NEON)
        return spread * x;
#else
        return { spread * x.lo, spread * x.hi }; // a memory operand, no shuffle
#endif
    }

    // Phase i of input n to phases[i][n]; x[-32 .. -1] are the inputs before x[0].
    // Each input block is loaded once and meets tap j of every phase; each
    // phase's sum runs over j in order from +0 (a zero tap adds nothing to it,
    // so a phase stops at its last non-zero tap). upGroups blocks at a time, so
    // that upGroups * F sums are under way at once.
    //
    // Above four phases, they are worked through four at a time (each phase's
    // sum is the same), so that the sums stay in registers.
    template <int F>
    void upsamplePhases (const DSP::Oversampler::PhaseView& o, const double* x, int num, double (*phases)[EngineCore::chunkSize + EngineCore::pad]) noexcept
    {
        constexpr int G = upGroups, span = G * blockLanes;
        static_assert (EngineCore::chunkSize % span == 0);
#if defined(RX12_ISA_NEON)
        // Every phase runs over the same taps, so that the loops have a fixed
        // length and no phase a tail of its own: the taps past a phase's last
        // non-zero one are 0, and a zero product (every input is finite)
        // leaves a sum as it is, as the sum starts at +0 and is never -0.
        // So do the products left out: the last tap of each phase but the
        // first (below).
        constexpr int common = DSP::Oversampler::upsamplerLength;
        const bool lastTap = o.first == 0;
#else
        int common = DSP::Oversampler::upsamplerLength;
        for (int i = 0; i < F; ++i)
            common = std::min (common, o.taps (i));
#endif

        for (int n = 0; n < num; n += span) // the last lanes may run past num, within the chunk
        {
            Block sum[F][G] {};
            int j = 0;
#if defined(RX12_ISA_NEON)
            // Two taps a step: each phase's taps j and j + 1 from one load,
            // each block multiplied by its lane (the same products as by the
            // tap in both lanes), each sum taking tap j first. Unrolled
            // whole, so that each input block is loaded once: block g's
            // inputs at taps j + 2 and j + 3 are block g - 1's at j and j + 1.
#pragma GCC unroll 16
            for (; j + 1 < common; j += 2)
            {
                float64x2_t k[F];
                for (int i = 0; i < F; ++i)
                    k[i] = vld1q_f64 (o.kernel (i) + j);
                for (int g = 0; g < G; ++g)
                {
                    const Block v = loadBlock (x + n + g * blockLanes - j);
                    const Block w = loadBlock (x + n + g * blockLanes - j - 1);
                    for (int i = 0; i < F; ++i)
                        sum[i][g] = sum[i][g] + vmulq_laneq_f64 (v, k[i], 0);
                    for (int i = 0; i < F; ++i)
                        sum[i][g] = sum[i][g] + vmulq_laneq_f64 (w, k[i], 1);
                }
            }
            // The last tap (j = 32) is 0 in every phase but the first: there
            // phase p's place in the kernel, 32 times the factor plus p, lies
            // past its end.
            static_assert (common == 33);
            if (lastTap)
                for (int g = 0; g < G; ++g)
                    sum[0][g] = sum[0][g] + tapTimes (o.kernel (0)[j], o.spread (0)[j], loadBlock (x + n + g * blockLanes - j));
#else
            for (; j < common; ++j)
                for (int g = 0; g < G; ++g)
                {
                    const Block v = loadBlock (x + n + g * blockLanes - j);
                    for (int i = 0; i < F; ++i)
                        sum[i][g] = sum[i][g] + tapTimes (o.kernel (i)[j], o.spread (i)[j], v);
                }
#endif
            for (int i = 0; i < F; ++i)
                for (int g = 0; g < G; ++g)
                {
#if ! defined(RX12_ISA_NEON)
                    for (int t = j; t < o.taps (i); ++t)
                        sum[i][g] = sum[i][g] + tapTimes (o.kernel (i)[t], o.spread (i)[t], loadBlock (x + n + g * blockLanes - t));
#endif
                    storeBlock (phases[i] + n + g * blockLanes, sum[i][g]);
                }
        }
    }

    template <int F>
    void upsample (const DSP::Oversampler& o, const double* x, int num, double (*phases)[EngineCore::chunkSize + EngineCore::pad]) noexcept
    {
        constexpr int P = F > 4 ? 4 : F;
        static_assert (F % P == 0);
        for (int first = 0; first < F; first += P)
            upsamplePhases<P> ({ o, first }, x, num, phases + first);
    }

#if defined(RX12_ISA_NEON)
    // A lone channel runs its input network and coupling section in the two
    // lanes of one vector (see runCircuit).
    constexpr bool pairedSections = true;
#else
    constexpr bool pairedSections = false;
#endif

    // Host sample n's gain network row, and for a lone channel its paired sections.
    void setGainRow (EngineCore& c, int n, const double* smoothed) noexcept
    {
        setGainNetworkRow (c.chunkGain[n], smoothed + EngineCore::gainNetwork, smoothed + EngineCore::gainCoupling);
        if (pairedSections && c.numChannels % 2 == 1)
        {
            for (int k = 0; k < 5; ++k)
                c.chunkInputCoupling[n][k] = DSP::join (c.preampInputSection[k], c.chunkGain[n].coupling[k]);
            for (int k = 0; k < 3; ++k)
                c.chunkSplitterCommon[n][k] = DSP::join (c.splitterCoupling[k], smoothed[EngineCore::commonBranch + k]);
        }
    }

    // One smoothing step for each host sample of the chunk, all values side by
    // side: row n of chunkSmoothed (and of chunkGain) gets host sample n's
    // values. Once a step leaves every value exactly as it is (the values have
    // reached their targets, or come so close that the step rounds away), every
    // further step does too: the rows already written stay valid and only
    // missing ones are filled.
    void smoothChunk (EngineCore& c, int num) noexcept
    {
        alignas (64) double next[EngineCore::smoothedStorage];
        for (int i = 0; i < EngineCore::smoothedStorage; ++i)
            next[i] = c.smoothedValues[i] + (c.targetValues[i] - c.smoothedValues[i]) * c.smoothingCoeff;
        if (std::memcmp (next, c.smoothedValues, sizeof next) == 0)
        {
            for (int n = c.steadyRows; n < num; ++n)
            {
                std::copy (c.smoothedValues, c.smoothedValues + EngineCore::smoothedStorage, c.chunkSmoothed[n]);
                setGainRow (c, n, c.smoothedValues);
            }
            c.steadyRows = std::max (c.steadyRows, num);
            return;
        }

        constexpr int blocks = EngineCore::smoothedStorage / blockLanes;
        Block value[blocks], target[blocks];
        for (int b = 0; b < blocks; ++b)
        {
            value[b] = loadBlock (c.smoothedValues + b * blockLanes);
            target[b] = loadBlock (c.targetValues + b * blockLanes);
        }
        for (int n = 0; n < num; ++n)
            for (int b = 0; b < blocks; ++b)
            {
                value[b] = value[b] + (target[b] - value[b]) * c.smoothingCoeff;
                storeBlock (c.chunkSmoothed[n] + b * blockLanes, value[b]);
            }
        for (int b = 0; b < blocks; ++b)
            storeBlock (c.smoothedValues + b * blockLanes, value[b]);
        for (int n = 0; n < num; ++n)
            setGainRow (c, n, c.chunkSmoothed[n]);
        c.steadyRows = 0;
    }

    constexpr int floorMod (int d, int q) noexcept { return ((d % q) + q) % q; }
    constexpr int floorDiv (int d, int q) noexcept { return (d - floorMod (d, q)) / q; }

    // The length of a row of a channel's upsampled values and of its values to
    // decimate: one phase's.
    constexpr std::ptrdiff_t upRowLength = EngineCore::chunkSize + EngineCore::pad;
    constexpr std::ptrdiff_t downRowLength = EngineCore::downHistory + EngineCore::chunkSize + EngineCore::pad;

    // On 64-bit ARM the circuit's groups with every value are inlined whole
    // into their loops and a pair's others' steps kept out of line: left to
    // itself GCC 12 makes calls of some of the former above four phases.
#if defined(RX12_ISA_NEON)
    constexpr bool placedGroups = true;
    #define RX12_CIRCUIT_INLINE __attribute__ ((always_inline))
    #define RX12_CIRCUIT_OUT_OF_LINE __attribute__ ((noinline))
#else
    constexpr bool placedGroups = false;
    #define RX12_CIRCUIT_INLINE
    #define RX12_CIRCUIT_OUT_OF_LINE
#endif

    // The circuit pipeline: seven steps, `lag` steps apart; values between the
    // steps wait in rings of `ring` (> lag). Steps run in groups of
    // `groupSize` (a multiple of every factor and of `ring`).
    constexpr int lag = 2, numSteps = 7, ring = 4, groupSize = 4;
    static_assert (ring > lag && groupSize % ring == 0);

#if defined(RX12_ISA_NEON)
    // Whether the u-th step of a group takes, for the chain's step that is k
    // steps behind the group's first, another host sample than the step
    // before it did (and always at the group's first step). For a group whose
    // host samples are known at compile time: one that starts at `at` among a
    // host sample's values, or anywhere up to four phases, or lies inside a
    // host sample's values when `at` is negative.
    template <int F>
    constexpr bool freshHost (int at, int u, int k) noexcept
    {
        const auto host = [at] (int d) { return groupSize % F == 0 ? floorDiv (d, F) : at >= 0 ? floorDiv (at + d, F) : 0; };
        const int d = u - k * lag;
        return u == 0 || host (d) != host (d - 1);
    }

    // A copy of a host sample's row of N coefficients for a group's steps,
    // read by the steps that take another host sample than the step before
    // (`fresh`). The copy stays in registers; the row itself would be read
    // again after every store to the buffers, which might be the row as far
    // as the compiler knows.
    template <typename E, int N>
    struct HeldRow
    {
        E values[N];

        template <bool fresh>
        const E* get (const E* row) noexcept
        {
            if constexpr (fresh)
                for (int k = 0; k < N; ++k)
                    values[k] = row[k];
            return values;
        }
    };
#endif

    // A ring of Wide<T> values between two steps. On 64-bit ARM a pair of
    // vectors' halves are held apart: GCC 12 keeps a ring of pairs in memory.
    template <typename T>
    struct WideRing
    {
        Wide<T> value[ring] {};
        Wide<T> get (int slot) const noexcept { return value[slot]; }
        void put (int slot, Wide<T> v) noexcept { value[slot] = v; }
    };
#if defined(RX12_ISA_NEON)
    template <>
    struct WideRing<Vec2>
    {
        Vec2 low[ring] {}, high[ring] {};
        Wide<Vec2> get (int slot) const noexcept { return DSP::join (low[slot], high[slot]); }
        void put (int slot, Wide<Vec2> v) noexcept
        {
            low[slot] = DSP::lowHalf (v);
            high[slot] = DSP::highHalf (v);
        }
    };
#endif

    // The oversampled circuit of one pair of channels over a chunk, F values
    // per host sample; with `mono`, of the pair's first channel alone (a mono
    // engine, or the odd last channel).
    //
    // The circuit is a chain of recursive sections, two of them closed through
    // a valve-table lookup (the cathodes): run value by value, each value would
    // wait for the whole chain, longer than the processor can look ahead. So it
    // runs as a software pipeline of seven steps - input network and grid;
    // first triode; gain network; second triode and coupling; splitter valve;
    // tone and volume network; power stage - each on a different value. Every
    // step still sees the values in order, with its own states, so the numbers
    // are exactly those of running the chain value by value.
    //
    // A pair runs its two channels in the two lanes of each vector. One channel
    // runs as scalars (the push-pull halves still side by side), and puts the
    // two cathode loops - the same table and constants for different values -
    // in the two lanes of one vector instead: the same operations lane by
    // lane, so the same numbers as the channel's lane in a pair. On 64-bit
    // ARM, outside the first and last groups of the chunk, it puts more side
    // by side, each lane with its own coefficients: the input network and the
    // coupling section (both second-order), the splitter's coupling section
    // and the common branch (both first-order), and each of the gain
    // network's state updates and the output it comes with; and it reads the
    // grid's table for two values at once.
    template <int F, bool mono, int first = 0, int last = numSteps - 1>
    void runCircuit (EngineCore& c, int num, int pair) noexcept
    {
        using T = std::conditional_t<mono, double, Vec2>;
        const int hot = c.outputHigh ? 1 : 0;
        const PreampCoefficients preamp = PreampCoefficients::make (c.preampInputSection.data(), c.gridTable, c.plateTables[hot],
                                                                    hot ? 265.0 : 182.0, c.cathodeRatio, c.cathodeCoeff);
        const SplitterCoefficients splitter { c.splitterCoupling.data(), c.splitterTables[hot] };
        const InterpolationTable& pentode = *c.pentodeTables[hot];
#if defined(RX12_ISA_NEON)
        // A lone channel reads the splitter's plate table for {h, -h} from h
        // times {scale, -scale}: one multiplication, the same positions, as
        // (-h) * scale is -(h * scale).
        [[maybe_unused]] const Vec2 pushPullScale { splitter.plateTable->scale, -splitter.plateTable->scale };
#endif

        // A pair's state, or its first lane.
        const auto load = [] (Vec2 v) -> T {
            if constexpr (mono)
                return v[0];
            else
                return v;
        };
        const auto loadWide = [] (const Vec2x2& v) -> Wide<T> {
            if constexpr (mono)
                return Vec2 { v.lo[0], v.hi[0] };
            else
                return DSP::toWide (v);
        };
        const auto store = [] (Vec2& to, T v) {
            if constexpr (mono)
                to[0] = v;
            else
                to = v;
        };
        const auto storeWide = [] (Vec2x2& to, Wide<T> v) {
            if constexpr (mono)
            {
                to.lo[0] = v[0];
                to.hi[0] = v[1];
            }
            else
                to = DSP::fromWide (v);
        };

        // Local copies, so that the states stay in registers through the loop.
        EngineCore::PairState& p = c.pairs[pair];
        T preampInput[2] = { load (p.preampInput[0]), load (p.preampInput[1]) };
        T cathode1 = load (p.cathode1), cathode2 = load (p.cathode2);
        Vec2 cathodes = { p.cathode1[0], p.cathode2[0] }; // one channel's two cathodes side by side
        T gainNetwork[2] = { load (p.gainNetwork[0]), load (p.gainNetwork[1]) };
        T coupling[2] = { load (p.coupling[0]), load (p.coupling[1]) };
        T splitterCoupling = load (p.splitterCoupling);
        Wide<T> volumeCoupling = loadWide (p.volumeCoupling);
        T commonBranch = load (p.commonBranch);
        Wide<T> sideBranch = loadWide (p.sideBranch);
        // A lone channel's states of the sections that run side by side: the
        // input network (lane 0) and coupling section (lane 1), then the
        // splitter's coupling section (lane 0) and the common branch (lane 1).
        [[maybe_unused]] Vec2 pairedStates[pairedSections ? 3 : 2] {};

        EngineCore::ChannelBuffers& left = c.buffers[2 * pair];
        EngineCore::ChannelBuffers& right = c.buffers[2 * pair + 1];
        const int count = num * F; // oversampled values in the chunk

        // Steps `first` to `last` run in this pass: all seven, or 0 to 3 and
        // then 4 to 6 (runCircuitPasses). Between those two the second
        // triode's output waits in the upsampled values' place, each value
        // where its input was (read by then).
        static_assert ((first == 0 && (last == 3 || last == numSteps - 1)) || (first == 4 && last == numSteps - 1));
        constexpr bool preamp3 = first == 0;

        // At step i, step s of the chain takes value i - (s - first) * lag: each value waits
        // `lag` steps between two steps, so that it is ready by then and no
        // step's work queues behind another's (the cathodes' loops are the
        // longest chains).
        T vg[ring] {}, vp1[ring] {}, w[ring] {}, v[ring] {};
        WideRing<T> plates, grids;
        // Within a group of steps, which ring slot a step's value belongs to is
        // known at compile time, so the values between the steps stay in
        // registers; so are its phase and host sample up to four phases (a
        // group then spans whole host samples). Above that a group lies within
        // one host sample's values: `at` is where it starts among them when
        // that is known at compile time (so are the phases and host samples
        // then), `inside` a group at least `depth` values in (every step's
        // value is of the group's host sample, its phase a fixed offset from
        // the group's), `anywhere` one whose are worked out as it runs.
        static_assert (groupSize % F == 0 || F % groupSize == 0);
        constexpr int depth = (last - first) * lag, anywhere = -1, inside = -2;
#if defined(RX12_ISA_NEON)
        // The host sample of a group with every value (its first, up to four
        // phases), counted along with the loops: GCC 12 does not follow
        // base / F from group to group, and works out every row's and
        // buffer's place afresh in each group instead of moving it on.
        int hostCount = 0;
#endif
        const auto group = [&] (int base, auto allActive, auto start) RX12_CIRCUIT_INLINE {
            constexpr bool all = decltype (allActive)::value;
            constexpr int at = decltype (start)::value;
            static_assert (at == anywhere || groupSize % F != 0);
#if defined(RX12_ISA_NEON)
            const int hostBase = all ? hostCount : (int) ((unsigned) base / F);
#else
            // (The x86-64 kernels keep the signed division they were measured with.)
            const int hostBase = base / F;
#endif
#if defined(RX12_ISA_NEON)
            // A lone channel's rows of coefficients, each read once for the
            // group's steps that take the same host sample.
            [[maybe_unused]] HeldRow<GainNetworkRow, 1> gainRow;
            [[maybe_unused]] HeldRow<Vec2, 5> inputCouplingRow;
            [[maybe_unused]] HeldRow<Vec2, 3> splitterCommonRow;
            [[maybe_unused]] HeldRow<double, 3> volumeRow, sideRow;
            static_assert (! (mono && all) || at != anywhere || groupSize % F == 0);
#endif
            const auto step = [&] (auto position) RX12_CIRCUIT_INLINE {
                constexpr int u = decltype (position)::value;
                const auto active = [&] (int s) { return all || (base + u - (s - first) * lag >= 0 && base + u - (s - first) * lag < count); };
                // Value base + u - (s - first) * lag: its ring slot, phase and host sample.
                const auto slot = [&] (int s) { return floorMod (u - (s - first) * lag, ring); };
                // (Only asked of a step that has a value: its index is not negative.)
                const auto phase = [&] (int s) {
                    const int d = u - (s - first) * lag;
                    if constexpr (groupSize % F == 0)
                        return floorMod (d, F);
                    else if constexpr (at >= 0)
                        return floorMod (at + d, F);
                    else // (inside, the accessors below count from the group's place instead)
                        return (int) ((unsigned) (base + d) % F);
                };
                const auto hostOf = [&] (int s) {
                    const int d = u - (s - first) * lag;
                    if constexpr (groupSize % F == 0)
                        return hostBase + floorDiv (d, F);
                    else if constexpr (at >= 0)
                        return hostBase + floorDiv (at + d, F);
                    else if constexpr (at == inside)
                        return hostBase;
                    else
                        return (int) ((unsigned) (base + d) / F);
                };
#if defined(RX12_ISA_NEON)
                // (A lone channel's groups at the chunk's ends run inline,
                // where GCC 12 cannot tell that a step with a value has a host
                // sample of at least 0 and warns of reads before the rows:
                // there it is held to 0, which it is anyway.)
                const auto host = [&] (int s) { return mono && ! all ? std::max (hostOf (s), 0) : hostOf (s); };
#else
                const auto& host = hostOf;
#endif
                // Step s's value among a channel's upsampled values, and (the
                // last step's) among its values to decimate. Inside, counted
                // through the rows from the first, which lie one after another,
                // from where the group's first value sits. (They name only
                // what the step names anyway, and store rather than hand out a
                // reference: either way more of the x86-64 kernels' addresses
                // would wait on the stack.)
                [[maybe_unused]] const auto inUp = [&] (int s) {
                    return (std::ptrdiff_t) ((unsigned) base % F) * upRowLength + hostBase + (u - (s - first) * lag) * upRowLength;
                };
                [[maybe_unused]] const auto inDown = [&] (int s) {
                    return (std::ptrdiff_t) ((unsigned) base % F) * downRowLength + EngineCore::downHistory + hostBase
                           + (u - (s - first) * lag) * downRowLength;
                };
                const auto up = [&] (const EngineCore::ChannelBuffers& b, int s) -> double {
                    if constexpr (at == inside)
                        return (&b.up[0][0])[inUp (s)];
                    return b.up[phase (s)][host (s)];
                };
                [[maybe_unused]] const auto toUp = [&] (EngineCore::ChannelBuffers& b, int s, double x) {
                    if constexpr (at == inside)
                        (&b.up[0][0])[inUp (s)] = x;
                    else
                        b.up[phase (s)][host (s)] = x;
                };
                const auto toDown = [&] (EngineCore::ChannelBuffers& b, int s, double x) {
                    if constexpr (at == inside)
                        (&b.down[0][0])[inDown (s)] = x;
                    else
                        b.down[phase (s)][EngineCore::downHistory + host (s)] = x;
                };

                // The cathodes' loops, the longest chains, first; any order is
                // right, as every ring slot a step reads differs from the one
                // the step before it writes in this step.
                if constexpr (preamp3)
                {
                    if constexpr (mono && pairedSections && all)
                    {
                        // Also the input network (step 0) and the coupling
                        // section (step 3) side by side.
                        const Vec2 vp = runCathodeLoop (preamp, cathodes, Vec2 { vg[slot (1)], w[slot (3)] });
                        vp1[slot (1)] = vp[0];
#if defined(RX12_ISA_NEON)
                        const Vec2* inputCoupling = inputCouplingRow.get<freshHost<F> (at, u, 3 - first)> (c.chunkInputCoupling[host (3)]);
#else
                        const Vec2* inputCoupling = c.chunkInputCoupling[host (3)];
#endif
                        const Vec2 y = DSP::runSecondOrder (inputCoupling, DSP::join (up (left, 0), vp[1]),
                                                            pairedStates[0], pairedStates[1]);
                        v[slot (3)] = y[1];
#if defined(RX12_ISA_NEON)
                        // The grid's table read for two values at once: an
                        // even step's input network output waits in its
                        // grid's place for the odd step's (the first triode
                        // takes it `lag` steps on).
                        static_assert (lag >= 2 && groupSize % 2 == 0);
                        if constexpr (u % 2 == 0)
                            vg[slot (0)] = y[0];
                        else
                        {
                            constexpr int even = floorMod (u - 1, ring);
                            const Vec2 grid = lookup (*preamp.gridTable, Vec2 { vg[even], y[0] });
                            vg[even] = grid[0];
                            vg[slot (0)] = grid[1];
                        }
#endif
                    }
                    else if constexpr (mono)
                    {
                        if (all || (active (1) && active (3)))
                        {
                            const Vec2 vp = runCathodeLoop (preamp, cathodes, Vec2 { vg[slot (1)], w[slot (3)] });
                            vp1[slot (1)] = vp[0];
                            v[slot (3)] = DSP::runSecondOrder (c.chunkGain[host (3)].coupling, vp[1], coupling[0], coupling[1]);
                        }
                        else
                        {
                            double u1 = cathodes[0], u2 = cathodes[1];
                            if (active (1))
                                vp1[slot (1)] = runFirstTriode (preamp, u1, vg[slot (1)]);
                            if (active (3))
                                v[slot (3)] = runSecondTriode (preamp, c.chunkGain[host (3)], u2, coupling, w[slot (3)]);
                            cathodes = Vec2 { u1, u2 };
                        }
                    }
                    else
                    {
                        if (active (1))
                            vp1[slot (1)] = runFirstTriode (preamp, cathode1, vg[slot (1)]);
                        if (active (3))
                            v[slot (3)] = runSecondTriode (preamp, c.chunkGain[host (3)], cathode2, coupling, w[slot (3)]);
                    }
                }
#if defined(RX12_ISA_NEON)
                if constexpr (preamp3 && mono && pairedSections && all)
                {
                    // runGainNetwork with each state's update beside the
                    // output it comes with: [s1', bp] and [s2', lp].
                    const GainNetworkRow& r = *gainRow.get<freshHost<F> (at, u, 2 - first)> (&c.chunkGain[host (2)]);
                    double& s1 = gainNetwork[0];
                    double& s2 = gainNetwork[1];
                    const Vec2 gains { r.twoG, r.g };
                    const double hp = (vp1[slot (2)] - s2) * r.inverse - r.dampingOver * s1;
                    const Vec2 s1bp = gains * hp + Vec2 { s1, s1 };
                    const Vec2 s2lp = gains * s1bp[1] + Vec2 { s2, s2 };
                    s1 = s1bp[0];
                    s2 = s2lp[0];
                    w[slot (2)] = r.mHP * hp + r.mBP * s1bp[1] + r.mLP * s2lp[1];
                }
                else
#endif
                if (preamp3 && active (2))
                    w[slot (2)] = runGainNetwork (c.chunkGain[host (2)], gainNetwork, vp1[slot (2)]);
                if (preamp3 && ! (mono && pairedSections && all) && active (0))
                {
                    if constexpr (mono)
                        vg[slot (0)] = runPreampInput (preamp, preampInput, up (left, 0));
                    else
                        vg[slot (0)] = runPreampInput (preamp, preampInput,
                                                       DSP::join (up (left, 0), up (right, 0)));
                }
                if constexpr (last == 3)
                    if (active (3))
                    {
                        if constexpr (mono)
                            toUp (left, 3, v[slot (3)]);
                        else
                        {
                            toUp (left, 3, v[slot (3)][0]);
                            toUp (right, 3, v[slot (3)][1]);
                        }
                    }
                if constexpr (first == 4)
                    if (active (4))
                    {
                        if constexpr (mono)
                            v[slot (4)] = up (left, 4);
                        else
                            v[slot (4)] = DSP::join (up (left, 4), up (right, 4));
                    }
                if constexpr (! (mono && pairedSections && all))
                {
                    if (last == 6 && active (4))
                        plates.put (slot (4), runSplitterPlates (splitter, splitterCoupling, v[slot (4)]));
                    if (last == 6 && active (5))
                    {
                        const double* s = c.chunkSmoothed[host (5)];
                        const ToneVolumeRow row { s + EngineCore::volumeCoupling, s + EngineCore::commonBranch, s + EngineCore::sideBranch };
                        grids.put (slot (5), runToneVolume<T> (row, volumeCoupling, commonBranch, sideBranch, plates.get (slot (5))));
                    }
                }
#if defined(RX12_ISA_NEON)
                else if constexpr (last == 6)
                {
                    // runSplitterPlates and runToneVolume with the
                    // splitter's coupling section (step 4) beside the common
                    // branch (step 5), the same operations in each lane (the
                    // halves' sum by one pairwise addition).
                    const double* s = c.chunkSmoothed[host (5)];
                    constexpr bool fresh = freshHost<F> (at, u, 5 - first);
                    const Wide<T> y = DSP::runFirstOrder (volumeRow.get<fresh> (s + EngineCore::volumeCoupling), plates.get (slot (5)),
                                                          volumeCoupling);
                    const Vec2 hm = DSP::runFirstOrder (splitterCommonRow.get<fresh> (c.chunkSplitterCommon[host (5)]),
                                                        DSP::join (v[slot (4)], vpaddd_f64 (y)), pairedStates[2]);
                    plates.put (slot (4), detail::lookupAt (*splitter.plateTable, vmulq_laneq_f64 (pushPullScale, hm, 0) + 0.5));
                    const Wide<T> mm = DSP::join (hm[1], hm[1]);
                    grids.put (slot (5), mm + DSP::runFirstOrder (sideRow.get<fresh> (s + EngineCore::sideBranch), y - mm, sideBranch));
                }
#endif
                if (last == 6 && active (6))
                {
                    const T o = runPowerStage<T> (pentode, grids.get (slot (6)));
                    if constexpr (mono)
                        toDown (left, 6, o);
                    else
                    {
                        toDown (left, 6, o[0]);
                        toDown (right, 6, o[1]);
                    }
                }
            };
            // A group with every value in the loop over the chunk's middle,
            // where each step's values stay in registers; a group at either
            // end of the chunk runs its steps out of line (they are few, and
            // their checks would only crowd the registers there). Except a
            // lone channel's: the out-of-line steps' references to its states
            // would keep them in memory through the loop as well.
            [[maybe_unused]] const auto outOfLine = [&] (auto position) RX12_CIRCUIT_OUT_OF_LINE { step (position); };
            if constexpr (all || ! placedGroups || mono)
            {
                step (std::integral_constant<int, 0> {});
                step (std::integral_constant<int, 1> {});
                step (std::integral_constant<int, 2> {});
                step (std::integral_constant<int, 3> {});
            }
            else
            {
                outOfLine (std::integral_constant<int, 0> {});
                outOfLine (std::integral_constant<int, 1> {});
                outOfLine (std::integral_constant<int, 2> {});
                outOfLine (std::integral_constant<int, 3> {});
            }
        };
        static_assert (groupSize == 4);

        const std::integral_constant<int, anywhere> somewhere;
        // The pipeline fills: the groups in which some step has no value yet
        // (above four phases, up to the end of that host sample).
        constexpr bool placed = placedGroups && groupSize % F != 0;
        int base = 0;
        const int filled = placed ? (depth + F - 1) / F * F : depth;
        for (; base < filled && base < count + depth; base += groupSize)
            group (base, std::false_type {}, somewhere);
        if constexpr (mono && pairedSections)
        {
            for (int k = 0; k < 2; ++k)
                pairedStates[k] = Vec2 { preampInput[k], coupling[k] };
#if defined(RX12_ISA_NEON)
            pairedStates[2] = Vec2 { splitterCoupling, commonBranch };
#endif
        }
        if constexpr (! placed)
        {
#if defined(RX12_ISA_NEON)
            hostCount = base / F;
#endif
            for (; base + groupSize <= count; base += groupSize) // every step has a value
            {
                group (base, std::true_type {}, somewhere);
#if defined(RX12_ISA_NEON)
                hostCount += groupSize / F;
#endif
            }
        }
        else
        {
            // Every step has a value from here on; host sample by host sample
            // (count is a whole number of them): the groups that reach back
            // into the one before with their places known, then the rest, inside.
            constexpr int edge = std::min ((depth + groupSize - 1) / groupSize, F / groupSize);
#if defined(RX12_ISA_NEON)
            hostCount = base / F;
#endif
            for (; base + F <= count;)
            {
                static_assert (edge >= 1 && edge <= 3);
                group (base, std::true_type {}, std::integral_constant<int, 0> {});
                if constexpr (edge > 1)
                    group (base + groupSize, std::true_type {}, std::integral_constant<int, groupSize> {});
                if constexpr (edge > 2)
                    group (base + 2 * groupSize, std::true_type {}, std::integral_constant<int, 2 * groupSize> {});
                base += edge * groupSize;
                for (int g = edge; g < F / groupSize; ++g, base += groupSize)
                    group (base, std::true_type {}, std::integral_constant<int, inside> {});
#if defined(RX12_ISA_NEON)
                ++hostCount;
#endif
            }
        }
        if constexpr (mono && pairedSections)
        {
            for (int k = 0; k < 2; ++k)
            {
                preampInput[k] = pairedStates[k][0];
                coupling[k] = pairedStates[k][1];
            }
#if defined(RX12_ISA_NEON)
            splitterCoupling = pairedStates[2][0];
            commonBranch = pairedStates[2][1];
#endif
        }
        for (; base < count + depth; base += groupSize)
            group (base, std::false_type {}, somewhere);

        store (p.preampInput[0], preampInput[0]);
        store (p.preampInput[1], preampInput[1]);
        if constexpr (mono)
        {
            p.cathode1[0] = cathodes[0];
            p.cathode2[0] = cathodes[1];
        }
        else
        {
            p.cathode1 = cathode1;
            p.cathode2 = cathode2;
        }
        store (p.gainNetwork[0], gainNetwork[0]);
        store (p.gainNetwork[1], gainNetwork[1]);
        store (p.coupling[0], coupling[0]);
        store (p.coupling[1], coupling[1]);
        store (p.splitterCoupling, splitterCoupling);
        storeWide (p.volumeCoupling, volumeCoupling);
        store (p.commonBranch, commonBranch);
        storeWide (p.sideBranch, sideBranch);
    }

    // On 64-bit ARM the circuit runs in two passes over the chunk, the preamp
    // (steps 0 to 3), then the rest: with half the states and values under
    // way, far fewer of them spill from the 32 vector registers. (So does a
    // lone channel's, now that it puts more side by side.)
    template <int F, bool mono>
    void runCircuitPasses (EngineCore& c, int num, int pair) noexcept
    {
#if defined(RX12_ISA_NEON)
        runCircuit<F, mono, 0, 3> (c, num, pair);
        runCircuit<F, mono, 4, numSteps - 1> (c, num, pair);
#else
        runCircuit<F, mono> (c, num, pair);
#endif
    }

#if defined(RX12_ISA_NEON)
    // The cabinet's six sections for a pair of channels (or one and silence),
    // its 30 coefficients read afresh at every host sample as 15 lane pairs,
    // each product taken by its lane: the same products and sums as
    // DSP::runSecondOrder, in the same order. (Left to itself GCC 12 spreads
    // each coefficient over two lanes once before the loop, keeps them on the
    // stack and reads them back one at a time: 30 loads a host sample.)
    inline Vec2 runCabinet (const double* k, Vec2 x, Vec2 (*state)[2]) noexcept
    {
        asm ("" : "+r" (k)); // (so that the loads stay in the loop)
        float64x2_t pair[15];
        for (int i = 0; i < 15; ++i)
            pair[i] = vld1q_f64 (k + 2 * i);
        const auto times = [&] (auto index, Vec2 v) {
            constexpr int i = decltype (index)::value;
            return vmulq_laneq_f64 (v, pair[i / 2], i % 2);
        };
        const auto section = [&] (auto first, Vec2 in) {
            constexpr int b = decltype (first)::value; // b0, b1, a1, b2, a2 from coefficient b on
            Vec2& z1 = state[b / 5][0];
            Vec2& z2 = state[b / 5][1];
            const Vec2 y = times (std::integral_constant<int, b + DSP::B0> {}, in) + z1;
            z1 = times (std::integral_constant<int, b + DSP::B1> {}, in) - times (std::integral_constant<int, b + DSP::A1> {}, y) + z2;
            z2 = times (std::integral_constant<int, b + DSP::B2> {}, in) - times (std::integral_constant<int, b + DSP::A2> {}, y);
            return y;
        };
        x = section (std::integral_constant<int, 0> {}, x);
        x = section (std::integral_constant<int, 5> {}, x);
        x = section (std::integral_constant<int, 10> {}, x);
        x = section (std::integral_constant<int, 15> {}, x);
        x = section (std::integral_constant<int, 20> {}, x);
        return section (std::integral_constant<int, 25> {}, x);
    }
#endif

#if defined(RX12_ISA_NEON)
    // A lone channel's output stages over a chunk on 64-bit ARM: what
    // decimateAndOutput's `output` does for the pair's first lane (the second
    // one's states, silent, stay as they are), in three loops:
    //   1. the output transformer and high-pass, sample by sample;
    //   2. the cabinet's six sections as a pipeline of three pairs of them:
    //      step t runs sections 2i and 2i + 1 on samples t - 2i and
    //      t - 2i - 1, in the two lanes of one vector with each lane's own
    //      coefficients (the sections at either end of the chunk that have no
    //      sample there are left out, the steps run one section at a time);
    //   3. the Cabinet and Power crossfades and the meter.
    // Each section still takes its samples in order, after the section before
    // it, with the same operations: the same numbers.
    inline void runLoneOutput (EngineCore& c, EngineCore::PairState& st, EngineCore::ChannelBuffers& b, int num, double* level) noexcept
    {
        constexpr int sections = 6, lastSection = sections - 1;
        static_assert (sizeof c.cabinetSections == sections * sizeof (DSP::FilterSection));
        // y[n + 1]: the output stage's value at sample n (so that one load
        // brings it into the upper lane).
        double y[EngineCore::chunkSize + 1], cab[EngineCore::chunkSize];

        const OutputStageCoefficients outputCoeffs { c.outputHighPass.data(), c.invSampleRate, c.fluxGain, c.fluxLeak, c.outputScale };
        double flux = st.flux[0], highPass = st.outputHighPass[0];
        for (int n = 0; n < num; ++n)
            y[n + 1] = runOutputStage (outputCoeffs, flux, highPass, b.decimated[n] / EngineCore::inputGain);
        st.flux[0] = flux;
        st.outputHighPass[0] = highPass;

        // Each section's states and its last output, one at a time.
        double z1[sections], z2[sections], out[sections] {};
        for (int s = 0; s < sections; ++s)
        {
            z1[s] = st.cabinet[s][0][0];
            z2[s] = st.cabinet[s][1][0];
        }
        // Step t one section at a time, from the last (each takes what the
        // one before it gave at step t - 1).
        const auto oneByOne = [&] (int t) {
            for (int s = lastSection; s >= 0; --s)
                if (t - s >= 0 && t - s < num)
                {
                    out[s] = DSP::runSecondOrder (c.cabinetSections[s].data(), s == 0 ? y[t + 1] : out[s - 1], z1[s], z2[s]);
                    if (s == lastSection)
                        cab[t - s] = out[s];
                }
        };
        int t = 0;
        for (; t < lastSection; ++t)
            oneByOne (t);
        if (t < num)
        {
            // Pair i: sections 2i (lane 0) and 2i + 1 (lane 1).
            Vec2 k[3][5], p1[3], p2[3], o[3];
            for (int i = 0; i < 3; ++i)
            {
                for (int j = 0; j < 5; ++j)
                    k[i][j] = DSP::join (c.cabinetSections[2 * i][j], c.cabinetSections[2 * i + 1][j]);
                p1[i] = DSP::join (z1[2 * i], z1[2 * i + 1]);
                p2[i] = DSP::join (z2[2 * i], z2[2 * i + 1]);
                o[i] = DSP::join (out[2 * i], out[2 * i + 1]);
            }
            for (; t < num; ++t)
            {
                // Each pair's inputs: the lane 1 before it and its own lane 0.
                const Vec2 in0 = vextq_f64 (vld1q_f64 (y + t), o[0], 1); // lane 0: y[t + 1]
                const Vec2 in1 = vextq_f64 (o[0], o[1], 1);
                const Vec2 in2 = vextq_f64 (o[1], o[2], 1);
                o[0] = DSP::runSecondOrder (k[0], in0, p1[0], p2[0]);
                o[1] = DSP::runSecondOrder (k[1], in1, p1[1], p2[1]);
                o[2] = DSP::runSecondOrder (k[2], in2, p1[2], p2[2]);
                cab[t - lastSection] = o[2][1];
            }
            for (int i = 0; i < 3; ++i)
                for (int lane = 0; lane < 2; ++lane)
                {
                    z1[2 * i + lane] = p1[i][lane];
                    z2[2 * i + lane] = p2[i][lane];
                    out[2 * i + lane] = o[i][lane];
                }
        }
        for (; t < num + lastSection; ++t)
            oneByOne (t);
        for (int s = 0; s < sections; ++s)
        {
            st.cabinet[s][0][0] = z1[s];
            st.cabinet[s][1][0] = z2[s];
        }

        const bool fading = c.fadeDirection != 0;
        const double release = c.meterRelease;
        double meter = level != nullptr ? *level : 0.0;
        for (int n = 0; n < num; ++n)
        {
            const double* smoothed = c.chunkSmoothed[n];
            double v = y[n + 1] + (cab[n] - y[n + 1]) * smoothed[EngineCore::cabinetMix];
            if (fading)
                v = v * c.chunkFade[n];
            v = b.dry[n] + (v - b.dry[n]) * smoothed[EngineCore::powerMix];
            b.decimated[n] = v;
            meter = std::max (std::abs (v), meter * release);
        }
        if (level != nullptr)
            *level = meter;
    }
#endif

    // Decimation and output stages of one pair over a chunk. The output stages
    // (output transformer, high-pass, cabinet, crossfades) are one recursive
    // chain per host sample, the decimation is independent work: so the
    // decimation of the next `span` host samples runs interleaved with the
    // output stages of the previous ones, a few taps per host sample. (On
    // 64-bit ARM the two together need more registers than there are: the
    // output stages' states and coefficients go to memory and back at every
    // host sample. There the output stages follow the chunk's decimation.)
    // The result replaces the decimated values.
    //
    // Decimator taps in order: tap 0 meets phase F - 1 at position 0 (the
    // oldest value); tap 1 + F q + s meets phase F - 1 - s at position 32 - q.
    // The 32 groups of F taps are spread evenly over the block's host samples
    // (the first also takes tap 0), so that each sum still runs over the taps
    // in order.
    //
    // With a single pair, the meter (host samples in order, channels in order
    // within each) follows each output stage at once: `meter` is then non-null
    // and `meterLanes` the pair's channel count.
    //
    // With `mono` only the pair's first channel is decimated (the circuit ran
    // it alone); the output stages' second lane gets silence (on 64-bit ARM
    // runLoneOutput runs them for the one channel instead).
    template <int F, bool mono>
    void decimateAndOutput (EngineCore& c, int num, int pair, double* meter, int meterLanes) noexcept
    {
        constexpr int G = mono ? monoDownGroups : downGroupsFor (F), span = G * blockLanes, groupsPerSample = 32 / span;
        static_assert (EngineCore::chunkSize % span == 0 && 32 % span == 0);
        const DSP::Oversampler& o = *c.oversampler;
        const OutputStageCoefficients outputCoeffs { c.outputHighPass.data(), c.invSampleRate, c.fluxGain, c.fluxLeak, c.outputScale };

        EngineCore::PairState st = c.pairs[pair];
        EngineCore::ChannelBuffers& left = c.buffers[2 * pair];
        EngineCore::ChannelBuffers& right = c.buffers[2 * pair + 1];
        double level = meter != nullptr ? *meter : 0.0;

        const bool fading = c.fadeDirection != 0;
        const auto output = [&] (int n) {
            const Vec2 decimated = DSP::join (left.decimated[n], mono ? 0.0 : right.decimated[n]) / EngineCore::inputGain;
            Vec2 y = runOutputStage (outputCoeffs, st.flux, st.outputHighPass, decimated);

            Vec2 cab = y;
#if defined(RX12_ISA_NEON)
            static_assert (sizeof c.cabinetSections == 30 * sizeof (double));
            cab = runCabinet (&c.cabinetSections[0][0], cab, st.cabinet);
#else
            for (int s = 0; s < 6; ++s)
                cab = DSP::runSecondOrder (c.cabinetSections[s].data(), cab, st.cabinet[s][0], st.cabinet[s][1]);
#endif

            const double* smoothed = c.chunkSmoothed[n];
            const Vec2 dry = DSP::join (left.dry[n], right.dry[n]);
            y = y + (cab - y) * smoothed[EngineCore::cabinetMix];
            if (fading)
                y = y * c.chunkFade[n];
            y = dry + (y - dry) * smoothed[EngineCore::powerMix];
            left.decimated[n] = y[0];
            right.decimated[n] = y[1];
            if (meter != nullptr)
            {
                level = std::max (std::abs (y[0]), level * c.meterRelease);
                if (meterLanes == 2)
                    level = std::max (std::abs (y[1]), level * c.meterRelease);
            }
        };

        // One block: the decimation of [start, start + span) and/or the output
        // stages of the `outputs` host samples from outStart.
        const auto block = [&] (int start, auto decimateBlock, int outStart, int outputs) {
            constexpr bool decimate = decltype (decimateBlock)::value;
            Block sumL[G] {}, sumR[G] {};
            const auto tap = [&] (int j, int phase, int position) {
                const double* pl = left.down[phase] + start + position;
                const double* pr = right.down[phase] + start + position;
                for (int g = 0; g < G; ++g)
                {
                    sumL[g] = sumL[g] + tapTimes (o.downsamplerKernel[j], o.downsamplerSpread[j], loadBlock (pl + g * blockLanes));
                    if constexpr (! mono)
                        sumR[g] = sumR[g] + tapTimes (o.downsamplerKernel[j], o.downsamplerSpread[j], loadBlock (pr + g * blockLanes));
                }
            };
#if defined(RX12_ISA_NEON)
            // Taps j and j + 1 from one load, each block multiplied by its lane
            // (the same products as by the tap in both lanes), each sum taking
            // tap j first.
            const auto tapPair = [&] (int j, int phase, int position) {
                const float64x2_t k = vld1q_f64 (o.downsamplerKernel + j);
                const double* pl = left.down[phase] + start + position;
                const double* pr = right.down[phase] + start + position;
                const double* nl = left.down[phase - 1] + start + position;
                const double* nr = right.down[phase - 1] + start + position;
                for (int g = 0; g < G; ++g)
                {
                    sumL[g] = sumL[g] + vmulq_laneq_f64 (loadBlock (pl + g * blockLanes), k, 0);
                    if constexpr (! mono)
                        sumR[g] = sumR[g] + vmulq_laneq_f64 (loadBlock (pr + g * blockLanes), k, 0);
                }
                for (int g = 0; g < G; ++g)
                {
                    sumL[g] = sumL[g] + vmulq_laneq_f64 (loadBlock (nl + g * blockLanes), k, 1);
                    if constexpr (! mono)
                        sumR[g] = sumR[g] + vmulq_laneq_f64 (loadBlock (nr + g * blockLanes), k, 1);
                }
            };
#endif
            // Taps 1 + F q to F (q + 1).
            const auto tapGroup = [&] (int q) {
#if defined(RX12_ISA_NEON)
                if constexpr (! unrollDecimation (F) && F % 2 == 0 && ! mono)
                {
                    // For a pair of channels, the same tap pairs with their
                    // values found from one place per group: each pair's lower
                    // phase, its higher one a row on, the other channel's a
                    // fixed distance away. (A lone channel, with two blocks'
                    // sums, does better with the pairs as they are.)
                    constexpr std::ptrdiff_t row = downRowLength;
                    const double* k = o.downsamplerKernel + 1 + F * q;
                    const double* at = left.down[0] + start + 32 - q;
                    const std::ptrdiff_t toRight = right.down[0] - left.down[0];
#pragma GCC unroll 16
                    for (int s = 0; s < F; s += 2)
                    {
                        const float64x2_t kk = vld1q_f64 (k + s);
                        const double* lower = at + (F - 2 - s) * row;
                        for (int g = 0; g < G; ++g)
                        {
                            sumL[g] = sumL[g] + vmulq_laneq_f64 (loadBlock (lower + row + g * blockLanes), kk, 0);
                            sumR[g] = sumR[g] + vmulq_laneq_f64 (loadBlock (lower + row + toRight + g * blockLanes), kk, 0);
                        }
                        for (int g = 0; g < G; ++g)
                        {
                            sumL[g] = sumL[g] + vmulq_laneq_f64 (loadBlock (lower + g * blockLanes), kk, 1);
                            sumR[g] = sumR[g] + vmulq_laneq_f64 (loadBlock (lower + toRight + g * blockLanes), kk, 1);
                        }
                    }
                    return;
                }
                int s = 0;
                for (; s + 1 < F; s += 2)
                    tapPair (1 + F * q + s, F - 1 - s, 32 - q);
                for (; s < F; ++s)
                    tap (1 + F * q + s, F - 1 - s, 32 - q);
#else
                for (int s = 0; s < F; ++s)
                    tap (1 + F * q + s, F - 1 - s, 32 - q);
#endif
            };
            if constexpr (decimate)
                tap (0, F - 1, 0);
#if defined(RX12_ISA_NEON)
            if constexpr (decimate && mono && unrollDecimation (F) && F % 2 == 0)
            {
                // A lone channel's value blocks, two from each load (`ldp`).
                // At host sample n, tap group q = 8 n + i meets phase p's
                // block r = 2 g - i (-7 <= r <= 2) for block g, counted from
                // start + 32 - 8 n: held[p][r + 7]. Blocks 1 and 2 are the
                // host sample before's -7 and -6; the others are loaded in
                // pairs two doubles apart, each pair before the group that
                // first meets it, by a place per phase and parity that moves
                // down by four doubles a load.
                static_assert (G == 2 && groupsPerSample == 8);
                Block carried[F][2];
                const double* even[F];
                const double* odd[F];
                for (int p = 0; p < F; ++p)
                {
                    const double* at = left.down[p] + start + 32;
                    carried[p][0] = loadBlock (at + 1);
                    carried[p][1] = loadBlock (at + 2);
                    even[p] = at - 2;
                    odd[p] = at - 3;
                }
                for (int n = 0; n < span; ++n)
                {
                    Block held[F][10];
                    for (int p = 0; p < F; ++p)
                    {
                        held[p][8] = carried[p][0];
                        held[p][9] = carried[p][1];
                    }
                    const auto group = [&] (int i) {
                        const int q = n * groupsPerSample + i;
                        for (int s = 0; s < F; s += 2) // as tapPair does
                        {
                            const float64x2_t k = vld1q_f64 (o.downsamplerKernel + 1 + F * q + s);
                            for (int g = 0; g < G; ++g)
                                sumL[g] = sumL[g] + vmulq_laneq_f64 (held[F - 1 - s][2 * g - i + 7], k, 0);
                            for (int g = 0; g < G; ++g)
                                sumL[g] = sumL[g] + vmulq_laneq_f64 (held[F - 2 - s][2 * g - i + 7], k, 1);
                        }
                    };
#pragma GCC unroll 2
                    for (int half = 0; half < 2; ++half)
                    {
                        // Blocks -2 and 0 (-6 and -4), then -3 and -1 (-7 and -5).
                        const int r = -4 * half;
                        for (int p = 0; p < F; ++p)
                            loadPairDown (even[p], held[p][r + 5], held[p][r + 7]);
                        group (4 * half);
                        for (int p = 0; p < F; ++p)
                            loadPairDown (odd[p], held[p][r + 4], held[p][r + 6]);
#pragma GCC unroll 3
                        for (int i = 4 * half + 1; i < 4 * half + 4; ++i)
                            group (i);
                    }
                    for (int p = 0; p < F; ++p)
                    {
                        carried[p][0] = held[p][0];
                        carried[p][1] = held[p][1];
                    }
                }
            }
            else if constexpr (! unrollDecimation (F))
            {
                // Above four phases the host samples are unrolled, so that
                // their tap groups are known at compile time. (No output
                // stages here: they follow the chunk's decimation.)
                static_assert (! interleavedOutput);
#pragma GCC unroll 8
                for (int n = 0; n < span; ++n)
                    if constexpr (decimate)
                        for (int q = n * groupsPerSample; q < (n + 1) * groupsPerSample; ++q)
                            tapGroup (q);
            }
            else
#endif
            for (int n = 0; n < span; ++n)
            {
                if constexpr (decimate && unrollDecimation (F))
                {
                    // Unrolled whole (few phases, so the code stays small): a
                    // value block that block g meets at tap group q, block
                    // g + 1 meets at q + 2, and it is loaded once. (Counted
                    // from 0, so that GCC sees how many there are and checks
                    // none of them.)
#pragma GCC unroll 32
                    for (int i = 0; i < groupsPerSample; ++i)
                        tapGroup (n * groupsPerSample + i);
                }
                else if constexpr (decimate)
                    for (int q = n * groupsPerSample; q < (n + 1) * groupsPerSample; ++q)
                        tapGroup (q);
                if (n < outputs)
                    output (outStart + n);
            }
            if constexpr (decimate) // the last lanes may run past num, within the chunk
                for (int g = 0; g < G; ++g)
                {
                    storeBlock (left.decimated + start + g * blockLanes, sumL[g]);
                    if constexpr (! mono)
                        storeBlock (right.decimated + start + g * blockLanes, sumR[g]);
                }
        };

        const int numBlocks = (num + span - 1) / span;
        if constexpr (interleavedOutput)
        {
            if (numBlocks > 0)
                block (0, std::true_type {}, 0, 0);
            for (int b = 1; b < numBlocks; ++b) // the output stages of the block before, all of it
                block (b * span, std::true_type {}, (b - 1) * span, span);
            if (numBlocks > 0)
                block (0, std::false_type {}, (numBlocks - 1) * span, num - (numBlocks - 1) * span);
        }
        else
        {
            for (int b = 0; b < numBlocks; ++b)
                block (b * span, std::true_type {}, 0, 0);
#if defined(RX12_ISA_NEON)
            if constexpr (mono)
            {
                // (A lone channel's meter has that channel alone.)
                runLoneOutput (c, st, left, num, meter != nullptr ? &level : nullptr);
                c.pairs[pair] = st;
                if (meter != nullptr)
                    *meter = level;
                return;
            }
#endif
            for (int n = 0; n < num; ++n)
                output (n);
        }

        if (meter != nullptr)
            *meter = level;
        c.pairs[pair] = st; // the circuit's states in it are unchanged since the copy
    }

    // x if it is finite, else 0: written as a comparison that GCC makes into
    // vector code (it leaves std::isfinite as a branch per sample).
    inline double finiteOrZero (double x) noexcept
    {
        return std::abs (x) <= std::numeric_limits<double>::max() ? x : 0.0;
    }

    template <int F, typename Sample>
    void processChunks (EngineCore& c, int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
    {
        const int numChannels = c.numChannels;
        const int numPairs = (numChannels + 1) / 2; // an odd last channel pairs with a silent one
        double meter = c.meterValue.load (std::memory_order_relaxed);

        for (int start = 0; start < numSamples; start += EngineCore::chunkSize)
        {
            const int num = std::min (EngineCore::chunkSize, numSamples - start);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                EngineCore::ChannelBuffers& b = c.buffers[ch];
                const Sample* in = inputs[ch] + start;
                // A non-finite sample would poison every recursive state for good,
                // and through the Power crossfade (NaN times 0 is NaN) the output:
                // it enters both the amplifier and the dry path as silence.
                for (int n = 0; n < num; ++n)
                    b.raw[n] = finiteOrZero ((double) in[n]);
                for (int n = 0; n < num; ++n)
                    b.input[EngineCore::upHistory + n] = b.raw[n] * EngineCore::inputGain;
                c.dryDelay->delayBlock (ch, b.raw, b.dry, num);
                // Bypassed blocks delay their input untouched, bad samples
                // included; what they left in the line leaves it as silence here.
                for (int n = 0; n < num; ++n)
                    b.dry[n] = finiteOrZero (b.dry[n]);
                upsample<F> (*c.oversampler, b.input + EngineCore::upHistory, num, b.up);
                std::copy (b.input + num, b.input + num + EngineCore::upHistory, b.input);
            }

            smoothChunk (c, num);
            if (c.fadeDirection != 0)
                for (int n = 0; n < num; ++n)
                {
                    c.fadePosition = c.fadeDirection < 0 ? std::max (c.fadePosition - 1, 0) : std::min (c.fadePosition + 1, c.fadeLength);
                    c.chunkFade[n] = 0.5 - 0.5 * DSP::math::cos (c.fadePi * (double) std::max (c.fadePosition, 0));
                }

            const bool meterFollows = numPairs == 1;
            for (int p = 0; p < numPairs; ++p)
            {
                double* pairMeter = meterFollows ? &meter : nullptr;
                if (2 * p + 1 < numChannels)
                {
                    runCircuitPasses<F, false> (c, num, p);
                    decimateAndOutput<F, false> (c, num, p, pairMeter, numChannels);
                }
                else
                {
                    runCircuitPasses<F, true> (c, num, p);
                    decimateAndOutput<F, true> (c, num, p, pairMeter, numChannels);
                }
            }
            for (int ch = 0; ch < numChannels; ++ch) // a lone last channel's partner has none
                for (int r = 0; r < F; ++r)
                {
                    double* phase = c.buffers[ch].down[r];
                    std::copy (phase + num, phase + num + EngineCore::downHistory, phase);
                }

            if (meterFollows)
                for (int ch = 0; ch < numChannels; ++ch)
                    for (int n = 0; n < num; ++n)
                        outputs[ch][start + n] = (Sample) c.buffers[ch].decimated[n];
            else
                for (int n = 0; n < num; ++n)
                    for (int ch = 0; ch < numChannels; ++ch)
                    {
                        const double y = c.buffers[ch].decimated[n];
                        meter = std::max (std::abs (y), meter * c.meterRelease);
                        outputs[ch][start + n] = (Sample) y;
                    }
            c.meterValue.store (meter, std::memory_order_relaxed);
        }
    }

    template <typename Sample>
    void process (EngineCore& c, int numSamples, const Sample* const* inputs, Sample* const* outputs) noexcept
    {
        if (! c.hasOutput)
        {
            // Nothing to compute but the controls' glide.
            for (int n = 0; n < numSamples; ++n)
                for (int i = 0; i < EngineCore::numSmoothed; ++i)
                    c.smoothedValues[i] += (c.targetValues[i] - c.smoothedValues[i]) * c.smoothingCoeff;
            c.steadyRows = 0;
            return;
        }
        switch (c.oversampler->factor)
        {
            case 32: processChunks<32> (c, numSamples, inputs, outputs); break;
            case 16: processChunks<16> (c, numSamples, inputs, outputs); break;
            case 8: processChunks<8> (c, numSamples, inputs, outputs); break;
            case 4: processChunks<4> (c, numSamples, inputs, outputs); break;
            case 2: processChunks<2> (c, numSamples, inputs, outputs); break;
            default: processChunks<1> (c, numSamples, inputs, outputs); break;
        }
    }

    void processFloat (EngineCore& c, int numSamples, const float* const* inputs, float* const* outputs) noexcept
    {
        process (c, numSamples, inputs, outputs);
    }

    void processDouble (EngineCore& c, int numSamples, const double* const* inputs, double* const* outputs) noexcept
    {
        process (c, numSamples, inputs, outputs);
    }
} // namespace
} // namespace RX12_ISA
} // namespace Zanth::RX12

#undef RX12_CIRCUIT_INLINE
#undef RX12_CIRCUIT_OUT_OF_LINE
