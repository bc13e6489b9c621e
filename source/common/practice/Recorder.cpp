/*
 * Moves audio from the ring into two WAV files on a writer thread, and controls when that thread
 * starts and ends. start() opens the pair, empties the ring, raises the recording flag and
 * launches run(), which wakes regularly to drain the ring, collect loss counts and check the
 * files. A take ends either through stopLocked(), which clears the flag and waits for pushes
 * before the last drain, or through endTake() on the writer itself. In the second case the Take
 * object stays until a later start(), stop() or prepare() joins its thread.
 */
#include "Recorder.h"

#include "WavStream.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <system_error>
#include <thread>

namespace Zanth::Practice
{
namespace
{
    namespace fs = std::filesystem;

    // Short against the ring's four seconds, so only a long stall of the disk fills the ring.
    constexpr auto drainInterval = std::chrono::milliseconds (20);
    constexpr auto checkInterval = std::chrono::seconds (1);
    // A file written to this recently may be another instance's recording.
    constexpr auto recentlyWritten = std::chrono::seconds (5);
    // Frames the writer takes from the ring at a time.
    constexpr std::size_t framesPerRead = 4096;

    std::string quoted (const fs::path& file) { return "\"" + displayPath (file) + "\""; }

    // Looks at the link itself rather than its target, so a dangling symbolic link counts as taken
    // too.
    bool taken (const fs::path& file)
    {
        std::error_code ec;
        return fs::exists (fs::symlink_status (file, ec));
    }

    // Hyphens separate the time because Windows allows no colon in a file name. Two takes within
    // one second get the same text, which start() resolves by numbering.
    std::string localDateAndTime()
    {
        const std::time_t now = std::time (nullptr);
        std::tm local {};
#ifdef _WIN32
        localtime_s (&local, &now);
#else
        localtime_r (&now, &local);
#endif
        char text[32];
        std::strftime (text, sizeof (text), "%Y-%m-%d_%H-%M-%S", &local);
        return text;
    }

    // Folds ASCII letters only, so ".WAV" and ".Wav" match whatever the locale.
    bool hasWavExtension (const fs::path& file)
    {
        std::string extension = file.extension().u8string();
        for (auto& c : extension)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
        return extension == ".wav";
    }
} // namespace

// One recording: its files and the thread that writes them.
struct Recorder::Take
{
    fs::path folder;
    FloatWavWriter dry, amp;
    int dryChannels = 0, ampChannels = 0;
    // Counts down across drain() calls until the latency has been left out.
    std::uint64_t ampFramesToSkip = 0;
    // `frames` holds interleaved frames as push() wrote them, dry channels first; the two blocks
    // hold the same frames split by file.
    std::vector<float> frames, dryBlock, ampBlock;

    // Guards stopRequested.
    std::mutex wakeLock;
    std::condition_variable wake;
    bool stopRequested = false;
    std::thread thread;

