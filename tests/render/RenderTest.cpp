// Runs the rx12-render program as a user would and checks its files and exit codes.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// What a finished command left for the tests to judge. An exit code of -1 with the text "could not
// start" means the process was never launched.
struct Result
{
    int exitCode;
    juce::String output;
};

// The renderer built with this test, or the program RX12_RENDER names (the
// arm64 tests name a script that runs the ARM renderer under qemu). On
// Windows the built one is found beside this program's folder.
juce::String rendererPath()
{
    // A variable that is set but empty counts as unset, so the built-in path is used then.
    const char* chosen = std::getenv ("RX12_RENDER");
    if (chosen != nullptr && *chosen != 0)
        return chosen;
#if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile (RX12_RENDER_PATH).getFullPathName();
#else
    return RX12_RENDER_PATH;
#endif
}

// A program's exit code and its stdout and stderr together.
Result runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    // Both streams are captured into one text, so a test can look for a message without caring
    // which stream carried it, and an empty text proves that both stayed silent.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    // Reading comes before waiting: it drains the pipe until the program closes its output.
    // Waiting first could hang, since a program blocked on a full pipe never finishes.
    const auto text = process.readAllProcessOutput();
    // The limit of 60 seconds counts only from the end of the output, because the read above has
    // no limit of its own.
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

// Starts the renderer directly, with no shell between, unless a prefix is given. Only the prefixed
// form depends on /bin/sh and on quoting.
Result run (const juce::StringArray& args, const juce::String& shellPrefix = {})
{
    juce::StringArray command { rendererPath() };
    command.addArray (args);
    if (shellPrefix.isNotEmpty())
    {
        // Runs the renderer through the shell with limits set first.
        juce::StringArray quoted;
        // Each word, the program's path included, gets its own single quotes, so that spaces in a
        // path do not split it into several arguments.
        for (const auto& a : command)
            quoted.add (a.quoted ('\''));
        // With exec the renderer takes the shell's place: it keeps the limits and ignored signals
        // the prefix set, and the exit code seen by the caller is the renderer's own.
        command = { "/bin/sh", "-c", shellPrefix + " exec " + quoted.joinIntoString (" ") };
    }
    return runCommand (command);
}

