#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace Zanth::Render
{
// A problem with an input or output file, with a message for the user.
struct Error
{
    juce::String message;
};

// Opens WAV or AIFF audio from a stream: 16, 24 or 32-bit integer or 32-bit
// float, mono or stereo, 8 kHz to 384 kHz. `name` is used in messages and
// `sizeInBytes` (the whole file's size) catches files cut short. Throws Error.
std::unique_ptr<juce::AudioFormatReader> openAudioInput (std::unique_ptr<juce::InputStream> stream, const juce::String& name, juce::int64 sizeInBytes);

// The same for a file.
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file);
} // namespace Zanth::Render
