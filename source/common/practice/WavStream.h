#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Zanth::Practice
{
// Writes a 32-bit float WAV file as it is recorded: RIFF/WAVE, an 18-byte
// `fmt ` chunk (IEEE float), a `fact` chunk with the frame count, then `data`.
// The header is on disk from open() on, so the file is readable at any time;
// refreshHeader() brings its sizes up to date.
//
// A write that fails (a full disk, a drive pulled out) closes the writer and
// repairs the file, which then holds the whole frames that reached the disk.
// Error messages are meant for the user: what failed and the system's reason.
class FloatWavWriter
{
public:
    FloatWavWriter() = default;
    ~FloatWavWriter(); // closes the file, final header included

    // Creates `file`; fails if it exists already.
    bool open (const std::filesystem::path& file, int numChannels, double sampleRate, std::string& error);
    bool write (const float* interleaved, std::size_t numFrames, std::string& error);
    // Puts the sizes written so far into the header and hands everything to
    // the system, so that a crash or a kill leaves a readable file.
    bool refreshHeader (std::string& error);
    bool close (std::string& error);

    std::uint64_t framesWritten() const noexcept { return frames; }
    bool isOpen() const noexcept { return stream.is_open(); }
    const std::filesystem::path& path() const noexcept { return filePath; }

    // The header's length, and the most sample bytes a file may hold: the
    // RIFF size field (the file's length less 8 bytes) has 32 bits.
    static constexpr std::uint32_t headerBytes = 58;
    static constexpr std::uint64_t maxDataBytes = 0xffffffffull - (headerBytes - 8);

private:
    bool writeHeader();
    void abandon (std::string& error); // after a failed write: close, repair

    std::fstream stream;
    std::filesystem::path filePath;
    int channels = 0;
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    std::vector<char> bytes;

    FloatWavWriter (const FloatWavWriter&) = delete;
    FloatWavWriter& operator= (const FloatWavWriter&) = delete;
};

// A float WAV of the layout above whose header disagrees with its length (a
// recording cut off by a crash, a kill or a full disk): sets the sizes to the
// whole frames present and cuts a partial last frame. Returns true when it
// changed the file. Any other file is left alone (false, `error` empty),
// including a WAV of that layout whose RIFF size covers chunks after `data`:
// such a file is whole, and only a header this writer left behind is taken
// as stale. False and a message when the file cannot be read or changed.
bool repairFloatWav (const std::filesystem::path& file, std::string& error);

// A path as UTF-8 for messages (on Windows the native one is UTF-16).
std::string displayPath (const std::filesystem::path& file);
} // namespace Zanth::Practice
