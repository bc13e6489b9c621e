// rx12-render: re-amps audio files through the plug-in's processor offline.
//
// The processor is created as a host creates it, its parameters are set through
// the processor's own parameters, and the file is processed block by block.
// The output is written to a temporary file beside the target and moved over
// it only when everything succeeded, so a failed run never leaves a partial
// file and never damages an existing one.

#include "common/processor/BaseProcessor.h"
#include "AudioInput.h"
#include "../common/CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace
{
// Turns a command line into Options and streams one audio file through a newly created processor.
// parseArguments only reads the words; render then opens the input, checks the target, prepares
// the processor, applies the settings and hands over to renderBlocks for the chosen sample type.
// Failures travel as exceptions: main turns a RenderError or a std::exception into exit code 1,
// while UsageError, thrown for bad arguments and unknown presets, has no handler of its own here.
const char* const usageText =
    "Usage: rx12-render [options] IN OUT\n"
    "\n"
    "Renders IN (WAV or AIFF; 16, 24 or 32-bit integer or 32-bit float; mono or\n"
    "stereo; 8 kHz to 384 kHz) through the Vandrel RX-12 amplifier and writes OUT\n"
    "as a 32-bit float WAV file with the input's rate, channels and length.\n"
    "\n"
    "Options:\n"
    "  --preset NAME|N      start from a factory preset: Default, Clean, Crunch,\n"
    "                       \"Brit High\", Lead (or 0 to 4); options below override it\n"
    "  --gain X             Gain knob, 0 to 1 (0.5 is the knob at 5)\n"
    "  --tone X             Tone knob, 0 to 1\n"
    "  --volume X           Volume knob, 0 to 1\n"
    "  --power on|off       Power switch (off passes the dry signal)\n"
    "  --output low|high    Output switch\n"
    "  --cabinet on|off     Cabinet filter\n"
    "  --block N            host block size in samples, 1 to 65536 (default 512)\n"
    "  --double             process in 64-bit floating point\n"
    "  --keep-latency       write exactly what the plug-in emits (output delayed by\n"
    "                       32 samples); by default the output is aligned with the input\n"
    "  --help               show this text\n";

using Zanth::CommandLine::parseKnob;
using Zanth::CommandLine::parseSwitch;
using Zanth::CommandLine::UsageError;

using RenderError = Zanth::Render::Error;

// An empty optional means the option was not given, which leaves that parameter as the preset or
// the processor set it.
struct Options
{
    // Kept as text because it may be a name or a number; applySettings resolves it once there is a
    // processor with a preset table.
    std::optional<juce::String> preset;
    std::optional<float> gain, tone, volume, power, output, cabinet;
    int blockSize = 512;
    bool useDouble = false;
    bool keepLatency = false;
    juce::File inputFile, outputFile;
};

// Reads the words in one pass, so an option given twice keeps its last value. Anything that is not
// a known option and does not start with two dashes counts as a file name, even "-x".
Options parseArguments (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto value = [&] { return Zanth::CommandLine::takeValue (args, i); };

        if (arg == "--help" || arg == "-h")
            throw UsageError {}; // prints the usage
        else if (arg == "--preset")
            options.preset = value();
        else if (arg == "--gain")
            options.gain = parseKnob (arg, value());
        else if (arg == "--tone")
            options.tone = parseKnob (arg, value());
        else if (arg == "--volume")
            options.volume = parseKnob (arg, value());
        else if (arg == "--power")
            options.power = parseSwitch (arg, value(), "off", "on");
        else if (arg == "--output")
            options.output = parseSwitch (arg, value(), "low", "high");
        else if (arg == "--cabinet")
            options.cabinet = parseSwitch (arg, value(), "off", "on");
        else if (arg == "--block")
        {
            const auto text = value();
            const int block = text.getIntValue();
            // getIntValue reads "12x" as 12, so the digit check is what rejects it. An empty text
            // passes the digit check but reads as 0 and fails the lower limit.
            if (! text.containsOnly ("0123456789") || block < 1 || block > 65536)
                throw UsageError { "--block needs a whole number from 1 to 65536, not \"" + text + "\"" };
            options.blockSize = block;
        }
        else if (arg == "--double")
            options.useDouble = true;
        else if (arg == "--keep-latency")
            options.keepLatency = true;
        else if (arg.startsWith ("--"))
            throw UsageError { "unknown option " + arg };
        else
            positional.add (arg);
    }
    if (positional.size() != 2)
        throw UsageError { "expected an input and an output file" };
    // A relative path is resolved against the working directory; getChildFile takes an absolute
    // one as it is.
    options.inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    options.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return options;
}

