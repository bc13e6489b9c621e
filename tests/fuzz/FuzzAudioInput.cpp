// Fuzzes the renderer's audio-file reader: a file is either refused with a
// message or read to its end without crashing.

#include "AudioInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    try
    {
        auto reader = Zanth::Render::openAudioInput (std::make_unique<juce::MemoryInputStream> (data, size, false), "fuzz", (juce::int64) size);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, 1024);
        const auto length = juce::jmin<juce::int64> (reader->lengthInSamples, 1 << 20);
        for (juce::int64 position = 0; position < length; position += 1024)
            reader->read (&buffer, 0, (int) juce::jmin<juce::int64> (1024, length - position), position, true, true);
    }
    catch (const Zanth::Render::Error&)
    {
    }
    return 0;
}
