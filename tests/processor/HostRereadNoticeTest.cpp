// The notice that asks a VST3 host to re-read the parameter values after a
// program change: when it goes out, and that it goes out once; and the report
// of a switch's rounded value.

#include "ProcessorTestSupport.h"
#include "common/processor/HostRereadNotice.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// A host whose main thread serves restartComponent while that thread is
// the one preparing or releasing the plug-in: the notice must not hold
// anything the preparation waits for.
TEST (HostRereadNotice, AHostThatServesTheNoticeWhilePreparingDoesNotHang)
{
    struct WaitingHandler : CountingHandler
    {
        Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
        {
            preparing = true;
            // The host's main thread is busy releasing and preparing the
            // plug-in; it serves this notice once that has returned.
            const auto start = std::chrono::steady_clock::now();
            while (! prepared.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds (3))
                std::this_thread::yield();
            EXPECT_TRUE (prepared.load()) << "the preparation waited for the notice";
            return CountingHandler::restartComponent (flags);
        }
        std::atomic<bool> preparing { false }, prepared { false };
    };

    WaitingHandler host;
    Zanth::HostRereadNotice notice;
    notice.setComponentHandler (&host);
    notice.setActive (true);
    notice.request();
    notice.blockProcessed();
    std::thread messageThread ([&host]
    {
        for (int t = 0; t < 1000 && host.restarts.load() == 0; t += Zanth::HostRereadNotice::tickMs)
            Zanth::HostRereadNotice::tickAll();
    });
    for (int wait = 0; wait < 1000 && ! host.preparing.load(); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (host.preparing.load()) << "no notice went out";
    notice.setActive (false); // the host's release and prepare, on its main thread
    notice.setActive (true);
    host.prepared = true;
    messageThread.join();
    EXPECT_EQ (host.restarts, 1);
}

// Automation that sets a switch between its steps, block after block for a
// second: the step goes back to the host from the audio thread (which the
// wrapper hands over in the block's output parameter changes, no edit), never
// from the message thread (where the wrapper would make it an edit a host in
// touch or latch mode records), and the host is asked once to re-read.
TEST (Vst3HostSync, ASwitchSetBetweenItsStepsIsReportedAsNoEdit)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    Zanth::VandrelRX12Processor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_NE (processor.vst3, nullptr);
    CountingHandler host;
    processor.setIComponentHandler (&host);
    processor.prepareToPlay (48000.0, 480);
    auto& power = rx12test::parameter (processor, "Power");
    auto& tone = rx12test::parameter (processor, "Tone");

    struct Wrapper : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++edits;
            else
                reported.push_back (value);
        }
        void parameterGestureChanged (int, bool) override { ++edits; }
        int edits = 0;
        std::vector<float> reported;
    } wrapper;
    power.addListener (&wrapper);

    std::thread audio ([&]
    {
        for (int block = 0; block < 100; ++block)
        {
            power.setValueNotifyingHost (0.64f); // the host's automation, inside its process call
            tone.setValueNotifyingHost (0.01f * (float) block);
            rx12test::processOneBlock (processor, 2, 480);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });
    // This thread is the message thread, with the notice's timer.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds (1300))
    {
        Zanth::HostRereadNotice::tickAll();
        std::this_thread::sleep_for (std::chrono::milliseconds (Zanth::HostRereadNotice::tickMs));
    }
    audio.join();
    Zanth::HostRereadNotice::tickAll();
    power.removeListener (&wrapper);

    EXPECT_EQ (wrapper.edits, 0);
    ASSERT_FALSE (wrapper.reported.empty());
    for (float value : wrapper.reported)
        if (value != 0.64f) // the automation's own notifications
            EXPECT_EQ (value, 1.0f);
    EXPECT_EQ (host.restarts, 1);
    processor.releaseResources();
    processor.setIComponentHandler (nullptr);
}

// On Linux without an editor the timer ticks on the framework's private
// message thread while the host releases and destroys the plug-in on its own:
// once the destruction has returned, the host must hear nothing more (its
// own host acts on a late notice after the destruction),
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
            notice->setActive (false); // the host's release, then its teardown
        notice.reset();
        host.retired = true;
        EXPECT_EQ (host.references.load(), 1);
    }
    done = true;
    messageThread.join();
}
