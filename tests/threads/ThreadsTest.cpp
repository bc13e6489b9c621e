// Audio on its own thread while the message thread does everything a user and
// a host do at the same time. Built and run under ThreadSanitizer by CI.

#include "common/gui/BaseEditor.h"
#include "model/VandrelRX12Processor.h"

#if RX12_WITH_LV2
    #include "common/lv2/Lv2Ports.h"
    #include "common/lv2/Lv2Ui.h"

    #include "../common/Lv2UridMap.h"
    #include "../common/IgnoreXErrors.h"

    #include <lv2/instance-access/instance-access.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

// Runs processor code on two threads at once and looks for races and bad values. The first test
// feeds blocks from an audio thread while this thread opens editors, changes programs and
// parameters and reloads state. The second frees LV2 instances on a host thread while this thread
// pumps a panel's idle call, with atomic flags ordering the first free against a held message
// callback. Both join their thread before the objects it uses go away.
TEST (Threads, AudioRunsWhileTheMessageThreadWorks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Zanth::VandrelRX12Processor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; ! stop; ++i)
        {
            // The phase runs on from block to block: block 1 starts at sample 256, where block 0
            // ended, so the sine has no jump at block edges.
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (ch, n, 0.9f * std::sin (0.03f * (float) (n + 256 * i)));
            // Blocks 6, 13, 20 and so on take the bypass path, so the switch in both directions
            // also happens while the other thread is changing things.
            if (i % 7 == 6)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    double meterSum = 0.0;
    for (int round = 0; round < 30; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // Called by hand because this test runs no message loop that would fire the timer.
        dynamic_cast<Zanth::BaseEditor&> (*editor).timerCallback();
        // The three moduli make the settings differ between rounds: round 7 selects program 2,
        // Gain 0.7 and Output 1.
        processor.setCurrentProgram (round % 5);
        processor.parameters.getParameter ("Gain")->setValueNotifyingHost ((float) (round % 10) / 10.0f);
        processor.parameters.getParameter ("Output")->setValueNotifyingHost ((float) (round % 2));

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        // A single NaN or infinite reading keeps the sum non-finite, so one check after the loop
        // covers all 30 rounds.
        meterSum += processor.dsp->getMeterValue (0);
        editor.reset();
    }
    // The audio lambda holds references to stop, blocks and processor, so it must have ended
    // before they are destroyed.
    stop = true;
    audio.join();

    // Without this the test could pass with no block processed at all.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (std::isfinite (meterSum));
}

#if RX12_WITH_LV2
// An LV2 host frees one instance on a thread of its own while another
// instance's panel handles the framework's messages on the UI thread (this
// one). The framework's callbacks there (every instance's timers among them)
// never meet an instance being destroyed: a message handled meanwhile holds
// its callback open for a while, and no instance may be freed until it ends.
// Under the sanitizers the loop that follows shows any use after the free.
TEST (Threads, AnLv2InstanceIsFreedWhileAnotherInstancesPanelHandlesMessages)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ignoreXErrors();
    Zanth::Lv2::Urids urids;
    LV2_URID_Map map { &urids, Zanth::Lv2::Urids::map };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* features[] = { &mapFeature, nullptr };
    const LV2_Descriptor* stereo = lv2_descriptor (0);
    const LV2_Descriptor* mono = lv2_descriptor (1);
    const Zanth::Lv2::PortLayout layout { 2, (int) Zanth::Lv2::model().controls.size() };
    std::vector<float> audio (256, 0.0f);
    std::vector<float> controls ((size_t) layout.numPorts(), 1.0f);
    auto start = [&] (const LV2_Descriptor* d, int channels)
    {
        LV2_Handle h = d->instantiate (d, 48000.0, "", features);
        const Zanth::Lv2::PortLayout l { channels, layout.numControls };
        // Stops short of the notify port, which stays unconnected. The first 2 * channels ports,
        // inputs and outputs alike, share one 256-sample buffer; the others use the slot of their
        // own port number in controls.
        for (int port = 0; port < l.notify(); ++port)
            d->connect_port (h, (uint32_t) port, port < 2 * channels ? audio.data() : &controls[(size_t) port]);
        d->activate (h);
        return h;
    };

    LV2_Handle b = start (stereo, 2);
    juce::Component window;
    window.setSize (960, 600);
    window.addToDesktop (0);
    window.setVisible (true);
    const LV2UI_Descriptor* ui = lv2ui_descriptor (0);
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, b };
    const LV2_Feature parentFeature { LV2_UI__parent, window.getWindowHandle() };
    const LV2_Feature* uiFeatures[] = { &mapFeature, &instanceFeature, &parentFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle panel = ui->instantiate (ui, stereo->URI, "", [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                          nullptr, &widget, uiFeatures);
    // Checked before the host thread exists: a failed ASSERT returns from the test, and destroying
    // a joinable std::thread would end the process.
    ASSERT_NE (panel, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));

    std::atomic<bool> inCallback { false }, freed { false }, done { false };
    // A plain bool is enough, as the callback that writes it and the check that reads it both run
    // on this thread.
    bool freedDuringCallback = false;
    std::thread host ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            LV2_Handle a = start (mono, 1);
            mono->run (a, 256);
            if (i == 0)
            {
                // The first pass waits until the callback is open, so that cleanup is called in
                // the middle of it. The five-second limit keeps a lost message from hanging the
                // test.
                const auto since = std::chrono::steady_clock::now();
                while (! inCallback.load() && std::chrono::steady_clock::now() - since < std::chrono::seconds (5))
                    std::this_thread::yield();
            }
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (i % 5 * 10));
            mono->deactivate (a);
            mono->cleanup (a);
            if (i == 0)
                freed = true;
        }
        done = true;
    });

    juce::MessageManager::callAsync ([&]
    {
        inCallback = true;
        const auto since = std::chrono::steady_clock::now();
        // If cleanup waits as it must, freed stays false and this loop runs its full 300 ms. If
        // cleanup returned early, the flag would be seen here.
        while (! freed.load() && std::chrono::steady_clock::now() - since < std::chrono::milliseconds (300))
            std::this_thread::yield();
        freedDuringCallback = freed.load();
    });
    while (! done.load())
    {
        // Delivers the queued callback above, so the loop has to run while the host thread is
        // waiting for it.
        idle->idle (panel);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    host.join();
    EXPECT_TRUE (inCallback.load()) << "the panel never handled the message";
    EXPECT_FALSE (freedDuringCallback) << "an instance was freed while a message callback ran";

    // The panel was given b through instance access, so it goes first.
    ui->cleanup (panel);
    stereo->deactivate (b);
    stereo->cleanup (b);
}
#endif
