// rx12-render: re-amps audio files through the plug-in's processor offline.
//
// The processor is created as a host creates it, its parameters are set through
// the processor's own parameters, and the file is processed block by block.
// The output is written to a temporary file beside the target and moved over
// it only when everything succeeded, so a failed run never leaves a partial
// file and never damages an existing one.
//
// With --out-dir several files are rendered at once, one processor per file on
// its own thread. The main thread, which is JUCE's message thread here, opens
// each file, creates and prepares its processor and destroys it afterwards, as
// a host does; a worker thread only runs the block loop and writes the file.
// All terminal output comes from the main thread.

#include "common/processor/BaseProcessor.h"
#include "AudioInput.h"
#include "../CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <sys/stat.h>
#endif

namespace
{
const char* const usageText =
    "Usage: rx12-render [options] IN OUT\n"
    "       rx12-render [options] IN... --out-dir DIR\n"
    "\n"
    "Renders IN (WAV or AIFF; 16, 24 or 32-bit integer or 32-bit float; mono or\n"
    "stereo; 8 kHz to 384 kHz) through the Vandrel RX-12 amplifier and writes OUT\n"
    "as a 32-bit float WAV file with the input's rate, channels and length.\n"
    "With --out-dir, renders every IN into DIR as NAME.wav (NAME being the input's\n"
    "name without its extension), several files at a time; a file that fails is\n"
    "reported and the others are still written.\n"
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
    "  --oversampling standard|high|ultra\n"
    "                       oversampling quality (default standard)\n"
    "  --block N            host block size in samples, 1 to 65536 (default 512)\n"
    "  --double             process in 64-bit floating point\n"
    "  --keep-latency       write exactly what the plug-in emits (output delayed by\n"
    "                       32 samples); by default the output is aligned with the input\n"
    "  --out-dir DIR        write into DIR (created if its parent folder exists)\n"
    "  --quiet              no progress line on the terminal\n"
    "  --help               show this text\n";

using Zanth::CommandLine::parseKnob;
using Zanth::CommandLine::parseSwitch;
using Zanth::CommandLine::UsageError;

using RenderError = Zanth::Render::Error;

struct Options
{
    std::optional<juce::String> preset;
    std::optional<float> gain, tone, volume, power, output, cabinet;
    int oversampling = 0;
    int blockSize = 512;
    bool useDouble = false;
    bool keepLatency = false;
    bool quiet = false;
    std::vector<juce::File> inputFiles;
    juce::File outputFile;                  // the two-file form
    std::optional<juce::File> outputFolder; // --out-dir
};

int parseOversampling (const juce::String& text)
{
    const char* const names[] = { "standard", "high", "ultra" };
    static_assert (std::size (names) == Zanth::BaseProcessor::numOversamplingChoices);
    for (int i = 0; i < (int) std::size (names); ++i)
        if (text == names[i])
            return i;
    throw UsageError { "--oversampling takes standard, high or ultra, not \"" + text + "\"" };
}

Options parseArguments (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;
    const auto here = juce::File::getCurrentWorkingDirectory();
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
        else if (arg == "--oversampling")
            options.oversampling = parseOversampling (value());
        else if (arg == "--block")
        {
            const auto text = value();
            const int block = text.getIntValue();
            if (! text.containsOnly ("0123456789") || block < 1 || block > 65536)
                throw UsageError { "--block needs a whole number from 1 to 65536, not \"" + text + "\"" };
            options.blockSize = block;
        }
        else if (arg == "--double")
            options.useDouble = true;
        else if (arg == "--keep-latency")
            options.keepLatency = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--out-dir")
        {
            const auto text = value();
            if (text.isEmpty())
                throw UsageError { "--out-dir needs a folder name" };
            options.outputFolder = here.getChildFile (text);
        }
        else if (arg.startsWith ("--"))
            throw UsageError { "unknown option " + arg };
        else
            positional.add (arg);
    }

    if (options.outputFolder)
    {
        if (positional.isEmpty())
            throw UsageError { "expected at least one input file before --out-dir" };
        for (const auto& name : positional)
            options.inputFiles.push_back (here.getChildFile (name));
        return options;
    }
    if (positional.size() != 2)
        throw UsageError { "expected an input and an output file (or input files and --out-dir DIR)" };
    options.inputFiles.push_back (here.getChildFile (positional[0]));
    options.outputFile = here.getChildFile (positional[1]);
    return options;
}

void setParameter (Zanth::BaseProcessor& processor, const char* id, float normalised)
{
    processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
}

// The index of the preset `wanted` names (by name in any case, or by number).
int findPreset (const Zanth::BaseProcessor& processor, const juce::String& wanted)
{
    int index = -1;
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
    return index;
}

