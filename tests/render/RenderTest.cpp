// Runs the rx12-render program as a user would and checks its files and exit codes.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Result
{
    int exitCode;
    juce::String output;
};

Result run (const juce::StringArray& args, const juce::String& shellPrefix = {})
{
    juce::StringArray command { RX12_RENDER_PATH };
    command.addArray (args);
    if (shellPrefix.isNotEmpty())
    {
        // Runs the renderer through the shell with limits set first.
        juce::StringArray quoted;
        for (const auto& a : command)
            quoted.add (a.quoted ('\''));
        command = { "/bin/sh", "-c", shellPrefix + " exec " + quoted.joinIntoString (" ") };
    }
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

class Render : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("rx12-render-test");
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File writeWav (const juce::String& name, int channels, double rate, int bits, int length, bool floatData = false)
    {
        auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> buffer (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < length; ++n)
                buffer.setSample (ch, n, (float) (0.25 * std::sin (2.0 * M_PI * 220.0 * (ch + 1) * n / rate)));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, floatData ? 32 : bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        return file;
    }

    static juce::AudioBuffer<float> read (const juce::File& file, double* rate = nullptr, bool rendered = true)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        EXPECT_NE (reader, nullptr) << file.getFullPathName();
        if (reader == nullptr)
            return {};
        if (rendered)
        {
            EXPECT_TRUE (reader->usesFloatingPointData);
            EXPECT_EQ (reader->bitsPerSample, 32u);
        }
        if (rate != nullptr)
            *rate = reader->sampleRate;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*"))
            names.addIfNotAlreadyThere (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder;
};
} // namespace

TEST_F (Render, AlignedOutputIsTheRawOutputWithoutItsLatency)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 24, 5000);
    const auto aligned = folder.getChildFile ("aligned.wav");
    const auto raw = folder.getChildFile ("raw.wav");
    ASSERT_EQ (run ({ "--preset", "Crunch", "--block", "100", in.getFullPathName(), aligned.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (run ({ "--preset", "crunch", "--keep-latency", in.getFullPathName(), raw.getFullPathName() }).exitCode, 0);

    double rate = 0;
    const auto a = read (aligned, &rate);
    const auto r = read (raw);
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (a.getNumChannels(), 2);
    ASSERT_EQ (a.getNumSamples(), 5000);
    ASSERT_EQ (r.getNumSamples(), 5000);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int n = 0; n + 32 < 5000; ++n)
            ASSERT_EQ (a.getSample (ch, n), r.getSample (ch, n + 32)) << ch << " " << n;
    }
    EXPECT_GT (a.getMagnitude (0, 0, 5000), 0.05f);
}