// Gives each test an empty folder of its own, so that a test can compare the complete list of
// files before and after a run without seeing another test's files.
class Render : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing, so the folder has to be
        // made as a second step.
        folder = juce::File::createTempFile ("rx12-render-test");
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Writes a test tone with a different pitch per channel: 220 Hz in the first, 440 Hz in the
    // second, and so on, at a quarter of full scale. The other overload does the actual writing.
    juce::File writeWav (const juce::String& name, int channels, double rate, int bits, int length, bool floatData = false)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < length; ++n)
                buffer.setSample (ch, n, (float) (0.25 * std::sin (2.0 * M_PI * 220.0 * (ch + 1) * n / rate)));
        // floatData overrides the bits argument, because the WAV writer stores 32-bit samples as
        // floating point.
        return writeWav (name, buffer, rate, floatData ? 32 : bits);
    }

    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate, int bits)
    {
        auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        // The writer takes over the stream. Its destruction on return completes the header and
        // closes the file, so a caller can hand the path to the renderer at once.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    // Loads a whole WAV file. By default it also checks that the file has the renderer's output
    // format, 32-bit float; pass rendered = false for a test's own input, which may hold integers.
    static juce::AudioBuffer<float> read (const juce::File& file, double* rate = nullptr, bool rendered = true)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        EXPECT_NE (reader, nullptr) << file.getFullPathName();
        // EXPECT_NE records the failure but does not stop, so the null reader must be caught here.
        // The caller then gets an empty buffer, which its length checks reject.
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

    // Lists the names directly inside the folder, subfolders included, so that a stray output
    // folder shows up as well as a stray file.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        // The first pass skips hidden entries; this one adds the files whose names start with a
        // dot. Where such files do not count as hidden both passes find them, hence the check for
        // duplicates.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*"))
            names.addIfNotAlreadyThere (f.getFileName());
        // Directory order is not defined, so the names are sorted (with case respected) to make
        // two lists comparable with ==.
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
    // The two runs differ on purpose in more than latency: the block size is set only here, and
    // the preset's name is in another case below. The exact comparison therefore also shows that
    // neither changes the sound.
    ASSERT_EQ (run ({ "--preset", "Crunch", "--block", "100", in.getFullPathName(), aligned.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (run ({ "--preset", "crunch", "--keep-latency", in.getFullPathName(), raw.getFullPathName() }).exitCode, 0);

    double rate = 0;
    const auto a = read (aligned, &rate);
    const auto r = read (raw);
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (a.getNumChannels(), 2);
    ASSERT_EQ (a.getNumSamples(), 5000);
    // Both files are as long as the input. The raw one spends its first 32 samples on latency and
    // so lacks the last 32 samples of the aligned one.
    ASSERT_EQ (r.getNumSamples(), 5000);
    for (int ch = 0; ch < 2; ++ch)
    {
        // Sample n of the aligned file is sample n + 32 of the raw one, bit for bit. The last pair
        // compared is 4967 with 4999, the raw file's final sample.
        for (int n = 0; n + 32 < 5000; ++n)
            ASSERT_EQ (a.getSample (ch, n), r.getSample (ch, n + 32)) << ch << " " << n;
    }
    // Two silent files would pass the comparison above, so this demands an audible signal.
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
    // The preset is chosen by number here, where the test above uses names.
    ASSERT_EQ (run ({ "--preset", "4", "--power", "off", in.getFullPathName(), dry.getFullPathName() }).exitCode, 0);

    // The input is a 16-bit integer file, so it is read without the check for the renderer's
    // output format.
    const auto s = read (single), d = read (twice), p = read (dry), x = read (in, nullptr, false);
    ASSERT_EQ (s.getNumSamples(), d.getNumSamples());
    // Both files hold 32-bit floats whatever precision the processing used, so the two paths may
    // differ by rounding and are compared with a tolerance.
    for (int n = 0; n < s.getNumSamples(); ++n)
        ASSERT_NEAR (s.getSample (0, n), d.getSample (0, n), 1e-6) << n;

    // Power off: once the crossfade has settled the output is the input, aligned.
    for (int n = 44100; n < x.getNumSamples(); ++n)
        ASSERT_NEAR (p.getSample (0, n), x.getSample (0, n), 1e-6) << n;
}

TEST_F (Render, BadInputGivesAMessageAndNoFile)
{
    // The one usable input. The files after it each have a single defect, so the expected message
    // can only stem from that defect.
    const auto good = writeWav ("good.wav", 1, 44100.0, 16, 1000);
    writeWav ("six.wav", 6, 44100.0, 16, 1000);
    writeWav ("eight.wav", 1, 44100.0, 8, 1000);
    writeWav ("slow.wav", 1, 4000.0, 16, 1000);
    folder.getChildFile ("text.wav").replaceWithText ("this is not audio");
    folder.getChildFile ("empty.wav").create();
    folder.getChildFile ("existing.wav").replaceWithText ("keep me");

    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    // Exit code 1 stands for trouble with the files or folders themselves, 2 for a command line
    // that cannot be carried out as given. For example, good.wav and good.aiff would both become
    // out/good.wav: that is a 2, reported although good.aiff does not exist.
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
        { { "--oversampling", "max", path ("good.wav"), path ("out.wav") }, 2, "--oversampling takes standard, high or ultra" },
        { { path ("good.wav") }, 2, "expected an input and an output" },
        // Several inputs into a folder: problems found before anything is written.
        { { path ("good.wav"), "--out-dir", path ("existing.wav") }, 1, "not a folder" },
        { { path ("good.wav"), "--out-dir", path ("nowhere/deeper") }, 1, "does not exist" },
        { { path ("good.wav"), path ("good.aiff"), "--out-dir", path ("out") }, 2, "would both be written to" },
        { { path ("good.wav"), "--out-dir", folder.getFullPathName() }, 2, "would replace the input" },
        { { "--preset", "Jazz", path ("good.wav"), "--out-dir", path ("out") }, 2, "unknown preset" },
        { { "--out-dir", path ("out") }, 2, "expected at least one input" },
        { { path ("good.wav"), "--out-dir" }, 2, "--out-dir needs a value" },
        { { path ("text.wav"), path ("existing.wav") }, 1, "not a WAV or AIFF" },
    };
    // Taken once, before the first case: since no case may change the folder, the same list holds
    // for all of them. It includes folders, so creating "out" before a refusal would fail too.
    const auto before = filesInFolder();
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.args.joinIntoString (" ");
        // Only a characteristic part of the message is required, which leaves its wording around
        // that part free.
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (filesInFolder(), before) << c.args.joinIntoString (" "); // nothing new, not even a temporary file
    }
    // Several cases name this file as the output or as the output folder; its content must have
    // survived them all.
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
    // The exact list shows that the old file was replaced in place and that no temporary file
    // stayed next to it.
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "in.wav", "out.wav" }));
}