void applySettings (Zanth::BaseProcessor& processor, const Options& options)
{
    if (options.preset)
    {
        // The same values a program change sets.
        const auto& preset = processor.presets[findPreset (processor, *options.preset)];
        for (int j = 0; j < preset.numValues; ++j)
            processor.parameters.getParameter (processor.parameterIds[j])->setValueNotifyingHost (preset.values[j]);
    }
    const std::pair<const char*, std::optional<float>> overrides[] = {
        { "Gain", options.gain },     { "Tone", options.tone },     { "Volume", options.volume },
        { "Power", options.power },   { "Output", options.output }, { "Cabinet", options.cabinet },
    };
    for (const auto& [id, value] : overrides)
        if (value)
            setParameter (processor, id, *value);
}

// One line on the terminal, rewritten in place: drawn at once, then at most
// four times a second, and wiped when done so that whatever is printed next
// (an error, the shell's prompt) starts on a clean line. Silent unless stderr
// is a terminal, so pipes, logs and scripts see exactly what they saw before.
class ProgressLine
{
public:
    explicit ProgressLine (bool wanted) : enabled (wanted && isatty (STDERR_FILENO) == 1) {}
    ~ProgressLine() { clear(); }

    bool isDue() const
    {
        return enabled && (width == 0 || juce::Time::getMillisecondCounterHiRes() - lastShown >= 250.0);
    }

    void show (const juce::String& text)
    {
        if (! enabled)
            return;
        // Padded to cover what is left of a longer previous line.
        std::fprintf (stderr, "\r%s", text.paddedRight (' ', width).toRawUTF8());
        std::fflush (stderr);
        width = juce::jmax (1, text.length());
        lastShown = juce::Time::getMillisecondCounterHiRes();
    }

    void clear()
    {
        if (width == 0)
            return;
        std::fprintf (stderr, "\r%s\r", juce::String::repeatedString (" ", width).toRawUTF8());
        std::fflush (stderr);
        width = 0;
    }

private:
    bool enabled;
    int width = 0; // characters on the line now; 0 when it is clear
    double lastShown = 0.0;
};

juce::String percentText (juce::int64 done, juce::int64 total)
{
    const int percent = total > 0 ? (int) juce::jlimit<juce::int64> (0, 100, 100 * done / total) : 100;
    return juce::String (percent).paddedLeft (' ', 3) + " %";
}

// A file name short enough for the progress line not to wrap on a narrow terminal.
juce::String shortName (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.length() <= 40 ? name : name.substring (0, 37) + "...";
}

template <typename Sample>
void renderBlocks (juce::AudioProcessor& processor, juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer,
                   juce::FileOutputStream& stream, int blockSize, bool keepLatency,
                   const std::function<void (juce::int64)>& progress)
{
    const int channels = (int) reader.numChannels;
    const juce::int64 length = reader.lengthInSamples;
    const int latency = keepLatency ? 0 : processor.getLatencySamples();

    juce::AudioBuffer<float> input (channels, blockSize);
    juce::AudioBuffer<Sample> work (channels, blockSize);
    juce::AudioBuffer<float> output (channels, blockSize);
    juce::MidiBuffer midi;

    juce::int64 processed = 0; // samples fed to the processor
    juce::int64 written = 0;   // samples written to the file
    while (written < length)
    {
        const int n = blockSize;
        input.clear();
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
        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - blockStart);
        const int count = (int) juce::jmin<juce::int64> (n - skip, length - written);
        if (count <= 0)
            continue;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < count; ++i)
                output.setSample (ch, i, (float) work.getSample (ch, skip + i));
        if (! writer.writeFromFloatArrays (output.getArrayOfReadPointers(), channels, count) || ! stream.getStatus().wasOk())
            throw RenderError { "cannot write the output: " + stream.getStatus().getErrorMessage() };
        written += count;
        progress (written);
    }
}

// One file's render: set up on the main thread (prepare), run on any one
// thread (run), torn down on the main thread.
struct Job
{
    juce::File input, target;
    juce::int64 weight = 1; // the input's size: its share of the overall progress

    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<juce::AudioProcessor> plugin;
    std::unique_ptr<juce::TemporaryFile> temporary;
    juce::int64 length = 0;

    std::atomic<juce::int64> done { 0 }; // samples written, read by the main thread for progress
    juce::String error;                   // set by the thread that ran it; empty on success
    std::thread thread;
    bool ended = false; // reported and torn down (main thread only)
};

