/*
 * Streams float samples into a WAV file and mends the sizes in its header when they disagree with
 * the file's length. open() writes a header for zero frames, write() appends samples behind it,
 * and refreshHeader() and close() rewrite it with the current frame count. When a write fails,
 * abandon() closes the stream and runs the same repair() that repairFloatWav() offers for files
 * left by an earlier run. Both paths build the header with makeHeader(), so the layout repair()
 * checks for must change together with it.
 */
#include "WavStream.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

namespace Zanth::Practice
{
namespace
{
    namespace fs = std::filesystem;

    constexpr std::uint32_t fmtChunkBytes = 18;
    constexpr std::uint16_t ieeeFloat = 3;
    constexpr std::uint32_t bytesPerSample = 4;
    // Where the size fields sit in the header.
    constexpr std::size_t riffSizeAt = 4, factFramesAt = 46, dataSizeAt = 54;
    // The RIFF size counts everything after its own field: "WAVE", the three
    // chunk headers, `fmt ` and `fact` (50 bytes), then the samples.
    constexpr std::uint32_t riffOverhead = FloatWavWriter::headerBytes - 8;

    void put16 (unsigned char* at, std::uint32_t value)
    {
        at[0] = (unsigned char) (value & 0xff);
        at[1] = (unsigned char) ((value >> 8) & 0xff);
    }

    // Lowest byte first, as RIFF wants, whatever the byte order of the machine.
    void put32 (unsigned char* at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = (unsigned char) ((value >> (8 * i)) & 0xff);
    }

    std::uint32_t get16 (const unsigned char* at) { return (std::uint32_t) at[0] | ((std::uint32_t) at[1] << 8); }
    std::uint32_t get32 (const unsigned char* at) { return get16 (at) | (get16 (at + 2) << 16); }

    void putTag (unsigned char* at, const char* tag) { std::memcpy (at, tag, 4); }
    bool hasTag (const unsigned char* at, const char* tag) { return std::memcmp (at, tag, 4) == 0; }

    // The caller keeps frames * blockAlign within maxDataBytes, or the 32-bit sizes would wrap.
    // For 100 stereo frames at 48000 Hz, blockAlign is 8, the data size 800, the RIFF size 850 and
    // the byte rate 384000.
    void makeHeader (unsigned char* h, int channels, std::uint32_t rate, std::uint64_t frames)
    {
        const auto blockAlign = (std::uint32_t) channels * bytesPerSample;
        const auto dataBytes = (std::uint32_t) (frames * blockAlign);
        putTag (h, "RIFF");
        put32 (h + riffSizeAt, riffOverhead + dataBytes);
        putTag (h + 8, "WAVE");
        putTag (h + 12, "fmt ");
        put32 (h + 16, fmtChunkBytes);
        put16 (h + 20, ieeeFloat);
        put16 (h + 22, (std::uint32_t) channels);
        put32 (h + 24, rate);
        put32 (h + 28, rate * blockAlign);
        put16 (h + 32, blockAlign);
        put16 (h + 34, 8 * bytesPerSample);
        put16 (h + 36, 0);
        putTag (h + 38, "fact");
        put32 (h + 42, 4);
        put32 (h + factFramesAt, (std::uint32_t) frames);
        putTag (h + 50, "data");
        put32 (h + dataSizeAt, dataBytes);
    }

    // The system's word for a failure that set errno.
    std::string reason (int code)
    {
        return code != 0 ? std::generic_category().message (code) : std::string ("the system gave no reason");
    }

    std::string quoted (const fs::path& file) { return "\"" + displayPath (file) + "\""; }

    // leftAlone covers both a file whose sizes are right already and one that is not of this
    // layout; a message is set for failed alone.
    enum class Repair { failed, leftAlone, repaired };