TEST_F (Render, ReadsAiffAndRejectsTruncatedFiles)
{
    auto aiff = folder.getChildFile ("in.aiff");
    {
        // The inner scope destroys the writer, and so completes the AIFF file, before the renderer
        // opens it.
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
    // read() opens only WAV files, so this also proves that AIFF input is rendered to WAV, with
    // its sample rate, length and channels kept.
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
        // Keeps the first half of the bytes, the header among them. The WAV file announces 20000
        // frames of 4 bytes, 80000 bytes, but about 40000 are left.
        cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);
        const auto result = run ({ cut.getFullPathName(), folder.getChildFile ("cut.wav").getFullPathName() });
        EXPECT_EQ (result.exitCode, 1) << source.getFileName();
        EXPECT_TRUE (result.output.contains ("truncated")) << result.output;
        // The refusal must come without an output file, not after writing the part that could be
        // read.
        EXPECT_FALSE (folder.getChildFile ("cut.wav").exists());
    }

    // Chunks that announce more than the file holds are damage, refused at
    // once and by name (the format readers alone spend a second collecting
    // 65535 empty AIFF comments, or allocate 4 GiB for a WAV sampler chunk and
    // crash where memory is limited). Each is inserted as the first chunk of a
    // good file.
    struct Damage
    {
        juce::File source;
        // The chunk's raw bytes: a four-character name, a four-byte size and, in some cases, the
        // beginning of the content.
        std::vector<unsigned char> chunk;
        // The byte order of the sizes in the container: AIFF stores them with the high byte first,
        // WAV with the low byte first.
        bool bigEndian;
    };
    const auto wav = writeWav ("good.wav", 2, 44100.0, 16, 2000);
    for (const auto& damage : { Damage { aiff, { 'C', 'O', 'M', 'T', 0, 0, 0, 2, 0xff, 0xff }, true },
                                Damage { aiff, { 'M', 'A', 'R', 'K', 0, 0, 0, 2, 0x40, 0x00 }, true },
                                Damage { aiff, { 'C', 'O', 'M', 'T', 0x00, 0x2a, 0x7f, 0xfb, 0xf5, 0x7f }, true },
                                Damage { wav, { 's', 'm', 'p', 'l', 0x00, 0xff, 0xff, 0xff }, false } })
    {
        juce::MemoryBlock bytes;
        damage.source.loadFileAsData (bytes);
        // Both formats open with a 4-byte container name, a 4-byte size and a 4-byte type, so the
        // first chunk starts at byte 12.
        bytes.insert (damage.chunk.data(), damage.chunk.size(), 12);
        // The container's size counts everything after its first 8 bytes. It is updated for the
        // inserted bytes, so that the chunk is the only thing wrong with the file.
        const auto outerSize = (juce::uint32) bytes.getSize() - 8;
        // Writes the size into bytes 4 to 7 in the container's order. A size of 0x1234 becomes 00
        // 00 12 34 when the high byte comes first (shifts 24, 16, 8, 0) and 34 12 00 00 otherwise
        // (shifts 0, 8, 16, 24).
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (char) (outerSize >> (damage.bigEndian ? 24 - 8 * i : 8 * i));
        const auto bad = folder.getChildFile ("damaged" + damage.source.getFileExtension());
        bad.replaceWithData (bytes.getData(), bytes.getSize());
        const auto out = folder.getChildFile ("rendered.wav");
        const auto result = run ({ bad.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (result.exitCode, 1) << result.output;
        // The first four bytes are the chunk's name, which the message has to quote.
        const auto chunkName = juce::String::fromUTF8 ((const char*) damage.chunk.data(), 4);
        EXPECT_TRUE (result.output.contains ("damaged (its \"" + chunkName + "\" chunk")) << result.output;
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (Render, WriteFailuresLeaveNothingBehind)
{
    // Long enough to hit the size limit below: 96000 frames of two 32-bit floats make 768000 bytes
    // of output.
    const auto in = writeWav ("long.wav", 2, 48000.0, 16, 48000 * 2);
    const auto existing = folder.getChildFile ("existing.wav");
    existing.replaceWithText ("keep me");

#if JUCE_WINDOWS
    // (No shell to limit a file's size.) A folder that is a file.
    const auto blocked = run ({ in.getFullPathName(), existing.getChildFile ("out.wav").getFullPathName() });
    EXPECT_EQ (blocked.exitCode, 1);
    EXPECT_TRUE (blocked.output.contains ("cannot write")) << blocked.output;
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "existing.wav", "long.wav" }));
#else
    // A full disk, simulated by a file-size limit of 64 KiB on the renderer.
    const auto full = run ({ in.getFullPathName(), existing.getFullPathName() }, "ulimit -f 64; trap '' XFSZ;");
    // With XFSZ ignored, a write beyond the limit returns an error instead of killing the process,
    // so this exit code is the renderer's own answer to a failed write.
    EXPECT_EQ (full.exitCode, 1);
    EXPECT_TRUE (full.output.contains ("cannot write")) << full.output;
    // The destination must keep its old content when the write fails midway, so it may not be
    // overwritten before the new file is complete.
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "existing.wav", "long.wav" }));

    // A folder nobody can create files in (not even root).
    const auto blocked = run ({ in.getFullPathName(), "/proc/rx12-render-test.wav" });
    EXPECT_EQ (blocked.exitCode, 1);
    EXPECT_TRUE (blocked.output.contains ("cannot write")) << blocked.output;
