// The notice that asks a VST3 host to re-read the parameter values after a
// program change: when it goes out, and that it goes out once; and the report
// of a switch's rounded value.

#include "common/processor/HostRereadNotice.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A host's component handler that counts the restart notices it gets.
struct CountingHandler : Steinberg::Vst::IComponentHandler
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        // IComponentHandler's identifier, as the SDK declares it.
        static const Steinberg::TUID handlerIid = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
        if (std::memcmp (iid, handlerIid, sizeof (Steinberg::TUID)) == 0)
        {
            addRef();
            *obj = static_cast<Steinberg::Vst::IComponentHandler*> (this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        EXPECT_EQ (flags, Steinberg::Vst::kParamValuesChanged);
        ++restarts;
        return Steinberg::kResultOk;
    }

    std::atomic<int> references { 1 };
    std::atomic<int> restarts { 0 };
};

// The message thread's timer, `milliseconds` of it.
void runTimer (Zanth::HostRereadNotice&, int milliseconds)
{
    for (int t = 0; t < milliseconds; t += Zanth::HostRereadNotice::tickMs)
        Zanth::HostRereadNotice::tickAll();
}
} // namespace

TEST (HostRereadNotice, GoesOutOnceAfterTheNextProcessedBlock)
{
    CountingHandler host;
    {
        Zanth::HostRereadNotice notice;
        notice.setComponentHandler (&host);
        notice.setActive (true);
        EXPECT_EQ (host.references.load(), 2); // kept while in use

        runTimer (notice, 100);
        EXPECT_EQ (host.restarts, 0); // nothing asked

        // Asked twice before a block: the values go out with the block, then one notice.
        notice.request();
        notice.request();
        runTimer (notice, 100);
        EXPECT_EQ (host.restarts, 0);
        notice.blockProcessed();
        runTimer (notice, 100);
        EXPECT_EQ (host.restarts, 1);
        notice.blockProcessed();
        runTimer (notice, 100);
        EXPECT_EQ (host.restarts, 1);

        // Without processing (a stopped host) it goes out after half a second.
        notice.request();
        runTimer (notice, 800);
        EXPECT_EQ (host.restarts, 2);
    }
    EXPECT_EQ (host.references.load(), 1); // released with the notice
}

TEST (HostRereadNotice, WithoutAHandlerNothingGoesOut)
{
    CountingHandler host;
    Zanth::HostRereadNotice notice;
    notice.setComponentHandler (&host);
    notice.setComponentHandler (nullptr);
    EXPECT_EQ (host.references.load(), 1);
    notice.request();
    notice.blockProcessed();
    runTimer (notice, 100);
    EXPECT_EQ (host.restarts, 0);
    EXPECT_EQ (notice.getNumSent(), 0);
}

// The wrapper never takes the handler back, and the host's teardown passes
// through a release: a released plug-in sends nothing; what it was asked
// meanwhile goes out once it is active again.
TEST (HostRereadNotice, WaitsWhileReleased)
{
    CountingHandler host;
    Zanth::HostRereadNotice notice;
    notice.setComponentHandler (&host);
    notice.request();
    notice.blockProcessed();
    runTimer (notice, 100);
    EXPECT_EQ (host.restarts, 0); // never prepared
    notice.setActive (true);
    runTimer (notice, 100);
    EXPECT_EQ (host.restarts, 1);

    notice.setActive (false);
    notice.request();
    runTimer (notice, 800);
    EXPECT_EQ (host.restarts, 1);
    notice.setActive (true);
    runTimer (notice, 800);
    EXPECT_EQ (host.restarts, 2);
}

// A switch the host set between its steps: each marked parameter is reported
// once through the owner's reporter on a tick while active, without a re-read
// notice; marks made while released wait for the next activation.
TEST (HostRereadNotice, ReportsMarkedParametersOnceWhileActive)
{
    CountingHandler host;
    Zanth::HostRereadNotice notice;
    notice.setComponentHandler (&host);
    std::vector<int> reported;
    notice.setReporter ([] (void* owner, int index) { static_cast<std::vector<int>*> (owner)->push_back (index); }, &reported);

    notice.requestReport (3);
    notice.requestReport (5);
    notice.requestReport (3);
    notice.requestReport (40); // beyond the marks: ignored
    runTimer (notice, 100);
    EXPECT_TRUE (reported.empty()); // not prepared yet
    notice.setActive (true);
    runTimer (notice, 100);
    EXPECT_EQ (reported, (std::vector<int> { 3, 5 }));
    EXPECT_EQ (host.restarts, 0);

    notice.requestReport (0);
    notice.blockProcessed();
    runTimer (notice, 100);
    EXPECT_EQ (reported, (std::vector<int> { 3, 5, 0 }));
}

// On Linux without an editor the timer ticks on the framework's private
// message thread while the host releases and destroys the plug-in on its own:
// once the release or the destruction has returned, the host must hear
// nothing more (its own host acts on a late notice after the destruction),
// and no tick may touch a destroyed instance (the sanitizer builds see that).
TEST (HostRereadNotice, NothingReachesAHostAfterItLetGo)
{
    struct RetiringHandler : CountingHandler
    {
        Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
        {
            EXPECT_FALSE (retired.load()) << "a notice after the host let go";
            return CountingHandler::restartComponent (flags);
        }
        std::atomic<bool> retired { false };
    };

    std::atomic<bool> done { false };
    std::thread messageThread ([&done]
    {
        while (! done.load())
            Zanth::HostRereadNotice::tickAll();
    });

    for (int i = 0; i < 2000; ++i)
    {
        RetiringHandler host;
        auto notice = std::make_unique<Zanth::HostRereadNotice>();
        notice->setComponentHandler (&host);
        notice->setActive (true);
        notice->request();
        notice->blockProcessed();
        if (i % 100 == 0) // now and then let one go out first
            while (notice->getNumSent() == 0)
                std::this_thread::yield();
        if (i % 2 == 0)
        {
            notice->setActive (false); // the host's release, then its teardown
            host.retired = true;
            notice.reset();
        }
        else
        {
            notice.reset(); // or straight to destruction
            host.retired = true;
        }
        EXPECT_EQ (host.references.load(), 1);
    }
    done = true;
    messageThread.join();
}
