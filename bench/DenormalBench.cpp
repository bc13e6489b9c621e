// Silence after a loud note must cost no more than the note: the processor
// runs its blocks with flush-to-zero, so the decaying filter and circuit
// states never turn into slow denormal numbers.
//
//   build/bench/rx12_denormal_bench
//
// "note": a loud, decaying chord; "silence_after_note": the same processor fed
// silence once the note has rung for a second. Both through processBlock.

#include "model/VandrelRX12Processor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

void fillNote (juce::AudioBuffer<float>& buffer, long start)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int n = 0; n < blockSize; ++n)
        {
            const double t = (double) (start + n) / rate;
            buffer.setSample (ch, n, (float) (0.9 * std::exp (-2.0 * t) * (std::sin (2.0 * M_PI * 82.4 * t) + std::sin (2.0 * M_PI * 123.5 * t))));
        }
}

void run (benchmark::State& state, bool silenceAfterNote)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Zanth::VandrelRX12Processor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.setCurrentProgram (4); // swallowed: the first change before any block
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    processor.setCurrentProgram (4); // "Lead"

    long position = 0;
    if (silenceAfterNote)
        for (; position < (long) rate; position += blockSize)
        {
            fillNote (buffer, position);
            processor.processBlock (buffer, midi);
        }

    for (auto _ : state)
    {
        if (silenceAfterNote)
            buffer.clear();
        else
            fillNote (buffer, position % (long) (2 * rate));
        position += blockSize;
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

void note (benchmark::State& state) { run (state, false); }
void silence_after_note (benchmark::State& state) { run (state, true); }
} // namespace

BENCHMARK (note)->Unit (benchmark::kMicrosecond);
BENCHMARK (silence_after_note)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
