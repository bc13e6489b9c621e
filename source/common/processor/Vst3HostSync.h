#pragma once

#include "HostRereadNotice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace Zanth
{
// What the plug-in does for a VST3 host beyond the framework's wrapper, made
// only for that format:
// - after a program change, the notice that makes the host re-read every
//   value (HostRereadNotice);
// - a switch the host sets between its steps (0.64 for an Off/On switch)
//   stands on its step, and the host must come to show the step. The wrapper
//   drops what the plug-in reports inside the host's own call, so the switch
//   is marked there and reported at the start of the next block, on the audio
//   thread: the wrapper hands such a report to the host in that block's
//   output parameter changes, which are no edit (nothing a host in touch or
//   latch mode records), and the host is asked once to re-read its values
//   (hosts refresh what they show from the controller on that notice).
//
// The audio-thread calls touch atomics and the parameters' own notification
// path, which the wrapper's automation takes as well.
class Vst3HostSync : private juce::AudioProcessorParameter::Listener
{
public:
    explicit Vst3HostSync (juce::AudioProcessor& processor);
    ~Vst3HostSync() override;

    void setComponentHandler (Steinberg::FUnknown* handler) { notice.setComponentHandler (handler); }
    void setActive (bool isActive) { notice.setActive (isActive); }

    // Any thread, the audio thread included.
    void programChanged() noexcept { notice.request(); }

    // The audio thread, at the start and at the end of every block (bypassed
    // or not).
    void blockStarting() noexcept;
    void blockProcessed() noexcept { notice.blockProcessed(); }

private:
    void parameterValueChanged (int parameterIndex, float sent) override;
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    HostRereadNotice notice;
    std::atomic<std::uint32_t> marked { 0 }; // by parameter index, 0 to 31
    std::uint32_t reportedLastBlock = 0;     // audio thread
};
} // namespace Zanth
