#include "HostRereadNotice.h"

#include <juce_events/juce_events.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Zanth
{
namespace
{
    // IComponentHandler's interface identifier, spelt out: the SDK's definition
    // of the symbol lives in the VST3 wrapper, which the other formats, the
    // tools and the tests do not link.
    const Steinberg::TUID componentHandlerIid = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    constexpr int maxTicksWithoutProcessing = 500 / HostRereadNotice::tickMs;

    // The instances with a handler, and the one timer that ticks them. It runs
    // only while the list is not empty. The lock is recursive: a host may
    // react to a notice on the same thread in any way, even by letting go.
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

        std::recursive_mutex lock;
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

HostRereadNotice::~HostRereadNotice()
{
    setComponentHandler (nullptr);
}

void HostRereadNotice::setComponentHandler (Steinberg::FUnknown* handler)
{
    auto& shared = ticker();
    const std::lock_guard<std::recursive_mutex> held (shared.lock);
    if (handler != nullptr)
        handler->addRef();
    if (componentHandler != nullptr)
        componentHandler->release();
    componentHandler = handler;
    if (componentHandler != nullptr)
        shared.add (this);
    else
        shared.remove (this);
}

void HostRereadNotice::setActive (bool isActive)
{
    const std::lock_guard<std::recursive_mutex> held (ticker().lock);
    active = isActive;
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

void HostRereadNotice::setReporter (Reporter newReporter, void* owner) noexcept
{
    reporter = newReporter;
    reporterOwner = owner;
}

void HostRereadNotice::requestReport (int parameterIndex) noexcept
{
    if (parameterIndex >= 0 && parameterIndex < 32)
        reports.fetch_or (std::uint32_t { 1 } << parameterIndex, std::memory_order_acq_rel);
}

void HostRereadNotice::tickAll()
{
    auto& shared = ticker();
    const std::lock_guard<std::recursive_mutex> held (shared.lock);
    // By index: a host reacting on this thread may change the list.
    for (size_t i = 0; i < shared.notices.size(); ++i)
    {
        HostRereadNotice& notice = *shared.notices[i];
        if (! notice.active)
            continue;
        if (notice.reporter != nullptr)
            if (const std::uint32_t marked = notice.reports.exchange (0, std::memory_order_acq_rel))
                for (int index = 0; index < 32; ++index)
                    if ((marked & (std::uint32_t { 1 } << index)) != 0)
                        notice.reporter (notice.reporterOwner, index);
        // The host may have let go while hearing a report.
        if (i >= shared.notices.size() || shared.notices[i] != &notice || ! notice.active || ! notice.tick())
            continue;
        ++notice.numSent;
        Steinberg::FUnknown* host = notice.componentHandler;
        host->addRef(); // the instance may be gone when the host returns
        notify (host);
        host->release();
    }
}

bool HostRereadNotice::tick()
{
    const int now = state.load (std::memory_order_acquire);
    if (now == idle)
    {
        ticksWaiting = 0;
        return false;
    }
    if (now == requested && ++ticksWaiting < maxTicksWithoutProcessing)
        return false;
    int expected = now;
    if (! state.compare_exchange_strong (expected, idle, std::memory_order_acq_rel))
        return false;
    ticksWaiting = 0;
    return true;
}
} // namespace Zanth
