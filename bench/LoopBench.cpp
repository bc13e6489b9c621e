// What one step of a cathode loop costs when every step waits for the one
// before it (the loop-carried chain that bounds the oversampled circuit), and
// what the same work costs when the steps do not depend on each other.
//
//   build/bench/rx12_loop_bench --benchmark_counters_tabular=true
//
// cathode_loop/form:0 is the loop as the engine runs it (state in table
// positions, the update rearranged); form:1 the direct form of the same
// circuit, vk' = vk + ((supply - vp) ratio - vk) coeff with vp read at
// (vg - vk) scale + 1/2, for comparison. /serial:1 chains the steps,
// /serial:0 gives each of eight interleaved loops its own state. Two
// channels side by side, as in the engine. `clock` runs a chain of integer
// additions (one cycle each on every current x86-64 and arm64 core), so
// that ns_per_step times its cycles_per_ns is the step in cycles.

#include "model/PreampStage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace
{
using Zanth::DSP::Vec2;
using namespace Zanth::RX12;

constexpr double supply = 182.0, ratio = 0.015;
constexpr double coeff = 0.000157791; // 1 - exp (-1 / (0.033 s * 192 kHz))

// The direct form, read with the plain interpolation.
inline Vec2 directStep (const InterpolationTable& t, Vec2& vk, Vec2 vg) noexcept
{
    const Vec2 vp = lookup (t, vg - vk);
    vk = vk + ((supply - vp) * ratio - vk) * coeff;
    return vp;
}

void cathode_loop (benchmark::State& state)
{
    const bool direct = state.range (0) != 0;
    const bool serial = state.range (1) != 0;
    const InterpolationTable& table = *interpolationTableFor (preampTriode1PlateCold);
    const PreampCoefficients c = PreampCoefficients::make (nullptr, nullptr, &table, supply, ratio, coeff);

    constexpr int lanes = 8, steps = 4096;
    Vec2 drive[64];
    for (int i = 0; i < 64; ++i)
        drive[i] = Vec2 { 0.3 * (i % 7) - 1.0, 0.2 * (i % 5) - 0.5 };
    Vec2 state8[lanes];
    for (auto& s : state8)
        s = direct ? Vec2 { 0.86, 0.86 } : Vec2 { cathodeToPosition (table, 0.86), cathodeToPosition (table, 0.86) };

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        Vec2 sum {};
        if (serial)
            for (int n = 0; n < steps; ++n)
                sum += direct ? directStep (table, state8[0], drive[n & 63]) : runCathodeLoop (c, state8[0], drive[n & 63]);
        else
            for (int n = 0; n < steps; n += lanes)
                for (int l = 0; l < lanes; ++l)
                    sum += direct ? directStep (table, state8[l], drive[(n + l) & 63]) : runCathodeLoop (c, state8[l], drive[(n + l) & 63]);
        benchmark::DoNotOptimize (sum);
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["ns_per_step"] = elapsed.count() / ((double) state.iterations() * steps);
}

void clock (benchmark::State& state)
{
    constexpr int adds = 1 << 20;
    std::uint64_t x = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        for (int i = 0; i < adds; i += 4)
        {
#if defined(__x86_64__)
            asm volatile ("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
#elif defined(__aarch64__)
            asm volatile ("add %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1\n\tadd %0, %0, #1" : "+r"(x));
#else
            x += 4;
#endif
        }
    }
    benchmark::DoNotOptimize (x);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["cycles_per_ns"] = (double) state.iterations() * adds / elapsed.count();
}
} // namespace

BENCHMARK (clock);
BENCHMARK (cathode_loop)->ArgNames ({ "form", "serial" })->ArgsProduct ({ { 0, 1 }, { 1, 0 } });

BENCHMARK_MAIN();
