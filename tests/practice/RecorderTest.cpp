// The recorder and its WAV files, written to and read back from disk.

#include "common/practice/Recorder.h"
#include "common/practice/WavStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#ifdef __linux__
    #include <unistd.h>
#endif

namespace
{
namespace fs = std::filesystem;
using namespace Zanth::Practice;

// A folder of the test's own, removed with everything in it.
struct TempFolder
{
    // The clock separates one run from the next and the counter separates folders made within the
    // same second, so two tests in one process do not share a folder.
    TempFolder()
    {
        static std::atomic<int> count { 0 };
        path = fs::temp_directory_path() / ("rx12-recorder-test-" + std::to_string ((long long) std::time (nullptr)) + "-" + std::to_string (++count));
        fs::create_directories (path);
    }
    ~TempFolder()
    {
        // Passing an error code keeps remove_all from throwing out of a destructor, which would
        // end the program; a folder that cannot be removed is simply left behind.
        std::error_code ec;
        fs::remove_all (path, ec);
    }
    fs::path path;
};

// A file that cannot be opened comes back as an empty string, because the stream iterators meet
// the end at once. Binary mode keeps line-end bytes unchanged on Windows.
std::string readBytes (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeBytes (const fs::path& file, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes can be read back as soon as the function returns.
    std::ofstream (file, std::ios::binary | std::ios::trunc).write (bytes.data(), (std::streamsize) bytes.size());
}

// A float WAV as any reader walks it, chunk by chunk; `fault` says what is
// wrong with the file, and is empty for a whole, well-formed one.
struct Wav
{
    std::uint32_t format = 0, channels = 0, rate = 0, byteRate = 0, blockAlign = 0, bits = 0;
    std::uint32_t factFrames = 0;
    std::vector<float> samples;
    std::string fault;

    // The zero check matters for a file that failed before its fmt chunk was read: channels is
    // still 0 then and the division would trap.
    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
    // Samples are interleaved: in stereo, frame 2 of channel 1 is samples[5]. Nothing is
    // range-checked, so callers compare fault and the frame counts first.
    float at (std::size_t frame, std::size_t channel) const { return samples[frame * channels + channel]; }
};

// Loads the whole file, then steps from chunk to chunk by the sizes they state. The first fault
// found at the top level returns early; missing or malformed chunks are judged together after the
// loop.
Wav readWav (const fs::path& file)
{
    const std::string b = readBytes (file);
    // Numbers in RIFF are little-endian. Each char goes through unsigned char first, since a
    // signed one of 0x80 or more would set the upper bits of the result: bytes 44 AC must give
    // 0xAC44, which is 44100.
    auto u16 = [&b] (std::size_t at) { return (std::uint32_t) (unsigned char) b[at] | (std::uint32_t) (unsigned char) b[at + 1] << 8; };
    auto u32 = [&] (std::size_t at) { return u16 (at) | u16 (at + 2) << 16; };
    Wav wav;
    auto faulty = [&wav] (std::string why) { wav.fault = std::move (why); return wav; };
    if (b.size() < 12 || b.compare (0, 4, "RIFF") != 0 || b.compare (8, 4, "WAVE") != 0)
        return faulty ("not a RIFF/WAVE file");
    // The RIFF size counts what follows the first 8 bytes, so a header not refreshed after the
    // last write shows up here.
    if (u32 (4) != b.size() - 8)
        return faulty ("the RIFF size disagrees with the length");
    bool hasFmt = false, hasFact = false, hasData = false;
    std::size_t at = 12;
    for (; at + 8 <= b.size();)
    {
        const std::string id = b.substr (at, 4);
        const std::size_t size = u32 (at + 4), body = at + 8;
        // This must come before the body is read, as a size larger than the rest of the file would
        // send the reads below past the end of the string.
        if (body + size > b.size())
            return faulty ("the " + id + " chunk runs past the end");
        if (id == "fmt ")
        {
            // A float fmt chunk carries a 2-byte extension length after the usual 16 bytes, and it
            // must be 0. The size is tested first, so those two bytes are read only if the chunk
            // has them.
            hasFmt = size == 18 && u16 (body + 16) == 0; // cbSize
            wav.format = u16 (body);
            wav.channels = u16 (body + 2);
            wav.rate = u32 (body + 4);
            wav.byteRate = u32 (body + 8);
            wav.blockAlign = u16 (body + 12);
            wav.bits = u16 (body + 14);
        }
        else if (id == "fact")
        {
            hasFact = size == 4;
            wav.factFrames = u32 (body);
        }
        else if (id == "data" && hasFmt && wav.blockAlign > 0)
        {
            // Frames need blockAlign, so data counts only after a well-formed fmt chunk; a data
            // chunk before it leaves hasData false. The remainder test rejects a last frame that
            // is cut.
            hasData = size % wav.blockAlign == 0;
            for (std::size_t i = 0; i + 4 <= size; i += 4)
            {
                // The bits are put together as an integer and then copied into the float, which
                // works for either byte order of the host and without an aliased pointer.
                const std::uint32_t bits = u32 (body + i);
                float value;
                std::memcpy (&value, &bits, 4);
                wav.samples.push_back (value);
            }
        }
        // A chunk of odd length is followed by a pad byte that its size does not count: a body of
        // 5 bytes moves on by 6.
        at = body + size + (size & 1);
    }
    // If 1 to 7 stray bytes remain, the loop ends short of the length; if the last pad byte is
    // absent, it ends one beyond. Comparing for equality catches both.
    if (at != b.size() || ! hasFmt || ! hasFact || ! hasData)
        wav.fault = "chunks missing, malformed or cut";
    else if (wav.factFrames != wav.frames())
        wav.fault = "the fact chunk disagrees with the data";
    return wav;
}

// Every value exact in float, different in every frame and channel.
float dryAt (long n) { return (float) n / 1024.0f; }
// A frame number up to 2^24 divided by 1024 is exact in float, and the tests go no higher than
// about 501000, so files can be compared with == and a value tells which frame it came from.
float ampLeftAt (long n) { return -dryAt (n); }
// Half is 512 steps of 1/1024, so the sum is still a whole number of steps and stays exact.
float ampRightAt (long n) { return dryAt (n) + 0.5f; }

// Pushes frames [from, from + count) of the signals above, in blocks of
// awkward lengths (one frame, exactly a push chunk, more than one...). The
// dry signal comes as float, as the Standalone keeps a float copy of it.
template <typename Sample>
void pushSignals (Recorder& recorder, long from, long count)
{
    static const int blockLengths[] = { 1, 64, 170, 171, 511, 2000 };
    std::vector<float> d (2000);
    std::vector<Sample> l (2000), r (2000);
    for (long n = from, b = 0; n < from + count; ++b)
    {
        // The last block is shortened to what is left: 1000 frames go as 1, 64, 170, 171, 511 and
        // then 83.
        const int length = (int) std::min<long> (blockLengths[b % 6], from + count - n);
        for (int i = 0; i < length; ++i)
        {
            d[(std::size_t) i] = dryAt (n + i);
            l[(std::size_t) i] = (Sample) ampLeftAt (n + i);
            r[(std::size_t) i] = (Sample) ampRightAt (n + i);
        }
        const float* dry[] = { d.data() };
        const Sample* amp[] = { l.data(), r.data() };
        recorder.push (dry, amp, length);
        n += length;
    }
}

// The files hold frames from `firstDry` on, whole, aligned for the latency.
void expectTake (const Recorder& recorder, long firstDry, long dryFrames, int latency, double rate)
{
    // The ASSERTs below return from this function only, so a caller carries on after a failure
    // here.
    const Wav dry = readWav (recorder.dryFile()), amp = readWav (recorder.ampFile());
    ASSERT_EQ (dry.fault, "") << recorder.dryFile();
    ASSERT_EQ (amp.fault, "") << recorder.ampFile();
    for (const auto* wav : { &dry, &amp })
    {
        // Format 3 is IEEE float in the WAV standard.
        EXPECT_EQ (wav->format, 3u);
        EXPECT_EQ (wav->bits, 32u);
        EXPECT_EQ (wav->rate, (std::uint32_t) rate);
        EXPECT_EQ (wav->blockAlign, 4 * wav->channels);
        EXPECT_EQ (wav->byteRate, wav->rate * wav->blockAlign);
    }
    ASSERT_EQ (dry.channels, 1u);
    ASSERT_EQ (amp.channels, 2u);
    ASSERT_EQ ((long) dry.frames(), dryFrames);
    // The amplifier's file leaves out its first `latency` frames, so with 30000 frames and a
    // latency of 37 it holds 29963. A take shorter than the latency gives an empty file, hence the
    // floor at 0.
    ASSERT_EQ ((long) amp.frames(), std::max (0L, dryFrames - latency));
    for (long k = 0; k < dryFrames; ++k)
        ASSERT_EQ (dry.at ((std::size_t) k, 0), dryAt (firstDry + k)) << "dry frame " << k;
    // Frame k of the amplifier's file is the one pushed `latency` frames after frame k of the dry
    // file, which lines up the two recordings from their first frame.
    for (long k = 0; k + latency < dryFrames; ++k)
    {
        ASSERT_EQ (amp.at ((std::size_t) k, 0), ampLeftAt (firstDry + k + latency)) << "amp frame " << k;
        ASSERT_EQ (amp.at ((std::size_t) k, 1), ampRightAt (firstDry + k + latency)) << "amp frame " << k;
    }
}

bool waitUntilStopped (const Recorder& recorder, std::chrono::milliseconds limit)
{
    // The steady clock is used so that a change of the system time neither shortens nor stretches
    // the limit.
    for (auto end = std::chrono::steady_clock::now() + limit; recorder.isRecording() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // Asked once more after the loop, so a recording that stops just at the limit still counts as
    // stopped.
    return ! recorder.isRecording();
}

template <typename Sample>
void recordAndReadBack()
{
    // Declared before the recorder, so it is destroyed after it: the files are closed before their
    // folder is removed.
    TempFolder temp;
    Recorder recorder;
    recorder.prepare (48000.0, 3);
    const int latency = 37;
    const long total = 30000;
    std::string error;
    // Pushes before start() and after stop() are ignored: these must not show.
    pushSignals<Sample> (recorder, total, 1000);
    // Neither "takes" nor "today" exists yet, so start() has to make the whole path.
    ASSERT_TRUE (recorder.start (temp.path / "takes" / "today", 1, 2, latency, error)) << error;
    // Pushing from a second thread mimics an audio callback. It is joined before stop(), so every
    // frame has been handed over by then and the exact count can be expected.
    std::thread audio ([&recorder] { pushSignals<Sample> (recorder, 0, total); });
    audio.join();
    EXPECT_TRUE (recorder.isRecording());
    recorder.stop();
    pushSignals<Sample> (recorder, total, 1000);

    EXPECT_FALSE (recorder.isRecording());
    EXPECT_EQ (recorder.takeProblem(), "");
    // The length stays readable after stop(): 30000 frames at 48000 Hz are 0.625 s.
    EXPECT_DOUBLE_EQ (recorder.secondsRecorded(), total / 48000.0);
    const std::string dryName = recorder.dryFile().filename().u8string(), ampName = recorder.ampFile().filename().u8string();
    EXPECT_EQ (recorder.dryFile().parent_path().u8string(), (temp.path / "takes" / "today").u8string());
    // Both suffixes are 8 characters long. Without this check a shorter name would make the
    // unsigned subtraction below wrap round.
    ASSERT_GT (dryName.size(), 8u);
    EXPECT_EQ (dryName.substr (dryName.size() - 8), "_dry.wav");
    EXPECT_EQ (ampName, dryName.substr (0, dryName.size() - 8) + "_amp.wav");
    expectTake (recorder, 0, total, latency, 48000.0);
}

TEST (Recorder, RecordsBothFilesAlignedForTheLatency)
{
    // The amplifier's signal may come in either precision while the file is 32-bit float; as the
    // test values are exact in float, both runs must read back identical.
    recordAndReadBack<float>();
    recordAndReadBack<double>();
}

// A ring too small for what arrives at once: whole frames are dropped, both
// files lose the same ones, and the loss is reported to the millisecond (one
// frame is one millisecond at this rate), apart from frames the caller could
// not hand over.
TEST (Recorder, DropsWholeFramesWhenTheDiskFallsBehindAndSaysSo)
{
    TempFolder temp;
    Recorder recorder;
    recorder.prepare (1000.0, 3); // 4000 frames of ring
    std::string error;
    ASSERT_TRUE (recorder.start (temp.path, 1, 2, 0, error)) << error;
    // Ten times what the ring holds, pushed without a pause, so that the writing side cannot keep
    // up.
    const long pushed = 40000;
    pushSignals<float> (recorder, 0, pushed);
    // These frames were not pushed at all. They get a sentence of their own in the message and
    // must not be added to the loss parsed below.
    recorder.dropped (250);
    recorder.stop();

    const std::string problem = recorder.takeProblem();
    EXPECT_NE (problem.find (" 250 ms of audio could not be recorded."), std::string::npos) << problem;
    const auto at = problem.find (" ms of audio were lost: the disk did not keep up.");
    ASSERT_NE (at, std::string::npos) << problem;
    // The number opens the message, so stol reads it from the start of the text before the phrase.
    const long lost = std::stol (problem.substr (0, at));
    const Wav dry = readWav (recorder.dryFile()), amp = readWav (recorder.ampFile());
    ASSERT_EQ (dry.fault, "");
    ASSERT_EQ (amp.fault, "");
    EXPECT_GT (lost, 0);
    // This sum works only because a millisecond is one frame at 1000 Hz.
    EXPECT_EQ ((long) dry.frames() + lost, pushed);
    ASSERT_EQ (amp.frames(), dry.frames());
    // Which frames were dropped depends on timing, so the files are compared with each other: the
    // dry value identifies the frame, and the amplifier's values must belong to the same one.
    for (std::size_t k = 0; k < dry.frames(); ++k)
    {
        ASSERT_EQ (amp.at (k, 0), -dry.at (k, 0)) << k;
        ASSERT_EQ (amp.at (k, 1), dry.at (k, 0) + 0.5f) << k;
    }
    EXPECT_EQ (recorder.takeProblem(), "") << "reported once";
}

std::string stemAt (std::time_t when)
{
    std::tm local {};
#ifdef _WIN32
    // The Windows function takes its arguments in the opposite order to the POSIX one.
    localtime_s (&local, &when);
#else
    localtime_r (&when, &local);
#endif
    char text[32];
    std::strftime (text, sizeof (text), "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// Takes never replace a file: a taken name, even only that of the amplifier's
// file, moves the pair on to " (2)", and quick takes get names of their own.
TEST (Recorder, NamesNeverReplaceAFile)
{
    TempFolder temp;
    std::vector<std::string> stems;
    // The clock may tick between here and start(), so the names of this second and the next two
    // are taken.
    for (std::time_t t = std::time (nullptr), s = 0; s < 3; ++s)
    {
        stems.push_back (stemAt (t + s));
        writeBytes (temp.path / (stems.back() + "_amp.wav"), "keep");
    }

    Recorder recorder;
    recorder.prepare (48000.0, 3);
    std::vector<fs::path> files;
    // Two takes back to back usually fall in the same second, where the time alone would give them
    // the same name.
    for (int takeNumber = 0; takeNumber < 2; ++takeNumber)
    {
        std::string error;
        ASSERT_TRUE (recorder.start (temp.path, 1, 2, 0, error)) << error;
        recorder.stop();
        files.push_back (recorder.dryFile());
        files.push_back (recorder.ampFile());
    }
    const std::string first = files[0].filename().u8string();
    // The number must be there whichever of the three seconds the take began in.
    EXPECT_TRUE (first == stems[0] + " (2)_dry.wav" || first == stems[1] + " (2)_dry.wav" || first == stems[2] + " (2)_dry.wav") << first;
    EXPECT_EQ (files[1].filename().u8string(), first.substr (0, first.size() - 8) + "_amp.wav");
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        // No frames were pushed, so this also shows that an empty take is a well-formed WAV.
        EXPECT_EQ (readWav (files[i]).fault, "") << files[i];
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE (files[i].u8string(), files[j].u8string());
    }
    for (const auto& stem : stems)
        EXPECT_EQ (readBytes (temp.path / (stem + "_amp.wav")), "keep");
}

TEST (Recorder, RefusesToStartWithAMessage)
{
    TempFolder temp;
    writeBytes (temp.path / "a file", "x");
    struct Row
    {
        const char* what;
        fs::path folder;
        bool prepared;
        // Text the error must contain. An empty one is found at position 0 of any string, so that
        // row only asks for some message.
        std::string mentions;
    };
    const Row rows[] = {
        { "folder under a regular file", temp.path / "a file" / "takes", true, displayPath (temp.path / "a file" / "takes") },
        { "no audio running yet", temp.path / "takes", false, "" },
    };
    for (const auto& row : rows)
    {
        Recorder recorder;
        if (row.prepared)
            recorder.prepare (48000.0, 3);
        std::string error;
        EXPECT_FALSE (recorder.start (row.folder, 1, 2, 0, error)) << row.what;
        EXPECT_FALSE (recorder.isRecording()) << row.what;
        EXPECT_NE (error, "") << row.what;
        EXPECT_NE (error.find (row.mentions), std::string::npos) << row.what << ": " << error;
    }

    // The writer on its own never replaces a file either.
    FloatWavWriter writer;
    std::string error;
    // The file holds a single byte, so a writer that truncated it or wrote a header over it would
    // show in the comparison below.
    EXPECT_FALSE (writer.open (temp.path / "a file", 1, 48000.0, error));
    EXPECT_NE (error, "");
    EXPECT_EQ (readBytes (temp.path / "a file"), "x");
}

#ifdef __linux__
// A small tmpfs fills up: the recording stops with the system's reason, the
// files hold whole frames as valid WAVs, and the next take starts clean of
// what the full disk left in the ring.
TEST (Recorder, StopsOnAFullDiskLeavingValidFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempFolder temp;
    const fs::path small = temp.path / "small";
    fs::create_directory (small);
    if (std::system (("mount -t tmpfs -o size=256k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "could not mount a tmpfs here";
    // Being declared after temp and before the recorder, this unmounts once the recorder has
    // closed its files and before the folder is deleted; a mount still in use would refuse.
    struct Unmount
    {
        fs::path folder;
        ~Unmount() { (void) std::system (("umount '" + folder.string() + "'").c_str()); }
    } unmount { small };

    Recorder recorder;
    recorder.prepare (48000.0, 3);
    std::string error;
    ASSERT_TRUE (recorder.start (small, 1, 2, 0, error)) << error;
    // 96000 frames of three 4-byte samples are 1152000 bytes, against 262144 on the small disk.
    pushSignals<float> (recorder, 0, 96000); // 1.1 MB
    ASSERT_TRUE (waitUntilStopped (recorder, std::chrono::seconds (3)));
    const std::string problem = recorder.takeProblem();
    EXPECT_NE (problem.find (std::strerror (ENOSPC)), std::string::npos) << problem;
    recorder.stop();

    const Wav dry = readWav (recorder.dryFile()), amp = readWav (recorder.ampFile());
    ASSERT_EQ (dry.fault, "");
    ASSERT_EQ (amp.fault, "");
    EXPECT_GT (dry.frames(), 0u);
    // The disk may fill between the writes to the two files, so their lengths can differ and each
    // is checked over its own. With no latency, frame k is simply the k-th one pushed.
    for (std::size_t k = 0; k < dry.frames(); ++k)
        ASSERT_EQ (dry.at (k, 0), dryAt ((long) k)) << k;
    for (std::size_t k = 0; k < amp.frames(); ++k)
        ASSERT_EQ (amp.at (k, 1), ampRightAt ((long) k)) << k;

    // The values start at 500000, far above the 96000 frames of the first take, so a frame left in
    // the ring would be recognised at once.
    ASSERT_TRUE (recorder.start (temp.path / "next", 1, 2, 5, error)) << error;
    pushSignals<float> (recorder, 500000, 1000);
    recorder.stop();
    expectTake (recorder, 500000, 1000, 5, 48000.0);
}
#endif

// The folder goes away under a recording: it stops by itself, saying which.
TEST (Recorder, StopsWhenItsFolderIsRemoved)
{
    TempFolder temp;
    const fs::path folder = temp.path / "takes";
    Recorder recorder;
    recorder.prepare (48000.0, 3);
    std::string error;
    ASSERT_TRUE (recorder.start (folder, 1, 2, 0, error)) << error;
    pushSignals<double> (recorder, 0, 4800);
    std::error_code ec;
    fs::remove_all (folder, ec);
    if (ec)
        GTEST_SKIP() << "this system keeps the folder of open files: " << ec.message();
    // Pushes 10 ms of audio every 10 ms, roughly as a live input would, and gives up after about
    // 2.9 s if the recorder has not noticed by then.
    for (long n = 4800; recorder.isRecording() && n < 48000 * 3; n += 480)
    {
        pushSignals<double> (recorder, n, 480);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_FALSE (recorder.isRecording());
    const std::string problem = recorder.takeProblem();
    EXPECT_NE (problem.find (displayPath (folder)), std::string::npos) << problem;
    // Pushing to and stopping a recording that has already ended by itself must do no harm, as the
    // caller may not have noticed yet.
    pushSignals<double> (recorder, 0, 480);
    recorder.stop();
}

// What a kill leaves behind: a copy of a file taken while its writer is still
// writing (header as last refreshed, data beyond it), cut at `cutBytes` from
// the end if not zero.
fs::path leftByAKill (const fs::path& folder, const char* name, long refreshedAt, long written, int cutBytes)
{
    std::vector<float> frames;
    for (long n = 0; n < written; ++n)
        frames.insert (frames.end(), { dryAt (n), ampLeftAt (n) });
    FloatWavWriter writer;
    std::string error;
    const fs::path live = folder / "live.wav", left = folder / name;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a path.
    EXPECT_TRUE (writer.open (live, 2, 44100.0, error)) << error;
    EXPECT_TRUE (writer.write (frames.data(), (std::size_t) refreshedAt, error));
    EXPECT_TRUE (writer.refreshHeader (error));
    // Two samples make a frame, so the rest begins at 2 * refreshedAt. These frames come after the
    // header's refresh, which leaves it stating only the first refreshedAt.
    EXPECT_TRUE (writer.write (frames.data() + 2 * refreshedAt, (std::size_t) (written - refreshedAt), error));
    // The copy has to be taken before close(), while the header is still out of date.
    fs::copy_file (live, left);
    writer.close (error);
    fs::remove (live);
    if (cutBytes > 0)
        fs::resize_file (left, fs::file_size (left) - (std::uintmax_t) cutBytes);
    return left;
}

TEST (Repair, GivesBackTheWholeFramesOfACutRecording)
{
    TempFolder temp;
    struct Row
    {
        const char* name;
        long refreshedAt, written;
        int cutBytes;
        long wholeFrames;
    };
    // A frame is 8 bytes here. Cutting 3 bytes from 150 frames spoils the last and leaves 149;
    // cutting 245 takes 30 whole frames and part of another, leaving 119 although the header still
    // says 150.
    const Row rows[] = {
        { "killed mid-frame.wav", 100, 150, 3, 149 },
        { "killed before the first refresh.wav", 0, 150, 0, 150 },
        { "header ahead of the data.wav", 150, 150, 8 * 30 + 5, 119 },
    };
    for (const auto& row : rows)
    {
        const fs::path file = leftByAKill (temp.path, row.name, row.refreshedAt, row.written, row.cutBytes);
        std::string error;
        EXPECT_TRUE (repairFloatWav (file, error)) << row.name << ": " << error;
        const Wav wav = readWav (file);
        ASSERT_EQ (wav.fault, "") << row.name;
        ASSERT_EQ ((long) wav.frames(), row.wholeFrames) << row.name;
        for (std::size_t k = 0; k < wav.frames(); ++k)
            ASSERT_EQ (wav.at (k, 1), ampLeftAt ((long) k)) << row.name;
        // True means that the file was changed, so a repaired one must give false the second time.
        EXPECT_FALSE (repairFloatWav (file, error)) << row.name << ": repaired twice";
    }
}

TEST (Repair, LeavesOtherFilesAlone)
{
    TempFolder temp;
    // With the header refreshed at the last frame and nothing cut, this is a finished file that
    // needs no repair.
    const fs::path whole = leftByAKill (temp.path, "whole.wav", 20, 20, 0);
    const std::string wav = readBytes (whole);
    // Someone else's file with a chunk after the data: whole, though its data
    // chunk ends before the file does.
    std::string trailing = wav + "LIST" + std::string ("\4\0\0\0abcd", 8);
    // The added chunk is 12 bytes: 4 of id, 4 of size and 4 of body. Only the low byte of the RIFF
    // size is raised, so a longer recording here could need a carry into the next byte.
    trailing[4] = (char) (trailing[4] + 12);
    const std::pair<const char*, std::string> rows[] = {
        { "whole.wav", wav },
        { "text.wav", "This is not a sound file at all, but it is long enough to be read.\n" },
        { "chunk after the data.wav", trailing },
        { "shorter than a header.wav", wav.substr (0, 40) },
    };
    for (const auto& [name, bytes] : rows)
    {
        writeBytes (temp.path / name, bytes);
        std::string error;
        EXPECT_FALSE (repairFloatWav (temp.path / name, error)) << name;
        // False with an empty error means there was nothing to repair, as opposed to a repair that
        // failed.
        EXPECT_EQ (error, "") << name;
        EXPECT_EQ (readBytes (temp.path / name), bytes) << name;
    }
}

// At start-up: the cut files are repaired, except one written to a moment ago,
// which may be another instance's recording under way.
TEST (Repair, FolderRepairsOldCutFilesOnly)
{
    TempFolder temp;
    const fs::path old = leftByAKill (temp.path, "old.wav", 10, 30, 0);
    // Cut exactly like old.wav, so only the time of the last write can make the difference between
    // them.
    const fs::path recent = leftByAKill (temp.path, "recent.wav", 10, 30, 0);
    const fs::path whole = leftByAKill (temp.path, "whole.wav", 30, 30, 0);
    writeBytes (temp.path / "notes.wav", "not a sound file, but long enough to have a header in it");
    // The whole file and the notes are made old as well; otherwise their age alone could be why
    // they are left alone.
    for (const auto& file : { old, whole, temp.path / "notes.wav" })
        fs::last_write_time (file, fs::file_time_type::clock::now() - std::chrono::hours (1));
    const std::string recentBytes = readBytes (recent);

    const auto repaired = Recorder::repairFolder (temp.path);
    ASSERT_EQ (repaired.size(), 1u);
    EXPECT_EQ (repaired[0].u8string(), old.u8string());
    // All 30 frames, not the 10 that the header stated before the repair.
    EXPECT_EQ (readWav (old).frames(), 30u);
    EXPECT_EQ (readBytes (recent), recentBytes);
    EXPECT_TRUE (Recorder::repairFolder (temp.path / "missing").empty());
}
} // namespace
