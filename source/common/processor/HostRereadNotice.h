#pragma once

#include <atomic>
#include <memory>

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
// message thread a tick after a block has been processed after the request
// (the wrapper then has passed the new values to the host with that block's
// output parameter changes, which update the controller), or after half a
// second without processing. Without a host's component handler nothing is sent.
// On Linux the framework's message thread is the host's UI thread only while
// the plug-in's editor is open; otherwise it is the framework's own thread,
// which is where the notice then comes from.
//
// Notices go out only while the plug-in is active (between the host's prepare
// and release, which a host's teardown always passes through): the wrapper
// hands over the host's handler once and never takes it back, and a notice
// must not reach a host that has begun to destroy the plug-in. A request made
// meanwhile waits for the next activation.
//
// Nothing calls into the host while holding a lock that the host's own calls
// take: the one timer of the module picks the notices that are due under a
// lock and sends them after letting go of it. A release or a destruction that
// meets a notice on its way waits for it to arrive, but never longer than
// `longestWaitMs`: a host that serves the notice on the very thread that is
// releasing the plug-in can only take it once the release has returned.
class HostRereadNotice
{
public:
    HostRereadNotice();
    ~HostRereadNotice();

    // The host's IComponentHandler (as the VST3 wrapper hands it over), or
    // null. Any thread but the audio thread.
    void setComponentHandler (Steinberg::FUnknown* handler);

    // Prepared (true) or released (false) by the host. Any thread but the
    // audio thread.
    void setActive (bool isActive);

    void request() noexcept;
    void blockProcessed() noexcept;

    // Notices sent so far.
    int getNumSent() const noexcept { return numSent.load(); }

    // What the shared timer does every `tickMs` on the message thread, for
    // every instance with a handler (public for tests).
    static constexpr int tickMs = 20;
    static constexpr int longestWaitMs = 200;
    static void tickAll();

    struct Link;

private:
    // One timer step; true when the notice is due now.
    bool tick();

    enum State { idle, requested, ready };
    std::atomic<int> state { idle };
    int ticksWaiting = 0;
    bool seenReady = false;
    std::atomic<int> numSent { 0 };
    // What a notice on its way needs, shared with the timer while it is sent.
    std::shared_ptr<Link> link;

    HostRereadNotice (const HostRereadNotice&) = delete;
    HostRereadNotice& operator= (const HostRereadNotice&) = delete;
};
} // namespace Zanth