void prepare (Job& job, const Options& options)
{
    job.reader = Zanth::Render::openAudioFile (job.input);
    auto& reader = *job.reader;
    job.length = reader.lengthInSamples;

    const auto target = job.target;
    if (target.isDirectory())
        throw RenderError { "cannot write " + target.getFullPathName() + ": it is a directory" };
    if (! target.getParentDirectory().isDirectory())
        throw RenderError { "cannot write " + target.getFullPathName() + ": the folder does not exist" };

    job.plugin.reset (createPluginFilter());
    auto& processor = dynamic_cast<Zanth::BaseProcessor&> (*job.plugin);
    const int channels = (int) reader.numChannels;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        throw RenderError { "the processor refused a " + set.getDescription() + " layout" };

    processor.setProcessingPrecision (options.useDouble ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
    processor.setRateAndBufferSizeDetails (reader.sampleRate, options.blockSize);
    // Before preparing: the engine sizes its buffers and reports its latency for it.
    processor.setOversampling (options.oversampling);
    processor.prepareToPlay (reader.sampleRate, options.blockSize);
    applySettings (processor, options);

    // Written beside the target and moved over it at the end; removed on failure.
    // Made here because its random name comes from JUCE's shared generator.
    job.temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
}

void run (Job& job, const Options& options, const std::function<void (juce::int64)>& progress)
{
    auto& reader = *job.reader;
    auto& processor = *job.plugin;
    const auto target = job.target;
    const int channels = (int) reader.numChannels;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (job.temporary->getFile());
        if (! stream->openedOk())
            throw RenderError { "cannot write " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage() };
        auto* rawStream = stream.get();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (rawStream, reader.sampleRate, (unsigned int) channels, 32, {}, 0));
        if (writer == nullptr)
            throw RenderError { "cannot create a WAV writer for " + target.getFullPathName() };
        stream.release(); // owned by the writer now

        if (options.useDouble)
            renderBlocks<double> (processor, reader, *writer, *rawStream, options.blockSize, options.keepLatency, progress);
        else
            renderBlocks<float> (processor, reader, *writer, *rawStream, options.blockSize, options.keepLatency, progress);

        if (! writer->flush() || ! rawStream->getStatus().wasOk())
            throw RenderError { "cannot write " + target.getFullPathName() + ": " + rawStream->getStatus().getErrorMessage() };
    }
    processor.releaseResources();

    if (! job.temporary->overwriteTargetFileWithTemporary())
        throw RenderError { "cannot replace " + target.getFullPathName() };
}

// Runs `body`, keeping its failure as the job's error.
template <typename Body>
void keepError (Job& job, Body&& body)
{
    try
    {
        body();
    }
    catch (const RenderError& e)
    {
        job.error = e.message;
    }
    catch (const UsageError& e)
    {
        job.error = e.message;
    }
    catch (const std::exception& e)
    {
        job.error = e.what();
    }
    catch (...)
    {
        job.error = "unexpected internal error"; // escaping a worker thread would end the whole program
    }
}

void renderOne (const Options& options)
{
    Job job;
    job.input = options.inputFiles.front();
    job.target = options.outputFile;
    prepare (job, options);

    ProgressLine line (! options.quiet);
    const auto name = shortName (job.input);
    run (job, options, [&] (juce::int64 written) {
        if (line.isDue())
            line.show ("rendering " + name + "  " + percentText (written, job.length));
    });
}

