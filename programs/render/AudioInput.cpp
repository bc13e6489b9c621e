#include "AudioInput.h"

#include <cstring>

namespace Zanth::Render
{
namespace
{
// The format readers trust the lengths and counts in a file's chunks: a few
// damaged bytes can make them collect 65535 empty AIFF markers or comments (a
// second of parsing) or allocate a WAV metadata chunk of 4 GiB. So the chunks
// are walked here first, and a chunk that runs past the end of the file, or an
// AIFF marker (MARK) or comment (COMT) chunk announcing more entries (of at
// least 8 bytes each) than it holds, is refused as damage. The audio chunk is
// left to the length check below, which calls such a file truncated.
void refuseDamagedChunks (juce::InputStream& stream, juce::int64 sizeInBytes, const juce::String& name)
{
    char header[12] {};
    if (stream.read (header, 12) != 12)
        return;
    const bool aiff = std::memcmp (header, "FORM", 4) == 0 && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0);
    const bool wav = (std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RF64", 4) == 0) && std::memcmp (header + 8, "WAVE", 4) == 0;
    if (! aiff && ! wav)
        return;
    for (juce::int64 start = 12; start + 8 <= sizeInBytes;)
    {
        char type[4] {};
        if (! stream.setPosition (start) || stream.read (type, 4) != 4)
            return;
        const auto length = (juce::int64) (juce::uint32) (aiff ? stream.readIntBigEndian() : stream.readInt());
        const auto chunk = juce::String (juce::CharPointer_ASCII (type), 4).retainCharacters (" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        const bool audio = std::memcmp (type, aiff ? "SSND" : "data", 4) == 0;
        if (! audio && length > sizeInBytes - (start + 8))
            throw Error { name + ": the file is damaged (its \"" + chunk + "\" chunk runs past the end of the file)" };
        if (aiff && (std::memcmp (type, "MARK", 4) == 0 || std::memcmp (type, "COMT", 4) == 0))
        {
            const auto entries = (juce::int64) (juce::uint16) stream.readShortBigEndian();
            if (2 + 8 * entries > length)
                throw Error { name + ": the file is damaged (its \"" + chunk + "\" chunk announces " + juce::String (entries)
                              + " entries that it does not hold)" };
        }
        start += 8 + length + (length & 1);
    }
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> openAudioInput (std::unique_ptr<juce::InputStream> stream, const juce::String& name, juce::int64 sizeInBytes)
{
    refuseDamagedChunks (*stream, sizeInBytes, name);
    if (! stream->setPosition (0))
        throw Error { name + ": cannot read the file from its start" };

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        throw Error { name + ": not a WAV or AIFF file, or the file is damaged" };

    const int bits = (int) reader->bitsPerSample;
    const bool supportedFormat = reader->usesFloatingPointData ? bits == 32 : (bits == 16 || bits == 24 || bits == 32);
    if (! supportedFormat)
        throw Error { name + ": unsupported sample format (" + juce::String (bits) + "-bit " + (reader->usesFloatingPointData ? "float" : "integer")
                      + "); use 16, 24 or 32-bit integer or 32-bit float" };
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Error { name + ": " + juce::String (reader->numChannels) + " channels; only mono and stereo files are supported" };
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 384000.0))
        throw Error { name + ": sample rate " + juce::String (reader->sampleRate) + " Hz is outside 8000 to 384000 Hz" };

    // The readers fill missing data with silence; a file shorter than the audio
    // its header announces is damaged, not quiet.
    const juce::int64 dataBytes = reader->lengthInSamples * (juce::int64) reader->numChannels * (bits / 8);
    if (reader->lengthInSamples < 0 || dataBytes > sizeInBytes)
        throw Error { name + ": the file is truncated (its header announces " + juce::String (reader->lengthInSamples)
                      + " samples that are not all there)" };
    return reader;
}

std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file)
{
    if (! file.existsAsFile())
        throw Error { "cannot read " + file.getFullPathName() + ": no such file" };
    auto stream = file.createInputStream();
    if (stream == nullptr)
        throw Error { "cannot read " + file.getFullPathName() + ": permission denied or not a regular file" };
    return openAudioInput (std::move (stream), file.getFullPathName(), file.getSize());
}
} // namespace Zanth::Render
