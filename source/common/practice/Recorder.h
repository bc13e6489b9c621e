#pragma once

#include "SampleFifo.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zanth::Practice
{
// Records the guitar as it reached the amplifier and the amplifier's output
// into two 32-bit float WAV files side by side, "<date>_<time>_dry.wav" and
// "..._amp.wav", which line up sample for sample: the pair rx12-render needs
// to re-amp a take.
//
// The audio thread hands its blocks to push(), which copies them into a ring
// and never waits; a writer thread of the recording's own drains the ring into
// the files. The other calls belong to the message thread (prepare() may come
// from the thread that starts the audio device, as long as no audio runs).
//
// The files stay readable throughout: their headers are brought up to date
// about once a second, so a crash or a kill costs at most the last second,
// and repairFolder() gives even that back on the next start-up.
class Recorder
{
public:
    Recorder();
    ~Recorder(); // stops a recording in progress

    // With no audio running: room for ringSeconds of audio at `sampleRate`,
    // where `maxChannels` is the most dry plus amplifier channels a recording
    // will have. A recording under way carries on if neither changes, and
    // stops (with a problem to report) if one does.
    void prepare (double sampleRate, int maxChannels);

    // Creates `folder` (and its parents) if missing, opens the two files,
    // named by the local date and time (with " (2)", " (3)"... when taken),
    // and starts the writer. The amplifier's file leaves out the first
    // `latencySamples` of the output, by which it lags its input. False and a
    // message for the user when the recording cannot start.
    bool start (const std::filesystem::path& folder, int dryChannels, int ampChannels, int latencySamples, std::string& error);

    // Writes everything pushed so far, closes the files with their final
    // headers and ends the writer thread. Harmless when nothing records.
    void stop();

    // False as well once a recording has stopped on its own; by then its
    // files are closed and takeProblem() has the reason.
    bool isRecording() const noexcept { return recording.load(); }
    // Of the recording under way, or of the last one.
    double secondsRecorded() const noexcept;

    // What went wrong since the last call, for a message box, or empty: audio
    // that had to be dropped because the disk did not keep up or that was
    // never handed over (the recording goes on: both files lose the same
    // frames, so they stay aligned), or a problem that stopped the recording on its own (a full disk, a folder
    // removed). The files keep what was written, as valid WAV files.
    std::string takeProblem();

    // The files of the recording under way or of the last one.
    std::filesystem::path dryFile() const;
    std::filesystem::path ampFile() const;

    // Audio thread: `dry` and `amp` hold the channels given to start() (of
    // float or double each: the dry signal may be a float copy of a double
    // block). Never waits, locks or allocates; does nothing unless recording.
    // One audio thread at a time.
    template <typename DrySample, typename AmpSample>
    void push (const DrySample* const* dry, const AmpSample* const* amp, int numSamples) noexcept
    {
        ++pushesUnderWay;
        if (recording.load() && numSamples > 0)
        {
            const int numDry = dryChannels.load (std::memory_order_relaxed);
            const int numAmp = ampChannels.load (std::memory_order_relaxed);
            const int width = numDry + numAmp;
            const int framesPerChunk = chunkValues / width;
            float chunk[chunkValues];
            for (int done = 0; done < numSamples;)
            {
                const int n = std::min (framesPerChunk, numSamples - done);
                float* out = chunk;
                for (int i = done; i < done + n; ++i)
                {
                    for (int c = 0; c < numDry; ++c)
                        *out++ = (float) dry[c][i];
                    for (int c = 0; c < numAmp; ++c)
                        *out++ = (float) amp[c][i];
                }
                // Whole frames or none, so the two files never slip apart.
                if (! fifo.write (chunk, (std::size_t) (n * width)))
                    droppedFrames.fetch_add ((std::uint64_t) n, std::memory_order_relaxed);
                done += n;
            }
        }
        --pushesUnderWay;
    }

    // Audio thread: `numSamples` frames the caller could not hand over (a
    // block larger than it prepared for, say). Both files leave them out, and
    // takeProblem() says how much is missing.
    void dropped (int numSamples) noexcept
    {
        if (numSamples > 0 && recording.load())
            notHandedOver.fetch_add ((std::uint64_t) numSamples, std::memory_order_relaxed);
    }

    // On start-up: repairs every float WAV file in `folder` left with a wrong
    // header (see repairFloatWav()) and returns their paths. Files written to
    // in the last few seconds are left for next time: they may belong to a
    // recording that another instance of the program is making.
    static std::vector<std::filesystem::path> repairFolder (const std::filesystem::path& folder);

    static constexpr double ringSeconds = 4.0;
    // The stack buffer push() interleaves into; a frame must fit in it.
    static constexpr int chunkValues = 512;

private:
    struct Take;

    void run (Take& take);
    bool drain (Take& take, std::string& error);
    void noteDroppedFrames();
    void endTake (Take& take, const std::string& problem);
    void setProblem (const std::string& problem);
    void stopLocked (const std::string& problem);
    void waitForPushes() const;

    SampleFifo fifo;
    double sampleRate = 0.0;
    int maxChannels = 0;

    std::atomic<bool> recording { false };
    std::atomic<int> pushesUnderWay { 0 };
    std::atomic<int> dryChannels { 0 }, ampChannels { 0 };
    std::atomic<std::uint64_t> droppedFrames { 0 }, notHandedOver { 0 };
    std::atomic<std::uint64_t> framesRecorded { 0 };
    std::atomic<double> takeSampleRate { 0.0 };

    // Serialises prepare(), start() and stop(); the writer never takes it.
    std::mutex control;
    std::unique_ptr<Take> take;

    // Between the writer and the message thread: what to report, and the names.
    mutable std::mutex info;
    std::string problem;
    std::uint64_t lostFrames = 0, unrecordedFrames = 0;
    double lostAtRate = 0.0;
    std::filesystem::path dryPath, ampPath;

    Recorder (const Recorder&) = delete;
    Recorder& operator= (const Recorder&) = delete;
};
} // namespace Zanth::Practice