TEST_F (Render, DoublePrecisionAndSettings)
{
    const auto in = writeWav ("in.wav", 1, 44100.0, 16, 44100 * 2);
    const auto single = folder.getChildFile ("single.wav");
    const auto twice = folder.getChildFile ("double.wav");
    const auto dry = folder.getChildFile ("dry.wav");
    ASSERT_EQ (run ({ in.getFullPathName(), single.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (run ({ "--double", in.getFullPathName(), twice.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (run ({ "--preset", "4", "--power", "off", in.getFullPathName(), dry.getFullPathName() }).exitCode, 0);

    const auto s = read (single), d = read (twice), p = read (dry), x = read (in, nullptr, false);
    ASSERT_EQ (s.getNumSamples(), d.getNumSamples());
    for (int n = 0; n < s.getNumSamples(); ++n)
        ASSERT_NEAR (s.getSample (0, n), d.getSample (0, n), 1e-6) << n;

    // Power off: once the crossfade has settled the output is the input, aligned.
    for (int n = 44100; n < x.getNumSamples(); ++n)
        ASSERT_NEAR (p.getSample (0, n), x.getSample (0, n), 1e-6) << n;
}

TEST_F (Render, BadInputGivesAMessageAndNoFile)
{
    const auto good = writeWav ("good.wav", 1, 44100.0, 16, 1000);
    writeWav ("six.wav", 6, 44100.0, 16, 1000);
    writeWav ("eight.wav", 1, 44100.0, 8, 1000);
    writeWav ("slow.wav", 1, 4000.0, 16, 1000);
    folder.getChildFile ("text.wav").replaceWithText ("this is not audio");
    folder.getChildFile ("empty.wav").create();
    folder.getChildFile ("existing.wav").replaceWithText ("keep me");

    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    const struct { juce::StringArray args; int exitCode; const char* message; } cases[] = {
        { { path ("missing.wav"), path ("out.wav") }, 1, "no such file" },
        { { path ("text.wav"), path ("out.wav") }, 1, "not a WAV or AIFF" },
        { { path ("empty.wav"), path ("out.wav") }, 1, "not a WAV or AIFF" },
        { { path ("six.wav"), path ("out.wav") }, 1, "6 channels" },
        { { path ("eight.wav"), path ("out.wav") }, 1, "unsupported sample format" },
        { { path ("slow.wav"), path ("out.wav") }, 1, "outside 8000 to 384000" },
        { { path ("good.wav"), path ("nowhere/out.wav") }, 1, "folder does not exist" },
        { { path ("good.wav"), folder.getFullPathName() }, 1, "directory" },
        { { "--gain", "2", path ("good.wav"), path ("out.wav") }, 2, "--gain needs a number from 0 to 1" },
        { { "--tone", "loud", path ("good.wav"), path ("out.wav") }, 2, "--tone needs a number" },
        { { "--power", "maybe", path ("good.wav"), path ("out.wav") }, 2, "--power takes off or on" },
        { { "--block", "0", path ("good.wav"), path ("out.wav") }, 2, "--block needs a whole number" },
        { { "--preset", "Jazz", path ("good.wav"), path ("out.wav") }, 2, "unknown preset" },
        { { "--frobnicate", path ("good.wav"), path ("out.wav") }, 2, "unknown option" },
        { { path ("good.wav") }, 2, "expected an input and an output" },
        { { path ("text.wav"), path ("existing.wav") }, 1, "not a WAV or AIFF" },
    };
    const auto before = filesInFolder();
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (filesInFolder(), before) << c.args.joinIntoString (" "); // nothing new, not even a temporary file
    }
    EXPECT_EQ (folder.getChildFile ("existing.wav").loadFileAsString(), "keep me");

    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("--keep-latency"));
}

TEST_F (Render, ReplacesAnExistingOutputOnSuccess)
{
    const auto in = writeWav ("in.wav", 1, 96000.0, 32, 3000, true);
    const auto out = folder.getChildFile ("out.wav");
    out.replaceWithText ("old content");
    ASSERT_EQ (run ({ in.getFullPathName(), out.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (read (out).getNumSamples(), 3000);
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "in.wav", "out.wav" }));
}

TEST_F (Render, ReadsAiffAndRejectsTruncatedFiles)
{
    auto aiff = folder.getChildFile ("in.aiff");
    {
        juce::AudioBuffer<float> buffer (2, 4000);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 4000; ++n)
                buffer.setSample (ch, n, 0.3f * (float) std::sin (0.05 * n + ch));
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (aiff), 22050.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, 4000);
    }
    const auto out = folder.getChildFile ("from-aiff.wav");
    ASSERT_EQ (run ({ aiff.getFullPathName(), out.getFullPathName() }).exitCode, 0);
    double rate = 0;
    const auto rendered = read (out, &rate);
    EXPECT_EQ (rate, 22050.0);
    EXPECT_EQ (rendered.getNumSamples(), 4000);
    EXPECT_EQ (rendered.getNumChannels(), 2);

    // The same files cut short: their headers announce audio that is not there.
    for (const auto& source : { writeWav ("whole.wav", 2, 44100.0, 16, 20000), aiff })
    {
        juce::MemoryBlock bytes;
        source.loadFileAsData (bytes);
        const auto cut = folder.getChildFile ("cut-" + source.getFileName());
        cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);
        const auto result = run ({ cut.getFullPathName(), folder.getChildFile ("cut.wav").getFullPathName() });
        EXPECT_EQ (result.exitCode, 1) << source.getFileName();
        EXPECT_TRUE (result.output.contains ("truncated")) << result.output;
        EXPECT_FALSE (folder.getChildFile ("cut.wav").exists());
    }
}

TEST_F (Render, WriteFailuresLeaveNothingBehind)
{
    const auto in = writeWav ("long.wav", 2, 48000.0, 16, 48000 * 2);
    const auto existing = folder.getChildFile ("existing.wav");
    existing.replaceWithText ("keep me");

    // A full disk, simulated by a file-size limit of 64 KiB on the renderer.
    const auto full = run ({ in.getFullPathName(), existing.getFullPathName() }, "ulimit -f 64; trap '' XFSZ;");
    EXPECT_EQ (full.exitCode, 1);
    EXPECT_TRUE (full.output.contains ("cannot write")) << full.output;
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "existing.wav", "long.wav" }));

    // A folder nobody can create files in (not even root).
    const auto blocked = run ({ in.getFullPathName(), "/proc/rx12-render-test.wav" });
    EXPECT_EQ (blocked.exitCode, 1);
    EXPECT_TRUE (blocked.output.contains ("cannot write")) << blocked.output;
}
