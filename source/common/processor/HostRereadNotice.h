#pragma once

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
// thread included. The notice itself goes out from a timer on the framework's
// message thread, once a block has been processed after the request (the
// wrapper then has passed the new values to the host with that block's output
// parameter changes, which update the controller), or after half a second
// without processing. Without a host's component handler nothing is sent.
//
// On Linux without an editor that message thread is the framework's private
// one, not the host's, so the host may take the handler away or destroy the
// plug-in while a tick runs. One timer serves every instance in the module and
// ticks them under one lock, which setComponentHandler() and the destructor
// take too: once either has returned, no tick touches the instance and the old
// handler hears nothing more (the timer object itself lives as long as the
// module, so it is never destroyed under a running tick).
class HostRereadNotice
{
public:
    HostRereadNotice() = default;
    ~HostRereadNotice();

    // The host's IComponentHandler (as the VST3 wrapper hands it over), or
    // null. Any thread; returns after any tick in progress has finished.
    void setComponentHandler (Steinberg::FUnknown* handler);

    void request() noexcept;
    void blockProcessed() noexcept;

    // Notices sent so far.
    int getNumSent() const noexcept { return numSent.load(); }

    // What the shared timer does every `tickMs` on the message thread, for
    // every instance with a handler (public for tests).
    static constexpr int tickMs = 20;
    static void tickAll();

private:
    void tick();
    void send();

    enum State { idle, requested, ready };
    std::atomic<int> state { idle };
    int ticksWaiting = 0;
    Steinberg::FUnknown* componentHandler = nullptr;
    std::atomic<int> numSent { 0 };

    HostRereadNotice (const HostRereadNotice&) = delete;
    HostRereadNotice& operator= (const HostRereadNotice&) = delete;
};
} // namespace Zanth