    // Why the files can no longer be found, or empty when they can.
    std::string whyMissing() const
    {
        std::error_code ec;
        if (! fs::is_directory (folder, ec))
            return "the folder " + quoted (folder) + " was removed, renamed or can no longer be reached";
        // Asked explicitly because on POSIX systems writes to a deleted but still open file go on
        // succeeding.
        for (const auto* writer : { &dry, &amp })
            if (! fs::exists (writer->path(), ec))
                return "the file " + quoted (writer->path()) + " was removed or renamed";
        return {};
    }
};

// Defined here, where Take is complete, as the unique_ptr member needs for destruction.
Recorder::Recorder() = default;

Recorder::~Recorder()
{
    stop();
}

void Recorder::prepare (double newSampleRate, int newMaxChannels)
{
    std::lock_guard<std::mutex> lock (control);
    newMaxChannels = std::max (1, newMaxChannels);
    // For example, 48000 Hz and 4 channels give 4 * 48000 * 4 = 768000 samples.
    const auto capacity = (std::size_t) std::ceil (ringSeconds * std::max (newSampleRate, 1.0)) * (std::size_t) newMaxChannels;
    if (take != nullptr)
    {
        if (recording.load() && newSampleRate == sampleRate && capacity == fifo.capacity())
            return;
        // Also joins the writer of a take that had already stopped on its own; the text is then
        // ignored, as that writer has left its own reason. The ring may be resized only once no
        // writer reads it.
        stopLocked ("The recording stopped: the audio device's sample rate or channels changed.");
    }
    if (capacity != fifo.capacity())
        fifo.resize (capacity);
    sampleRate = newSampleRate;
    maxChannels = newMaxChannels;
}

bool Recorder::start (const std::filesystem::path& folder, int numDry, int numAmp, int latencySamples, std::string& error)
{
    std::lock_guard<std::mutex> lock (control);
    if (recording.load())
    {
        error = "A recording is already under way.";
        return false;
    }
    stopLocked ({}); // the writer of a recording that stopped on its own
    if (sampleRate <= 0.0 || fifo.capacity() == 0)
    {
        error = "Recording needs the audio device to be running.";
        return false;
    }
    // A frame wider than chunkValues would make push() compute zero frames per chunk and loop
    // forever.
    if (numDry < 1 || numAmp < 1 || numDry + numAmp > std::min (maxChannels, chunkValues))
    {
        error = "Cannot record " + std::to_string (numDry) + " input and " + std::to_string (numAmp)
                + " output channels: the recorder was prepared for " + std::to_string (maxChannels) + " in all.";
        return false;
    }

    // Two codes, so that the folder test does not overwrite the reason why creation failed, which
    // the message needs.
    std::error_code ec, notFolder;
    fs::create_directories (folder, ec);
    if (ec || ! fs::is_directory (folder, notFolder))
    {
        error = "Could not create the folder " + quoted (folder) + ": "
                + (ec ? ec.message() : std::string ("a file of that name is in the way")) + ".";
        return false;
    }

    // Both names must be free under the same number, so a pair always shares its stem: if either
    // plain name exists, both files get " (2)".
    const std::string stem = localDateAndTime();
    fs::path dryName, ampName;
    for (int n = 1;; ++n)
    {
        const std::string base = n == 1 ? stem : stem + " (" + std::to_string (n) + ")";
        dryName = folder / fs::u8path (base + "_dry.wav");
        ampName = folder / fs::u8path (base + "_amp.wav");
        if (! taken (dryName) && ! taken (ampName))
            break;
        if (n == 1000)
        {
            error = "Could not find a free name for the recording in " + quoted (folder) + ".";
            return false;
        }
    }

    // Built aside, so a failure to open leaves the names and length of the previous recording in
    // place.
    auto next = std::make_unique<Take>();
    if (! next->dry.open (dryName, numDry, sampleRate, error))
        return false;
    // Without its partner the dry file is of no use, so it is closed and removed; `error` keeps
    // the message from the failed open.
    if (! next->amp.open (ampName, numAmp, sampleRate, error))
    {
        std::string ignored;
        next->dry.close (ignored);
        fs::remove (dryName, ec);
        return false;
    }
    next->folder = folder;
    next->dryChannels = numDry;
    next->ampChannels = numAmp;
    // A negative latency counts as none.
    next->ampFramesToSkip = (std::uint64_t) std::max (0, latencySamples);
    next->frames.resize (framesPerRead * (std::size_t) (numDry + numAmp));
    next->dryBlock.resize (framesPerRead * (std::size_t) numDry);
    next->ampBlock.resize (framesPerRead * (std::size_t) numAmp);

    // Nothing of an earlier recording may reach this one: not what its writer
    // left in the ring when it stopped on its own, nor a push that had begun
    // before it stopped.
    waitForPushes();
    fifo.discard();
    droppedFrames.store (0);
    notHandedOver.store (0);
    framesRecorded.store (0);
    takeSampleRate.store (sampleRate);
    // Relaxed is enough: the store to `recording` below publishes these, and push() reads them
    // only after seeing that flag set.
    dryChannels.store (numDry, std::memory_order_relaxed);
    ampChannels.store (numAmp, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> names (info);
        dryPath = dryName;
        ampPath = ampName;
    }

    take = std::move (next);
    // Must precede the thread: a writer that fails at once sets the flag to false, and a later
    // store here would turn it back on with nobody draining the ring.
    recording.store (true);
    try
    {
        // The raw pointer stays valid because stopLocked() joins the thread before it destroys the
        // take.
        take->thread = std::thread ([this, current = take.get()] { run (*current); });
    }
    catch (const std::system_error& e)
    {
        // Undoes the start: no push may still be running when the take is dropped, and the files
        // are closed before removal because Windows may refuse to delete open ones.
        recording.store (false);
        waitForPushes();
        std::string ignored;
        take->dry.close (ignored);
        take->amp.close (ignored);
        fs::remove (dryName, ec);
        fs::remove (ampName, ec);
        take.reset();
        error = std::string ("Could not start the recording: ") + e.what() + ".";
        return false;
    }
    return true;
}

void Recorder::stop()
{
    std::lock_guard<std::mutex> lock (control);
    stopLocked ({});
}

// The caller holds `control`. An empty `why` means a requested stop, which reports nothing.
void Recorder::stopLocked (const std::string& why)
{
    if (take == nullptr)
        return;
    // The old value tells a live take from one that ended on its own.
    const bool wasRecording = recording.exchange (false);
    // A push that saw the flag set has finished once this returns, so the
    // writer's last drain below takes everything pushed before stop().
    waitForPushes();
    {
        std::lock_guard<std::mutex> lock (take->wakeLock);
        // Set under the lock so that the writer cannot test the flag, miss the notification and
        // then sleep through its interval.
        take->stopRequested = true;
    }
    take->wake.notify_one();
    take->thread.join();
    take.reset();
    if (wasRecording && ! why.empty())
        setProblem (why);
}

// Call only after `recording` is false. push() raises its counter before it reads the flag, so
// either it sees false and writes nothing, or its count is seen here. Polling keeps the audio
// thread from having to signal anyone.
void Recorder::waitForPushes() const
{
    while (pushesUnderWay.load() != 0)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

double Recorder::secondsRecorded() const noexcept
{
    // The take's own rate, so a later prepare() at another rate does not change the length shown:
    // 96000 frames at 48000 Hz stay 2 seconds.
    const double rate = takeSampleRate.load();
    return rate > 0.0 ? (double) framesRecorded.load() / rate : 0.0;
}

std::string Recorder::takeProblem()
{
    std::lock_guard<std::mutex> lock (info);
    std::string text;
    auto add = [&text] (const std::string& sentence) { text += (text.empty() ? "" : " ") + sentence; };
    // Rounded up, so even one lost frame reads as 1 ms and not 0. lostAtRate is set whenever a
    // count is raised, so it is valid here.
    auto ms = [this] (std::uint64_t frames) { return std::to_string ((long long) std::ceil ((double) frames * 1000.0 / lostAtRate)); };
    if (lostFrames > 0)
        add (ms (lostFrames) + " ms of audio were lost: the disk did not keep up.");
    if (unrecordedFrames > 0)
        add (ms (unrecordedFrames) + " ms of audio could not be recorded.");
    if (! problem.empty())
        add (problem);
    problem.clear();
    lostFrames = unrecordedFrames = 0;
    return text;
}

std::filesystem::path Recorder::dryFile() const
{
    std::lock_guard<std::mutex> lock (info);
    return dryPath;
}

std::filesystem::path Recorder::ampFile() const
{
    std::lock_guard<std::mutex> lock (info);
    return ampPath;
}

void Recorder::setProblem (const std::string& text)
{
    std::lock_guard<std::mutex> lock (info);
    problem += (problem.empty() ? "" : " ") + text;
}

// Moves the audio thread's atomic counts into the totals guarded by `info`, which that thread
// never locks. Exchanging rather than loading and clearing keeps frames counted in between for the
// next round.
void Recorder::noteDroppedFrames()
{
    const auto dropped = droppedFrames.exchange (0, std::memory_order_relaxed);
    const auto missing = notHandedOver.exchange (0, std::memory_order_relaxed);
    if (dropped == 0 && missing == 0)
        return;
    std::lock_guard<std::mutex> lock (info);
    lostFrames += dropped;
    unrecordedFrames += missing;
    lostAtRate = takeSampleRate.load();
}

// The writer thread.
void Recorder::run (Take& t)
{
    using Clock = std::chrono::steady_clock;
    auto lastCheck = Clock::now();
    std::string error;
    for (;;)
    {
        bool finishing;
        {
            std::unique_lock<std::mutex> lock (t.wakeLock);
            t.wake.wait_for (lock, drainInterval, [&t] { return t.stopRequested; });
            // Read before draining: a stop is requested only after the last push has finished, so
            // the drain that follows a true value empties the ring completely.
            finishing = t.stopRequested;
        }
        const bool drained = drain (t, error);
        // Comes before the failure test so that losses are reported even when the take ends here.
        noteDroppedFrames();
        if (! drained)
            return endTake (t, "The recording stopped. " + error);
        if (finishing)
            break;
        if (Clock::now() - lastCheck >= checkInterval)
        {
            lastCheck = Clock::now();
            const std::string missing = t.whyMissing();
            if (! missing.empty())
                return endTake (t, "The recording stopped: " + missing + ".");
            if (! t.dry.refreshHeader (error) || ! t.amp.refreshHeader (error))
                return endTake (t, "The recording stopped. " + error);
        }
    }

    std::string dryError, ampError;
    // Both files are closed before either result is examined, so trouble with one does not leave
    // the other without its final header. If both fail, the dry file's error is the one reported.
    const bool dryClosed = t.dry.close (dryError);
    const bool ampClosed = t.amp.close (ampError);
    framesRecorded.store (t.dry.framesWritten());
    if (! dryClosed || ! ampClosed)
        setProblem ("The recording may be incomplete. " + (dryClosed ? ampError : dryError));
    else if (const std::string missing = t.whyMissing(); ! missing.empty())
        setProblem ("The recording was lost: " + missing + ".");
}

bool Recorder::drain (Take& t, std::string& error)
{
    const auto width = (std::size_t) (t.dryChannels + t.ampChannels);
    // What is there now, not more: a disk slower than the audio must not keep
    // the writer from its checks and from a stop.
    std::size_t toRead = fifo.available();
    while (toRead > 0)
    {
        // The ring holds whole frames only, and `frames` has room for whole frames.
        const std::size_t got = fifo.read (t.frames.data(), std::min (toRead, t.frames.size()));
        if (got == 0)
            break;
        toRead -= got;
        const std::size_t n = got / width;
        const float* in = t.frames.data();
        float* dryOut = t.dryBlock.data();
        float* ampOut = t.ampBlock.data();
        for (std::size_t i = 0; i < n; ++i)
        {
            // Splits each frame: with one dry and two amplifier channels, d0 a0 b0 d1 a1 b1
            // becomes d0 d1 and a0 b0 a1 b1.
            dryOut = std::copy (in, in + t.dryChannels, dryOut);
            ampOut = std::copy (in + t.dryChannels, in + width, ampOut);
            in += width;
        }

        if (! t.dry.write (t.dryBlock.data(), n, error))
            return false;
        framesRecorded.store (t.dry.framesWritten());

        // The amplifier's output lags its input: its first frames answer
        // nothing in the dry file and are left out.
        const auto skip = (std::size_t) std::min<std::uint64_t> (t.ampFramesToSkip, n);
        // A latency of 5000 frames takes two full reads: the first skips all 4096 and writes no
        // amplifier audio, the second skips the remaining 904 and writes 3192.
        t.ampFramesToSkip -= skip;
        if (n > skip && ! t.amp.write (t.ampBlock.data() + skip * (std::size_t) t.ampChannels, n - skip, error))
            return false;
    }
    return true;
}

// The writer stops on its own: the files are closed (a writer whose write
// failed has closed and repaired its file already) and the problem is kept
// for the message thread, all before isRecording() turns false, so that who
// sees it false finds the message and finished files. Pushes meanwhile only
// fill the ring, which the next start() empties.
void Recorder::endTake (Take& t, const std::string& why)
{
    // Errors from closing are dropped because `why` already holds the cause that ended the take.
    std::string ignored;
    t.dry.close (ignored);
    t.amp.close (ignored);
    framesRecorded.store (t.dry.framesWritten());
    setProblem (why);
    recording.store (false);
}

std::vector<std::filesystem::path> Recorder::repairFolder (const std::filesystem::path& folder)
{
    std::vector<fs::path> repaired;
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    // Looks at the folder itself, not its subfolders. A folder that is missing or unreadable sets
    // `ec`, which yields an empty list instead of an exception.
    for (fs::directory_iterator it (folder, ec), end; ! ec && it != end; it.increment (ec))
    {
        std::error_code fileError;
        if (! it->is_regular_file (fileError) || ! hasWavExtension (it->path()))
            continue;
        const auto age = now - it->last_write_time (fileError);
        // The age is negative when a file's time lies ahead of this clock, as on a network drive.
        // Up to five seconds either way counts as recent; a file stamped an hour ahead is still
        // examined.
        if (fileError || (age < recentlyWritten && age > -recentlyWritten))
            continue;
        std::string error;
        if (repairFloatWav (it->path(), error))
            repaired.push_back (it->path());
    }
    return repaired;
}
} // namespace Zanth::Practice