// id must name an existing parameter, since the pointer is used at once. The value is in the
// normalised 0 to 1 range.
void setParameter (Zanth::BaseProcessor& processor, const char* id, float normalised)
{
    processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
}

// Sets the preset first and the single options after it, whatever their order on the command line:
// "--gain 0.3 --preset Lead" gives Lead with its gain at 0.3.
void applySettings (Zanth::BaseProcessor& processor, const Options& options)
{
    if (options.preset)
    {
        int index = -1;
        const auto& wanted = *options.preset;
        // "brit high" matches by name and "3" by position. A number past the last preset matches
        // nothing and leaves index at -1.
        for (int i = 0; i < processor.numPresets; ++i)
            if (processor.presets[i].name.equalsIgnoreCase (wanted) || (wanted.containsOnly ("0123456789") && wanted.getIntValue() == i))
                index = i;
        if (index < 0)
        {
            juce::StringArray names;
            for (int i = 0; i < processor.numPresets; ++i)
                names.add (processor.presets[i].name);
            throw UsageError { "unknown preset \"" + wanted + "\" (choose one of " + names.joinIntoString (", ") + " or 0 to "
                               + juce::String (processor.numPresets - 1) + ")" };
        }
        // The same values a program change sets.
        const auto& preset = processor.presets[index];
        // Values and parameterIds are paired by position, so both must keep the same order.
        for (int j = 0; j < preset.numValues; ++j)
            processor.parameters.getParameter (processor.parameterIds[j])->setValueNotifyingHost (preset.values[j]);
    }
    const std::pair<const char*, std::optional<float>> overrides[] = {
        { "Gain", options.gain },     { "Tone", options.tone },     { "Volume", options.volume },
        { "Power", options.power },   { "Output", options.output }, { "Cabinet", options.cabinet },
    };
    // The test asks whether the optional holds a value, not whether the value is non-zero, so
    // "--gain 0" is applied.
    for (const auto& [id, value] : overrides)
        if (value)
            setParameter (processor, id, *value);
}

// Shows a percentage that redraws itself on one line of stderr.
class Progress
{
public:
    // Silent when stderr is not a terminal, so logs get no carriage returns, and for inputs of up
    // to 480000 samples, which is 10 seconds at 48 kHz.
    explicit Progress (juce::int64 length) : total (length), enabled (isatty (STDERR_FILENO) && length > 10 * 48000) {}

    void update (juce::int64 done)
    {
        // An empty input counts as 100 and avoids a division by zero. The product is 64-bit, so
        // long files do not overflow it. Printing only on a change keeps small blocks from
        // flooding the terminal.
        const int percent = total > 0 ? (int) (100 * done / total) : 100;
        if (enabled && percent != lastPercent)
        {
            std::fprintf (stderr, "\rrendering: %3d %%", percent);
            std::fflush (stderr);
            lastPercent = percent;
        }
    }

    // Ends the redrawn line if one was printed. It also runs when an exception leaves
    // renderBlocks, so the error message starts on a fresh line.
    ~Progress()
    {
        if (enabled && lastPercent >= 0)
            std::fprintf (stderr, "\n");
    }

private:
    juce::int64 total;
    bool enabled;
    int lastPercent = -1;
};