#endif
}

TEST_F (Render, BatchWritesWhatSingleRunsWriteAndReportsTheFileThatFailed)
{
    // More files than a machine with few cores has workers, so some wait their turn.
    const juce::File inputs[] = {
        writeWav ("a.wav", 1, 44100.0, 16, 4000),
        writeWav ("b.wav", 2, 48000.0, 24, 3000),
        folder.getChildFile ("bad.wav"),
        writeWav ("c.wav", 2, 96000.0, 32, 5000, true),
        writeWav ("d.wav", 1, 22050.0, 16, 1500),
    };
    // The list above only named this path. The bad file sits in the middle, so files after it must
    // still be rendered.
    inputs[2].replaceWithText ("this is not audio");
    const auto outDir = folder.getChildFile ("out"); // created by the run
    const juce::StringArray settings { "--preset", "Crunch", "--gain", "0.7", "--block", "100" };

    // A copy, because the plain settings are needed again for the single runs below.
    auto args = settings;
    for (const auto& in : inputs)
        args.add (in.getFullPathName());
    args.addArray ({ "--out-dir", outDir.getFullPathName() });
    const auto batch = run (args);
    // One failed file makes the whole run return 1, although the other four are written.
    EXPECT_EQ (batch.exitCode, 1);
    EXPECT_TRUE (batch.output.contains (inputs[2].getFullPathName() + ": not a WAV or AIFF")) << batch.output;
    EXPECT_TRUE (batch.output.contains ("1 of 5 files failed")) << batch.output;

    juce::StringArray written;
    for (const auto& f : outDir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        written.add (f.getFileName()); // hidden ones too: no temporary file is left
    written.sort (false);
    EXPECT_EQ (written, juce::StringArray ({ "a.wav", "b.wav", "c.wav", "d.wav" }));

    for (const auto& in : inputs)
    {
        if (in == inputs[2])
            continue;
        // The single runs write beside the inputs, under a prefix, so they overwrite neither an
        // input nor a batch result.
        const auto single = folder.getChildFile ("single-" + in.getFileName());
        auto singleArgs = settings;
        singleArgs.addArray ({ "--quiet", in.getFullPathName(), single.getFullPathName() });
        const auto result = run (singleArgs);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (result.output, ""); // no progress line when stderr is not a terminal
        juce::MemoryBlock expected, actual;
        single.loadFileAsData (expected);
        outDir.getChildFile (in.getFileName()).loadFileAsData (actual);
        // Compares whole files, headers included, so the batch must match byte for byte. The size
        // check keeps two missing or empty files from counting as equal.
        EXPECT_TRUE (expected.getSize() > 1000 && actual == expected) << in.getFileName();
    }

    // Only the good files, into the folder that now exists: success, silently.
    const auto again = run ({ inputs[0].getFullPathName(), inputs[1].getFullPathName(), "--out-dir", outDir.getFullPathName() });
    EXPECT_EQ (again.exitCode, 0);
    EXPECT_EQ (again.output, "");
}

// Names beyond ASCII, as a guitarist names takes: read and written, alone and
// in a batch (on Windows the arguments come from the wide command line).
TEST_F (Render, FileNamesBeyondAscii)
{
    const auto in = writeWav (juce::CharPointer_UTF8 ("gitarr\xc3\xa9 \xe2\x80\x94 take.wav"), 1, 48000.0, 16, 2000);
    // Makes sure the name worked on the test's side first; otherwise a failure below could not be
    // blamed on the renderer.
    ASSERT_TRUE (in.existsAsFile());
    // The literal is split after \xa9 because a hex escape takes every hex digit that follows, and
    // the "a" of "amp" is one. In "\xa9tape" below no split is needed, as "t" is not a hex digit.
    const auto out = folder.getChildFile (juce::CharPointer_UTF8 ("r\xc3\xa9" "amp \xc3\xbc.wav"));
    const auto single = run ({ "--quiet", in.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (single.exitCode, 0) << single.output;
    // 2000 mono samples of 4 bytes give at least 8000 bytes, so anything near 1000 would be little
    // more than a header.
    EXPECT_GT (out.getSize(), 1000);

    const auto outDir = folder.getChildFile (juce::CharPointer_UTF8 ("\xc3\xa9tape"));
    for (int round = 0; round < 2; ++round) // the second into the folder the first filled
    {
        const auto batch = run ({ "--quiet", in.getFullPathName(), "--out-dir", outDir.getFullPathName() });
        EXPECT_EQ (batch.exitCode, 0) << batch.output;
        juce::MemoryBlock expected, actual;
        out.loadFileAsData (expected);
        outDir.getChildFile (in.getFileName()).loadFileAsData (actual);
        EXPECT_TRUE (actual == expected) << "round " << round;
    }
}

TEST_F (Render, HigherOversamplingKeepsLengthAndAlignment)
{
    // Decaying noise bursts: broadband and aperiodic, so the cross-correlation
    // has one clear peak, where the two renders line up.
    const int length = 48000;
    juce::AudioBuffer<float> buffer (2, length);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random (20240611);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < length; ++n)
            buffer.setSample (ch, n, 0.4f * std::exp (-(float) (n % 4410) / 600.0f) * (random.nextFloat() * 2.0f - 1.0f));
    const auto in = writeWav ("bursts.wav", buffer, 48000.0, 24);

    const auto render = [&] (const char* quality) {
        const auto out = folder.getChildFile (juce::String (quality) + ".wav");
        const auto result = run ({ "--oversampling", quality, "--gain", "0.7", in.getFullPathName(), out.getFullPathName() });
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void and this lambda returns the audio.
        EXPECT_EQ (result.exitCode, 0) << quality << ": " << result.output;
        return read (out);
    };
    const auto standard = render ("standard");
    ASSERT_EQ (standard.getNumSamples(), length);

    for (const char* quality : { "high", "ultra" })
    {
        const auto other = render (quality);
        ASSERT_EQ (other.getNumChannels(), 2) << quality;
        ASSERT_EQ (other.getNumSamples(), length) << quality;
        for (int ch = 0; ch < 2; ++ch)
        {
            // This has to precede the search: a NaN would make each comparison with the best sum
            // false, and the lag would stay at its initial 0, which looks like perfect alignment.
            for (int n = 0; n < length; ++n)
                ASSERT_TRUE (std::isfinite (other.getSample (ch, n))) << quality << " " << ch << " " << n;
            EXPECT_GT (other.getMagnitude (ch, 0, length), 0.01f) << quality;

            int bestLag = 0;
            double best = -1.0;
            // Tries shifts of up to 64 samples either way. A render that came late by 5 samples
            // would give its largest sum at lag 5.
            for (int lag = -64; lag <= 64; ++lag)
            {
                double sum = 0.0;
                // Leaving out 64 samples at each end keeps n + lag inside the buffer, from 64 - 64
                // = 0 to 47935 + 64 = 47999, and gives each lag the same number of products, so
                // the sums can be compared.
                for (int n = 64; n < length - 64; ++n)
                    sum += (double) standard.getSample (ch, n) * other.getSample (ch, n + lag);
                if (sum > best)
                    best = sum, bestLag = lag;
            }
            EXPECT_EQ (bestLag, 0) << quality << " channel " << ch;
        }
    }
}

TEST_F (Render, ProgressLineOnlyOnATerminal)
{
    // `script` gives the renderer a pseudo-terminal as its stderr.
#if JUCE_WINDOWS
    GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#endif
    // A skip, not a failure: without this tool the test has no terminal to offer.
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "script (util-linux) is not installed";
    const auto in = writeWav ("take.wav", 2, 48000.0, 16, 48000);
    // Joins the quoted renderer command into one string, which script's -c option runs. Its -e
    // option passes the renderer's exit code on, and -q keeps script's own messages out of the
    // captured text.
    const auto onTerminal = [&] (const juce::StringArray& args) {
        juce::StringArray quoted { rendererPath().quoted ('\'') };
        for (const auto& a : args)
            quoted.add (a.quoted ('\''));
        // The command travels as $0, so it needs no second level of quoting.
        return runCommand ({ "/bin/sh", "-c", "exec script -qefc \"$0\" /dev/null </dev/null", quoted.joinIntoString (" ") });
    };

    const auto single = onTerminal ({ in.getFullPathName(), folder.getChildFile ("one.wav").getFullPathName() });
    EXPECT_EQ (single.exitCode, 0) << single.output;
    // The leading carriage return shows that the line is redrawn in place instead of scrolling.
    EXPECT_TRUE (single.output.contains ("\rrendering take.wav")) << single.output;
    // After the last figure only the wipe: spaces between carriage returns.
    const auto end = single.output.fromLastOccurrenceOf (" %", false, false);
    // The text must start by returning to the line's beginning and hold nothing but blanks and
    // returns, not even a newline, so the terminal is left with an empty line.
    EXPECT_TRUE (end.startsWith ("\r") && end.containsOnly (" \r")) << single.output;

    const auto batch = onTerminal ({ in.getFullPathName(), "--out-dir", folder.getChildFile ("out").getFullPathName() });
    EXPECT_EQ (batch.exitCode, 0) << batch.output;
    // A batch counts files, even when there is only one.
    EXPECT_TRUE (batch.output.contains ("/1 files")) << batch.output;

    const auto quiet = onTerminal ({ "--quiet", in.getFullPathName(), folder.getChildFile ("two.wav").getFullPathName() });
    EXPECT_EQ (quiet.exitCode, 0) << quiet.output;
    // --quiet has to win over the terminal, where progress would otherwise appear.
    EXPECT_EQ (quiet.output, "");
}
