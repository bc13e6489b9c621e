// Engine throughput: seconds of audio processed per CPU second.
//
//   build/bench/rx12_engine_bench --benchmark_counters_tabular=true
//
// Arguments: channels (1, 2), sample rate, precision (0 float, 1 double),
// setting (0 default, 1 the loud "Lead" program). `kernel/N` runs the N-th
// engine kernel this CPU supports (widest first). `first_prepare/rate` is what
// a process's first prepare of a stereo engine costs at that rate: the
// Standard filter design (made once per process, so a fresh one is timed
// here) and the engine's own preparation; `design/factor` the design a
// switch to High or Ultra makes first, off the audio thread.

#include "model/VandrelRX12Dsp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

namespace
{
template <typename Sample>
void runEngine (benchmark::State& state, int channels, double rate, bool lead, const Zanth::RX12::EngineKernel* kernel = nullptr)
{
#if defined(__SSE__)
    // The plug-in processes with flush-to-zero and denormals-are-zero (the
    // processor's ScopedNoDenormals); so does this benchmark.
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
    constexpr int blockSize = 512;
    // On the heap, as the processor holds it (on the stack its place would
    // vary from run to run, and with it the cache behaviour).
    auto engine = std::make_unique<Zanth::VandrelRX12Dsp> (nullptr);
    auto& dsp = *engine;
    if (kernel != nullptr)
        dsp.setKernel (*kernel);
    dsp.prepareToPlay (rate, blockSize, channels, channels);
    if (lead)
    {
        const float values[] = { 0.86f, 0.91f, 0.24f, 1.0f, 1.0f, 1.0f };
        for (int i = 0; i < 6; ++i)
            dsp.parameterChanged (i, values[i]);
    }

    // A plucked 110 Hz note with harmonics, repeated.
    std::vector<std::vector<Sample>> source ((size_t) channels, std::vector<Sample> ((size_t) rate));
    for (int ch = 0; ch < channels; ++ch)
        for (size_t n = 0; n < source[(size_t) ch].size(); ++n)
        {
            const double t = (double) n / rate;
            source[(size_t) ch][n] = (Sample) (0.3 * std::exp (-3.0 * t) * (std::sin (2.0 * M_PI * 110.0 * t) + 0.3 * std::sin (2.0 * M_PI * 330.0 * t + ch)));
        }

    std::vector<std::vector<Sample>> work ((size_t) channels, std::vector<Sample> (blockSize));
    std::vector<Sample*> pointers;
    for (auto& w : work)
        pointers.push_back (w.data());

    size_t position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > source[0].size())
            position = 0;
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n (source[(size_t) ch].begin() + (long) position, blockSize, work[(size_t) ch].begin());
        position += blockSize;
        if constexpr (std::is_same_v<Sample, float>)
            dsp.processFloat (blockSize, pointers.data(), pointers.data());
        else
            dsp.processDouble (blockSize, pointers.data(), pointers.data());
        benchmark::DoNotOptimize (work[0][0]);
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

void engine (benchmark::State& state)
{
    const int channels = (int) state.range (0);
    const double rate = (double) state.range (1);
    const bool lead = state.range (3) != 0;
    if (state.range (2) == 0)
        runEngine<float> (state, channels, rate, lead);
    else
        runEngine<double> (state, channels, rate, lead);
}
// Each engine kernel this CPU supports (0 the widest), stereo, 48 kHz, default settings.
void kernel (benchmark::State& state)
{
    const Zanth::RX12::EngineKernel* kernels[3];
    const int count = Zanth::RX12::supportedEngineKernels (kernels);
    if (state.range (0) >= count)
    {
        state.SkipWithError ("not supported by this CPU");
        return;
    }
    state.SetLabel (kernels[state.range (0)]->name);
    runEngine<float> (state, 2, 48000.0, false, kernels[state.range (0)]);
}
void first_prepare (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    auto dsp = std::make_unique<Zanth::VandrelRX12Dsp> (nullptr);
    for (auto _ : state)
    {
        Zanth::DSP::Oversampler design;
        design.design (Zanth::DSP::Oversampler::chooseFactor (rate));
        benchmark::DoNotOptimize (design.downsamplerKernel[0]);
        dsp->prepareToPlay (rate, 512, 2, 2);
    }
}

void design (benchmark::State& state)
{
    for (auto _ : state)
    {
        Zanth::DSP::Oversampler oversampler;
        oversampler.design ((int) state.range (0));
        benchmark::DoNotOptimize (oversampler.downsamplerKernel[0]);
    }
}
} // namespace

BENCHMARK (first_prepare)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (design)->ArgName ("factor")->RangeMultiplier (2)->Range (1, 32)->Unit (benchmark::kMillisecond);

BENCHMARK (kernel)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);

BENCHMARK (engine)
    ->ArgNames ({ "channels", "rate", "double", "lead" })
    ->ArgsProduct ({ { 1, 2 }, { 44100, 48000, 96000 }, { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
