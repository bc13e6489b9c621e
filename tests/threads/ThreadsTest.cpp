// Audio on its own thread while the message thread does everything a user and
// a host do at the same time. Built and run under ThreadSanitizer by CI.

#include "common/gui/BaseEditor.h"
#include "model/VandrelRX12Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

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
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (ch, n, 0.9f * std::sin (0.03f * (float) (n + 256 * i)));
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
        dynamic_cast<Zanth::BaseEditor&> (*editor).timerCallback();
        processor.setCurrentProgram (round % 5);
        processor.parameters.getParameter ("Gain")->setValueNotifyingHost ((float) (round % 10) / 10.0f);
        processor.parameters.getParameter ("Output")->setValueNotifyingHost ((float) (round % 2));

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        meterSum += processor.dsp->getMeterValue (0);
        editor.reset();
    }
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (std::isfinite (meterSum));
}
