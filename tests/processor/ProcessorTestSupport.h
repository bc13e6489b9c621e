#pragma once

#include "model/VandrelRX12Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace rx12test
{
// Keeps JUCE's message manager alive for the whole test program.
struct JuceEnvironment
{
    juce::ScopedJuceInitialiser_GUI init;
};

// The model processor with the hook that runs after every forwarded parameter
// recorded, so tests can see exactly what the parameter pass sent.
class RecordingProcessor : public Zanth::VandrelRX12Processor
{
public:
    struct Call { int index; float value; };

    void parameterChanged (int index, float value) override { calls.push_back ({ index, value }); }

    std::vector<Call> calls;
};

inline juce::RangedAudioParameter& parameter (Zanth::BaseProcessor& p, const char* id)
{
    return *p.parameters.getParameter (id);
}

inline void processOneBlock (juce::AudioProcessor& p, int channels = 2, int samples = 64)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
} // namespace rx12test
