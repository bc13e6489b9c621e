#include "HostRereadNotice.h"

#include <juce_events/juce_events.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Zanth
{
// The host's handler and whether the plug-in is active, and the notices on
// their way to the host: the timer holds a share of it while it sends, so it
// never touches the notice object itself outside its lock.
struct HostRereadNotice::Link
{
    std::mutex lock;
    std::condition_variable arrived;
    Steinberg::FUnknown* handler = nullptr;
    bool active = false;
    int onTheirWay = 0;
    std::thread::id sender;

    // Waits, bounded, until no notice is on its way, unless this thread is
    // the one sending it (a host that reacts to the notice by letting go).
    void waitForNotices (std::unique_lock<std::mutex>& held)
    {
        if (onTheirWay > 0 && sender != std::this_thread::get_id())
            arrived.wait_for (held, std::chrono::milliseconds (HostRereadNotice::longestWaitMs), [this] { return onTheirWay == 0; });
    }
};

namespace
{
    // IComponentHandler's interface identifier, spelt out: the SDK's definition
    // of the symbol lives in the VST3 wrapper, which the other formats, the
    // tools and the tests do not link.
    const Steinberg::TUID componentHandlerIid = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    constexpr int maxTicksWithoutProcessing = 500 / HostRereadNotice::tickMs;

    // The instances with a handler, and the one timer that ticks them. It runs
    // only while the list is not empty. The lock guards the list and the
    // instances' request states; no call into a host is made under it.
    class Ticker : private juce::Timer
    {
    public:
        void add (HostRereadNotice* notice)
        {
            if (std::find (notices.begin(), notices.end(), notice) != notices.end())
                return;
            notices.push_back (notice);
            if (notices.size() == 1)
                startTimer (HostRereadNotice::tickMs);
        }

        void remove (HostRereadNotice* notice)
        {
            notices.erase (std::remove (notices.begin(), notices.end(), notice), notices.end());
            if (notices.empty())
                stopTimer();
        }

        std::mutex lock;
        std::vector<HostRereadNotice*> notices;

    private:
        void timerCallback() override { HostRereadNotice::tickAll(); }
    };

    Ticker& ticker()
    {
        static Ticker instance;
        return instance;
    }

    void notify (Steinberg::FUnknown* host)
    {
        Steinberg::Vst::IComponentHandler* handler = nullptr;
        if (host->queryInterface (componentHandlerIid, reinterpret_cast<void**> (&handler)) == Steinberg::kResultOk && handler != nullptr)
        {
            handler->restartComponent (Steinberg::Vst::kParamValuesChanged);
            handler->release();
        }
    }
} // namespace

HostRereadNotice::HostRereadNotice() : link (std::make_shared<Link>())
{
}

HostRereadNotice::~HostRereadNotice()
{
    {
        auto& shared = ticker();
        const std::lock_guard<std::mutex> held (shared.lock);
        shared.remove (this);
    }
    Steinberg::FUnknown* handler = nullptr;
    {
        std::unique_lock<std::mutex> held (link->lock);
        link->active = false;
        link->waitForNotices (held);
        std::swap (handler, link->handler);
    }
    if (handler != nullptr)
        handler->release();
}

void HostRereadNotice::setComponentHandler (Steinberg::FUnknown* handler)
{
    if (handler != nullptr)
        handler->addRef();
    Steinberg::FUnknown* previous = handler;
    {
        auto& shared = ticker();
        const std::lock_guard<std::mutex> held (shared.lock);
        {
            const std::lock_guard<std::mutex> linkHeld (link->lock);
            std::swap (previous, link->handler);
        }
        if (handler != nullptr)
            shared.add (this);
        else
            shared.remove (this);
    }
    if (previous != nullptr)
        previous->release();
}

void HostRereadNotice::setActive (bool isActive)
{
    std::unique_lock<std::mutex> held (link->lock);
    link->active = isActive;
    if (! isActive)
        link->waitForNotices (held);
}

void HostRereadNotice::request() noexcept
{
    state.store (requested, std::memory_order_release);
}

void HostRereadNotice::blockProcessed() noexcept
{
    int expected = requested;
    state.compare_exchange_strong (expected, ready, std::memory_order_acq_rel);
}

void HostRereadNotice::tickAll()
{
    // The notices that are due, with a reference to each host's handler.
    std::vector<std::pair<std::shared_ptr<Link>, Steinberg::FUnknown*>> due;
    {
        auto& shared = ticker();
        const std::lock_guard<std::mutex> held (shared.lock);
        for (auto* notice : shared.notices)
        {
            const std::lock_guard<std::mutex> linkHeld (notice->link->lock);
            auto& link = *notice->link;
            if (! link.active || link.handler == nullptr || ! notice->tick())
                continue;
            link.handler->addRef(); // the instance may be gone when the host returns
            ++link.onTheirWay;
            link.sender = std::this_thread::get_id();
            ++notice->numSent;
            due.emplace_back (notice->link, link.handler);
        }
    }
    for (auto& [link, host] : due)
    {
        notify (host);
        host->release();
        const std::lock_guard<std::mutex> linkHeld (link->lock);
        if (--link->onTheirWay == 0)
            link->sender = {};
        link->arrived.notify_all();
    }
}

bool HostRereadNotice::tick()
{
    const int now = state.load (std::memory_order_acquire);
    if (now == idle)
    {
        ticksWaiting = 0;
        seenReady = false;
        return false;
    }
    if (now == requested && ++ticksWaiting < maxTicksWithoutProcessing)
        return false;
    // Processed: one tick more, so that a host that hands the block's output
    // changes to its controller on a timer of its own (the framework's host
    // does, at 60 Hz) has done so before it re-reads.
    if (now == ready && ! seenReady)
    {
        seenReady = true;
        return false;
    }
    seenReady = false;
    int expected = now;
    if (! state.compare_exchange_strong (expected, idle, std::memory_order_acq_rel))
        return false;
    ticksWaiting = 0;
    return true;
}
} // namespace Zanth
