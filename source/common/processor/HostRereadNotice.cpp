#include "HostRereadNotice.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

namespace Zanth
{
namespace
{
    // IComponentHandler's interface identifier, spelt out: the SDK's definition
    // of the symbol lives in the VST3 wrapper, which the other formats, the
    // tools and the tests do not link.
    const Steinberg::TUID componentHandlerIid = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    constexpr int maxTicksWithoutProcessing = 500 / HostRereadNotice::tickMs;
} // namespace

HostRereadNotice::~HostRereadNotice()
{
    stopTimer();
    setComponentHandler (nullptr);
}

void HostRereadNotice::setComponentHandler (Steinberg::FUnknown* handler)
{
    if (handler != nullptr)
        handler->addRef();
    if (componentHandler != nullptr)
        componentHandler->release();
    componentHandler = handler;
    if (componentHandler != nullptr)
        startTimer (tickMs);
    else
        stopTimer();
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

void HostRereadNotice::tick()
{
    const int now = state.load (std::memory_order_acquire);
    if (now == idle)
    {
        ticksWaiting = 0;
        return;
    }
    if (now == requested && ++ticksWaiting < maxTicksWithoutProcessing)
        return;
    int expected = now;
    if (state.compare_exchange_strong (expected, idle, std::memory_order_acq_rel))
    {
        ticksWaiting = 0;
        send();
    }
}

void HostRereadNotice::send()
{
    if (componentHandler == nullptr)
        return;
    Steinberg::Vst::IComponentHandler* handler = nullptr;
    if (componentHandler->queryInterface (componentHandlerIid, reinterpret_cast<void**> (&handler)) == Steinberg::kResultOk && handler != nullptr)
    {
        handler->restartComponent (Steinberg::Vst::kParamValuesChanged);
        handler->release();
        ++numSent;
    }
}
} // namespace Zanth
