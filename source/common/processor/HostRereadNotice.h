#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

namespace Steinberg
{
class FUnknown;
}

namespace Zanth
{
// Asks a VST3 host to re-read every parameter value from the plug-in's edit
// controller (restartComponent with kParamValuesChanged), the format's own way
// to make a host's view follow a program change without recording edits.
//
// request() and blockProcessed() only touch an atomic: any thread, the audio
// thread included. The notice itself goes out from a timer on the message
// thread, once a block has been processed after the request (the wrapper
// then has passed the new values to the host with that block's output
// parameter changes, which update the controller), or after half a second
// without processing. Without a host's component handler nothing is sent.
class HostRereadNotice : private juce::Timer
{
public:
    HostRereadNotice() = default;
    ~HostRereadNotice() override;

    // The host's IComponentHandler (as the VST3 wrapper hands it over), or null.
    // Message thread.
    void setComponentHandler (Steinberg::FUnknown* handler);

    void request() noexcept;
    void blockProcessed() noexcept;

    // Notices sent so far.
    int getNumSent() const noexcept { return numSent; }

    // What the timer does every `tickMs` on the message thread (public for tests).
    static constexpr int tickMs = 20;
    void tick();

private:
    void timerCallback() override { tick(); }
    void send();

    enum State { idle, requested, ready };
    std::atomic<int> state { idle };
    int ticksWaiting = 0;
    Steinberg::FUnknown* componentHandler = nullptr;
    int numSent = 0;

    JUCE_DECLARE_NON_COPYABLE (HostRereadNotice)
};
} // namespace Zanth