    // repairFloatWav(), also telling how many whole frames the file holds
    // when it has the layout (repaired or not).
    Repair repair (const fs::path& file, std::string& error, std::uint64_t& wholeFrames)
    {
        std::error_code ec;
        const auto status = fs::status (file, ec);
        if (ec)
        {
            error = "Could not read " + quoted (file) + ": " + ec.message() + ".";
            return Repair::failed;
        }
        if (! fs::is_regular_file (status))
            return Repair::leftAlone;
        const std::uint64_t size = fs::file_size (file, ec);
        if (ec)
        {
            error = "Could not read " + quoted (file) + ": " + ec.message() + ".";
            return Repair::failed;
        }
        // Also keeps the subtraction of the header's length further down from wrapping below zero.
        if (size < FloatWavWriter::headerBytes)
            return Repair::leftAlone;

        unsigned char h[FloatWavWriter::headerBytes];
        {
            // Cleared so that a stale code from an earlier call is not reported; a short read that
            // sets none gets the neutral text of reason().
            errno = 0;
            std::ifstream in (file, std::ios::binary);
            if (in.is_open())
                in.read (reinterpret_cast<char*> (h), sizeof (h));
            if (! in.is_open() || in.gcount() != (std::streamsize) sizeof (h))
            {
                error = "Could not read " + quoted (file) + ": " + reason (errno) + ".";
                return Repair::failed;
            }
        }

        const std::uint32_t channels = get16 (h + 22), rate = get32 (h + 24);
        const std::uint32_t blockAlign = channels * bytesPerSample;
        // Every fixed field must match what makeHeader() writes. The byte rate is compared in 64
        // bits, so a product that wrapped cannot match, and channels > 0 keeps blockAlign from
        // being a zero divisor below.
        const bool hasLayout = hasTag (h, "RIFF") && hasTag (h + 8, "WAVE") && hasTag (h + 12, "fmt ")
                               && get32 (h + 16) == fmtChunkBytes && get16 (h + 20) == ieeeFloat && channels > 0
                               && (std::uint64_t) get32 (h + 28) == (std::uint64_t) rate * blockAlign
                               && get16 (h + 32) == blockAlign && get16 (h + 34) == 8 * bytesPerSample && get16 (h + 36) == 0
                               && hasTag (h + 38, "fact") && get32 (h + 42) == 4 && hasTag (h + 50, "data");
        if (! hasLayout)
            return Repair::leftAlone;

        // Sizes as the writer leaves them, only possibly out of date. A RIFF
        // size beyond the data chunk means chunks after it: a whole file of
        // someone else's, however long it is.
        const std::uint64_t riffSize = get32 (h + riffSizeAt), dataSize = get32 (h + dataSizeAt);
        // The three sizes must agree with each other, though not with the file's length. A header
        // fresh from open() passes with 50, 0 and 0, however many samples follow it.
        if (riffSize != riffOverhead + dataSize || dataSize % blockAlign != 0 || get32 (h + factFramesAt) != dataSize / blockAlign)
            return Repair::leftAlone;

        const std::uint64_t bytesPresent = size - FloatWavWriter::headerBytes;
        if (bytesPresent > FloatWavWriter::maxDataBytes)
            return Repair::leftAlone;
        // Set before the next return, so that abandon() gets the count even when nothing needs
        // mending. With 1003 sample bytes in stereo, 1003 / 8 gives 125 whole frames, or 1000
        // bytes, and the last 3 are cut.
        wholeFrames = bytesPresent / blockAlign;
        const std::uint64_t wholeBytes = wholeFrames * blockAlign;
        if (wholeBytes == dataSize && wholeBytes == bytesPresent)
            return Repair::leftAlone;

        if (wholeBytes != bytesPresent)
        {
            fs::resize_file (file, FloatWavWriter::headerBytes + wholeBytes, ec);
            if (ec)
            {
                error = "Could not shorten " + quoted (file) + " to its whole frames: " + ec.message() + ".";
                return Repair::failed;
            }
        }

        makeHeader (h, (int) channels, rate, wholeFrames);
        errno = 0;
        // Opening with in as well as out keeps the contents; out alone would empty the file.
        std::fstream out (file, std::ios::in | std::ios::out | std::ios::binary);
        // The other header bytes were checked above and already equal those in h, so three fields
        // of 4 bytes are enough.
        for (const std::size_t at : { riffSizeAt, factFramesAt, dataSizeAt })
            if (out.is_open())
                out.seekp ((std::streamoff) at).write (reinterpret_cast<const char*> (h + at), 4);
        const int code = errno;
        const bool written = out.is_open() && out.good();
        out.close();
        // close() flushes what is still buffered and sets the fail state if that goes wrong, so
        // the stream is checked again after it.
        if (! written || out.fail())
        {
            error = "Could not correct the header of " + quoted (file) + ": " + reason (code) + ".";
            return Repair::failed;
        }
        return Repair::repaired;
    }
} // namespace

std::string displayPath (const std::filesystem::path& file)
{
    return file.u8string();
}

// A failure here goes unreported; call close() first to learn of it. After that, the call below
// returns at once.
FloatWavWriter::~FloatWavWriter()
{
    std::string ignored;
    close (ignored);
}

bool FloatWavWriter::open (const std::filesystem::path& file, int numChannels, double sampleRate, std::string& error)
{
    if (isOpen())
    {
        error = "Could not create " + quoted (file) + ": the writer is still writing " + quoted (filePath) + ".";
        return false;
    }
    const double roundedRate = std::round (sampleRate);
    // The block align field has 16 bits, which allows 65535 / 4 = 16383 channels. The byte rate
    // has 32, so stereo may go up to 4294967295 / 8 = 536870911 Hz. Writing the lower bound as a
    // negated comparison also turns away NaN.
    if (numChannels < 1 || numChannels > 0xffff / (int) bytesPerSample || ! (roundedRate >= 1.0)
        || roundedRate > (double) (0xffffffffu / ((std::uint32_t) numChannels * bytesPerSample)))
    {
        error = "Could not create " + quoted (file) + ": a WAV file cannot hold " + std::to_string (numChannels)
                + " channels at this sample rate.";
        return false;
    }

    // Not even through a dangling link: an existing file is never replaced.
    std::error_code ec;
    const auto existing = fs::symlink_status (file, ec);
    // Anything but a clear not_found refuses, including a lookup that itself failed.
    if (existing.type() != fs::file_type::not_found)
    {
        error = "Could not create " + quoted (file) + ": "
                + (fs::exists (existing) ? std::string ("a file of that name exists already") : ec.message()) + ".";
        return false;
    }

    // Unbuffered: every write() goes to the system at once, and a failed one
    // leaves nothing behind that a later flush could put out of place.
    stream.rdbuf()->pubsetbuf (nullptr, 0);
    errno = 0;
    stream.open (file, std::ios::out | std::ios::binary | std::ios::trunc);
    if (! stream.is_open())
    {
        error = "Could not create " + quoted (file) + ": " + reason (errno) + ".";
        stream.clear();
        return false;
    }
    filePath = file;
    channels = numChannels;
    rate = (std::uint32_t) roundedRate;
    frames = 0;
    errno = 0;
    if (! writeHeader() || ! stream.flush())
    {
        error = "Could not write to " + quoted (file) + ": " + reason (errno) + ".";
        stream.close();
        stream.clear();
        // Without a complete header the file is of no use, and removing it frees the name for
        // another open().
        fs::remove (file, ec);
        return false;
    }
    return true;
}

// Leaves the position just behind the header. With samples already in the file, a caller that goes
// on writing must seek to the end first, as refreshHeader() does.
bool FloatWavWriter::writeHeader()
{
    unsigned char h[headerBytes];
    makeHeader (h, channels, rate, frames);
    stream.seekp (0);
    stream.write (reinterpret_cast<const char*> (h), headerBytes);
    return stream.good();
}

// The stream is closed first because repair() opens the file itself. frames then takes the count
// found in the file, which can differ from what write() had added up. If the repair fails too,
// frames stays as it was and the second message is appended to the first.
void FloatWavWriter::abandon (std::string& error)
{
    stream.close();
    stream.clear();
    std::string repairError;
    std::uint64_t present = 0;
    const auto outcome = repair (filePath, repairError, present);
    if (outcome == Repair::failed)
        error += " " + repairError;
    else
        frames = present;
}

bool FloatWavWriter::write (const float* interleaved, std::size_t numFrames, std::string& error)
{
    if (! isOpen())
    {
        error = "Could not write to " + quoted (filePath) + ": the file is not open.";
        return false;
    }
    const std::uint64_t blockAlign = (std::uint64_t) channels * bytesPerSample;
    // Cannot go below zero, as count never exceeds room. In stereo the limit is 4294967245 / 8 =
    // 536870905 frames; with 536870900 written, a call with 8 frames writes 5, closes the file and
    // returns false.
    const std::uint64_t room = maxDataBytes / blockAlign - frames;
    const std::size_t count = (std::size_t) std::min<std::uint64_t> (numFrames, room);
    if (count > 0)
    {
        const std::size_t values = count * (std::size_t) channels;
        bytes.resize (values * bytesPerSample);
        for (std::size_t i = 0; i < values; ++i)
        {
            std::uint32_t bits;
            // Copies the float's bit pattern unchanged, so that put32() can lay it down in the
            // file's byte order.
            std::memcpy (&bits, interleaved + i, sizeof (bits));
            put32 (reinterpret_cast<unsigned char*> (bytes.data()) + i * bytesPerSample, bits);
        }
        errno = 0;
        // Part of the block may have reached the file by now. frames has not been raised yet, and
        // abandon() counts what is there.
        if (! stream.write (bytes.data(), (std::streamsize) bytes.size()))
        {
            error = "Could not write to " + quoted (filePath) + ": " + reason (errno) + ".";
            abandon (error);
            return false;
        }
        frames += count;
    }
    // The frames that fit are kept and the file is closed, so further calls fail as not open.
    if (count < numFrames)
    {
        std::string ignored;
        close (ignored);
        error = "Stopped writing " + quoted (filePath) + ": the recording reached the largest size a WAV file can hold.";
        return false;
    }
    return true;
}

bool FloatWavWriter::refreshHeader (std::string& error)
{
    if (! isOpen())
    {
        error = "Could not update " + quoted (filePath) + ": the file is not open.";
        return false;
    }
    errno = 0;
    // Back to the end of the samples, for example 58 + 800 = 858 after 100 stereo frames;
    // otherwise the next write() would overwrite the first ones.
    const auto end = (std::streamoff) (headerBytes + frames * (std::uint64_t) channels * bytesPerSample);
    if (! writeHeader() || ! stream.seekp (end) || ! stream.flush())
    {
        error = "Could not update " + quoted (filePath) + ": " + reason (errno) + ".";
        abandon (error);
        return false;
    }
    return true;
}

// Returns true when nothing is open, so a second call, or one after a failed write, does no harm.
bool FloatWavWriter::close (std::string& error)
{
    if (! isOpen())
        return true;
    errno = 0;
    bool ok = writeHeader() && stream.flush();
    // Saved before stream.close(), which may change errno.
    int code = errno;
    stream.close();
    if (ok && stream.fail())
    {
        ok = false;
        code = errno;
    }
    if (! ok)
    {
        error = "Could not finish " + quoted (filePath) + ": " + reason (code) + ".";
        // The stream is closed already; abandon() closes it again, which sets the fail state, and
        // then clears that.
        abandon (error);
        return false;
    }
    return true;
}

// False means either failed or left alone. Nothing here empties `error`, so pass it in empty to
// tell the two apart.
bool repairFloatWav (const std::filesystem::path& file, std::string& error)
{
    std::uint64_t wholeFrames = 0;
    return repair (file, error, wholeFrames) == Repair::repaired;
}
} // namespace Zanth::Practice
