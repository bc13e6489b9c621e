#pragma once

#include <atomic>
#include <cstdint>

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
// thread included. The notice itself goes out from a timer on the framework's
// message thread, once a block has been processed after the request (the
// wrapper then has passed the new values to the host with that block's output
// parameter changes, which update the controller), or after half a second
// without processing. Without a host's component handler nothing is sent.
//
// The wrapper hands over the host's handler once and never takes it back, and
// on Linux without an editor the message thread is the framework's private
// one, not the host's: a notice could reach a host that has begun to destroy
// the plug-in (JUCE's own host then acts on it after the destruction). So
// notices go out only while the plug-in is active: between the host's
// prepare and release, which a host's teardown always passes through (the
// component's terminate releases). A request made meanwhile waits for the
// next activation.
//
// One timer serves every instance in the module and ticks them under one
// lock, which setActive(), setComponentHandler() and the destructor take too,
// and a notice is sent under it: once any of those has returned, no tick
// touches the instance and nothing more goes out unless it is active again
// (the timer object lives as long as the module, so it is never destroyed
// under a running tick).
class HostRereadNotice
{
public:
    HostRereadNotice() = default;
    ~HostRereadNotice();

    // The host's IComponentHandler (as the VST3 wrapper hands it over), or
    // null. Any thread but the audio thread.
    void setComponentHandler (Steinberg::FUnknown* handler);

    // Prepared (true) or released (false) by the host. Any thread but the
    // audio thread; returns after any notice in progress has gone out.
    void setActive (bool isActive);

    void request() noexcept;
    void blockProcessed() noexcept;

    // A switch set between its steps: a host that sends 0.64 to an Off/On
    // switch keeps showing 0.64 while the switch stands on its step (1), and
    // the wrapper drops a report made inside the host's own call. So the
    // parameter is marked here, and on the next tick while active the
    // reporter (set once by the owner) announces the parameter's own value,
    // which on the message thread the wrapper passes to the host as an edit.
    // Any thread, the audio thread included: one atomic or. Indices 0 to 31.
    using Reporter = void (*) (void* owner, int parameterIndex);
    void setReporter (Reporter reporter, void* owner) noexcept;
    void requestReport (int parameterIndex) noexcept;

    // Notices sent so far.
    int getNumSent() const noexcept { return numSent.load(); }

    // What the shared timer does every `tickMs` on the message thread, for
    // every instance with a handler (public for tests).
    static constexpr int tickMs = 20;
    static void tickAll();

private:
    // One timer step; true when the notice is due now.
    bool tick();

    enum State { idle, requested, ready };
    std::atomic<int> state { idle };
    int ticksWaiting = 0;
    bool active = false;
    Steinberg::FUnknown* componentHandler = nullptr;
    std::atomic<int> numSent { 0 };
    std::atomic<std::uint32_t> reports { 0 };
    Reporter reporter = nullptr;
    void* reporterOwner = nullptr;

    HostRereadNotice (const HostRereadNotice&) = delete;
    HostRereadNotice& operator= (const HostRereadNotice&) = delete;
};
} // namespace Zanth