// The identity of an existing file, which sees through symbolic links, hard
// links and different spellings of a path: its device and inode, or on
// Windows (whose inode numbers are all 0) its volume and file index.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;
std::optional<FileIdentity> fileIdentity (const juce::File& file)
{
#if JUCE_WINDOWS
    const HANDLE handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = GetFileInformationByHandle (handle, &info) != 0;
    CloseHandle (handle);
    if (! known)
        return std::nullopt;
    return FileIdentity { info.dwVolumeSerialNumber, ((std::uint64_t) info.nFileIndexHigh << 32) | info.nFileIndexLow };
#else
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return FileIdentity { (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino };
#endif
}

// Checks everything that would fail every file, or silently lose one, before
// anything is written: the targets' names, the preset and the folder.
std::vector<std::unique_ptr<Job>> planBatch (const Options& options)
{
    const auto folder = *options.outputFolder;
    std::vector<std::unique_ptr<Job>> jobs;
    std::map<juce::String, juce::File> claimed; // target path -> the input written there
    std::map<FileIdentity, juce::File> inputs;
    for (const auto& input : options.inputFiles)
        if (const auto identity = fileIdentity (input))
            inputs.emplace (*identity, input);

    for (const auto& input : options.inputFiles)
    {
        const auto target = folder.getChildFile (input.getFileNameWithoutExtension() + ".wav");
        const auto [previous, isNew] = claimed.emplace (target.getFullPathName(), input);
        if (! isNew)
            throw UsageError { input.getFullPathName() + " and " + previous->second.getFullPathName() + " would both be written to "
                               + target.getFullPathName() + "; render them in separate runs" };
        if (const auto identity = fileIdentity (target))
            if (const auto other = inputs.find (*identity); other != inputs.end())
                throw UsageError { "rendering " + input.getFullPathName() + " into " + folder.getFullPathName()
                                   + " would replace the input " + other->second.getFullPathName() + "; choose another folder" };
        auto job = std::make_unique<Job>();
        job->input = input;
        job->target = target;
        job->weight = juce::jmax<juce::int64> (1, input.getSize());
        jobs.push_back (std::move (job));
    }

    if (options.preset)
    {
        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        findPreset (dynamic_cast<Zanth::BaseProcessor&> (*plugin), *options.preset);
    }

    if (folder.exists() && ! folder.isDirectory())
        throw RenderError { "cannot write into " + folder.getFullPathName() + ": it is not a folder" };
    if (! folder.exists())
    {
        if (! folder.getParentDirectory().isDirectory())
            throw RenderError { "cannot create " + folder.getFullPathName() + ": the folder it belongs in does not exist" };
        if (const auto created = folder.createDirectory(); created.failed())
            throw RenderError { "cannot create " + folder.getFullPathName() + ": " + created.getErrorMessage() };
    }
    return jobs;
}

int renderBatch (const Options& options)
{
    auto jobs = planBatch (options);
    const size_t count = jobs.size();
    const size_t workers = juce::jlimit<size_t> (1, count, std::thread::hardware_concurrency());

    juce::int64 totalWeight = 0;
    for (const auto& job : jobs)
        totalWeight += job->weight;

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<size_t> finished; // jobs whose thread has ended; guarded by mutex

    ProgressLine line (! options.quiet);
    size_t next = 0, running = 0, completed = 0;
    int failures = 0;

    // On the main thread once a job has ended: report it and free its processor.
    auto complete = [&] (Job& job) {
        if (job.error.isNotEmpty())
        {
            ++failures;
            line.clear();
            // Messages about the input name it already; the others get its name in front.
            const auto path = job.input.getFullPathName();
            const auto message = job.error.contains (path) ? job.error : path + ": " + job.error;
            std::fprintf (stderr, "rx12-render: %s\n", message.toRawUTF8());
        }
        job.plugin.reset();
        job.reader.reset();
        job.temporary.reset(); // deletes the temporary file if it is still there
        job.ended = true;
        ++completed;
    };

    auto showProgress = [&] {
        if (! line.isDue())
            return;
        double fraction = 0.0;
        for (const auto& job : jobs)
            if (job->ended)
                fraction += (double) job->weight;
            else if (job->length > 0)
                fraction += (double) job->weight * (double) job->done.load (std::memory_order_relaxed) / (double) job->length;
        const auto percent = juce::jlimit (0, 100, (int) (100.0 * fraction / (double) totalWeight));
        line.show ("rendering " + juce::String ((int) completed) + "/" + juce::String ((int) count) + " files  "
                   + juce::String (percent).paddedLeft (' ', 3) + " %");
    };

    while (completed < count)
    {
        while (running < workers && next < count)
        {
            const size_t index = next++;
            auto& job = *jobs[index];
            keepError (job, [&] { prepare (job, options); });
            if (job.error.isNotEmpty())
            {
                complete (job);
                continue;
            }
            try
            {
                job.thread = std::thread ([&, index] {
                    auto& mine = *jobs[index];
                    keepError (mine, [&] {
                        run (mine, options, [&mine] (juce::int64 written) { mine.done.store (written, std::memory_order_relaxed); });
                    });
                    {
                        const std::lock_guard<std::mutex> lock (mutex);
                        finished.push_back (index);
                    }
                    wake.notify_one();
                });
                ++running;
            }
            catch (const std::system_error&)
            {
                // No thread to be had: render it here instead.
                keepError (job, [&] { run (job, options, [] (juce::int64) {}); });
                complete (job);
            }
        }

        std::vector<size_t> ended;
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait_for (lock, std::chrono::milliseconds (100), [&] { return ! finished.empty(); });
            ended.swap (finished);
        }
        for (const auto index : ended)
        {
            jobs[index]->thread.join();
            --running;
            complete (*jobs[index]);
        }
        showProgress();
    }
    line.clear();

    if (failures > 0)
    {
        std::fprintf (stderr, "rx12-render: %d of %d files failed\n", failures, (int) count);
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    return Zanth::CommandLine::runTool (argc, argv, "rx12-render", usageText, [] (const juce::StringArray& args)
    {
        try
        {
            const auto options = parseArguments (args);
            if (options.outputFolder)
                return renderBatch (options);
            renderOne (options);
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