// Feeds whole blocks until as many samples are written as the input holds, going past its end with
// silence to push out the delayed tail. The processor must already be prepared for this block size
// and for the precision of Sample. With 1000 samples, blocks of 512 and a latency of 32, the three
// blocks write 480, 512 and 8 samples.
template <typename Sample>
void renderBlocks (juce::AudioProcessor& processor, juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer,
                   juce::FileOutputStream& stream, int blockSize, bool keepLatency)
{
    const int channels = (int) reader.numChannels;
    const juce::int64 length = reader.lengthInSamples;
    // With 0 here nothing is skipped below, so the delay stays in the file and the last samples of
    // the tail are cut off.
    const int latency = keepLatency ? 0 : processor.getLatencySamples();

    juce::AudioBuffer<float> input (channels, blockSize);
    juce::AudioBuffer<Sample> work (channels, blockSize);
    juce::AudioBuffer<float> output (channels, blockSize);
    juce::MidiBuffer midi;
    Progress progress (length);

    juce::int64 processed = 0; // samples fed to the processor
    juce::int64 written = 0;   // samples written to the file
    while (written < length)
    {
        const int n = blockSize;
        input.clear();
        // Falls to 0 once the input is used up. In a partly filled block the samples after the
        // read part stay zero from the clear above.
        const juce::int64 available = juce::jlimit<juce::int64> (0, n, length - processed);
        if (available > 0 && ! reader.read (&input, 0, (int) available, processed, true, true))
            throw RenderError { "cannot read the input's " + reader.getFormatName() + " data: the file is damaged" };

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                work.setSample (ch, i, (Sample) input.getSample (ch, i));
        processor.processBlock (work, midi);
        processed += n;

        // Drop the first `latency` samples of the output to align it with the input.
        const juce::int64 blockStart = processed - n;
        // Only blocks that begin before the latency has passed lose samples. With a latency of 32,
        // a block of 512 at position 0 skips 32 and the next one skips none.
        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - blockStart);
        const int count = (int) juce::jmin<juce::int64> (n - skip, length - written);
        // A block smaller than the latency can be dropped whole: with blocks of 16 and a latency
        // of 32 the first two write nothing. processed has already moved on, so the loop still
        // advances.
        if (count <= 0)
            continue;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < count; ++i)
                output.setSample (ch, i, (float) work.getSample (ch, skip + i));
        if (! writer.writeFromFloatArrays (output.getArrayOfReadPointers(), channels, count) || ! stream.getStatus().wasOk())
            throw RenderError { "cannot write the output: " + stream.getStatus().getErrorMessage() };
        written += count;
        progress.update (written);
    }
}

// Opens the input and checks the target before creating the processor, so a wrong path fails
// before any rendering starts.
void render (const Options& options)
{
    auto reader = Zanth::Render::openAudioFile (options.inputFile);

    const auto target = options.outputFile;
    if (target.isDirectory())
        throw RenderError { "cannot write " + target.getFullPathName() + ": it is a directory" };
    if (! target.getParentDirectory().isDirectory())
        throw RenderError { "cannot write " + target.getFullPathName() + ": the folder does not exist" };

    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    // A processor of another type makes this cast throw std::bad_cast, which main reports like
    // other standard exceptions.
    auto& processor = dynamic_cast<Zanth::BaseProcessor&> (*plugin);
    const int channels = (int) reader->numChannels;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        throw RenderError { "the processor refused a " + set.getDescription() + " layout" };

    // Precision, rate and block size are set before prepareToPlay so that the processor can
    // prepare for them. The precision must match the renderBlocks instance chosen below.
    processor.setProcessingPrecision (options.useDouble ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
    processor.setRateAndBufferSizeDetails (reader->sampleRate, options.blockSize);
    processor.prepareToPlay (reader->sampleRate, options.blockSize);
    applySettings (processor, options);

    // Written beside the target and moved over it at the end; removed on failure.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // This inner scope destroys the writer, and the stream with it, so the file is closed
        // before it is moved over the target.
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (! stream->openedOk())
            throw RenderError { "cannot write " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage() };
        // Kept to ask for the stream's status after the writer has taken ownership.
        auto* rawStream = stream.get();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (rawStream, reader->sampleRate, (unsigned int) channels, 32, {}, 0));
        if (writer == nullptr)
            throw RenderError { "cannot create a WAV writer for " + target.getFullPathName() };
        // Released only after the null check: a failed createWriterFor leaves the stream with its
        // caller, and the unique_ptr then still frees it.
        stream.release(); // owned by the writer now

        if (options.useDouble)
            renderBlocks<double> (processor, *reader, *writer, *rawStream, options.blockSize, options.keepLatency);
        else
            renderBlocks<float> (processor, *reader, *writer, *rawStream, options.blockSize, options.keepLatency);

        // The stream buffers its writes, so a full disk may show up only at this flush. Checking
        // here stops an incomplete file from replacing the target.
        if (! writer->flush() || ! rawStream->getStatus().wasOk())
            throw RenderError { "cannot write " + target.getFullPathName() + ": " + rawStream->getStatus().getErrorMessage() };
    }
    processor.releaseResources();

    // Reached only if nothing above threw; otherwise the target has not been touched.
    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderError { "cannot replace " + target.getFullPathName() };
}
} // namespace

int main (int argc, char** argv)
{
    return Zanth::CommandLine::runTool (argc, argv, "rx12-render", usageText, [] (const juce::StringArray& args)
    {
        try
        {
            // Arguments are parsed in full before render starts, so a mistake in them is reported
            // before any file is opened.
            render (parseArguments (args));
            return 0;
        }
        catch (const RenderError& e)
        {
            std::fprintf (stderr, "rx12-render: %s\n", e.message.toRawUTF8());
            return 1;
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "rx12-render: %s\n", e.what());
            return 1;
        }
    });
}
