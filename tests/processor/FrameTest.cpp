/*
 * Checks what a host meets around the sound itself: channel layouts, reported latency, bypass,
 * MIDI, sample precision and the oversampling choice. Processors are built fresh inside the tests,
 * so no state carries over from one to the next. Preparation comes before the blocks, except where
 * the unprepared state is the point. The 32-sample latency ties several tests together: it is
 * reported after preparing, it is the bypass delay, and it stays the same at the oversampling
 * factors tried.
 */
#include "ProcessorTestSupport.h"
#include "model/VandrelRX12Dsp.h"

#include <gtest/gtest.h>

using namespace rx12test;
using Set = juce::AudioChannelSet;

TEST (Frame, BusLayouts)
{
    // Matching sides are not enough: 5.1 to 5.1 and LCR to LCR are refused, and so is a disabled
    // bus on either side.
    const struct { Set in, out; bool accepted; } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };
    Zanth::VandrelRX12Processor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // The input bus list stays empty here, unlike the disabled input above, where a bus is present
    // but has no channels.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noInput));
}

TEST (Frame, LatencyReportedAfterPrepare)
{
    Zanth::VandrelRX12Processor p;
    EXPECT_EQ (p.getLatencySamples(), 0);
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 32);
    EXPECT_EQ (p.sampleRate.load(), 44100.0);
    EXPECT_EQ (p.blockSize.load(), 512);
    EXPECT_EQ (p.numInputChannels.load(), 2);
    EXPECT_EQ (p.numOutputChannels.load(), 2);
}

TEST (Frame, BypassBeforeAndAfterPrepare)
{
    juce::MidiBuffer midi;
    {
        // Never prepared: no latency to keep, the block passes unchanged.
        Zanth::VandrelRX12Processor p;
        juce::AudioBuffer<float> buffer (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 64; ++n)
                buffer.setSample (ch, n, 0.25f);
        p.processBlockBypassed (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 64), 0.25f);
        // The check above caps the peak at 0.25, so the RMS reaches 0.25 only if no sample of
        // channel 1 was lost.
        EXPECT_EQ (buffer.getRMSLevel (1, 0, 64), 0.25f);
    }
    {
        // Prepared: the dry signal delayed by the 32-sample latency, in both precisions.
        Zanth::VandrelRX12Processor p;
        p.prepareToPlay (44100.0, 128);
        juce::AudioBuffer<double> buffer (2, 128);
        // The ramp starts at 1 so that its first sample stands out from the silence, and the
        // offset of 1000 would show swapped channels. Output sample 32 must hold input sample 0:
        // 32 - 31 = 1, or 1001 on channel 1.
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 128; ++n)
                buffer.setSample (ch, n, n + 1.0 + ch * 1000.0);
        p.processBlockBypassed (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 128; ++n)
                ASSERT_EQ (buffer.getSample (ch, n), n < 32 ? 0.0 : n - 31.0 + ch * 1000.0);
        EXPECT_TRUE (p.skipProgramChange.load()); // bypassed blocks do not clear it
    }
}

TEST (Frame, MidiPassesUntouched)
{
    Zanth::VandrelRX12Processor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    p.processBlock (buffer, midi);
    // The event must survive although the processor declares that it does not accept MIDI.
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (Frame, ProcessesBothPrecisionsAlike)
{
    Zanth::VandrelRX12Processor pf, pd;
    pf.prepareToPlay (48000.0, 256);
    pd.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> bf (2, 256);
    juce::AudioBuffer<double> bd (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 256; ++n)
        {
            const float x = 0.3f * std::sin (0.05f * (float) n + (float) ch);
            bf.setSample (ch, n, x);
            bd.setSample (ch, n, x);
        }
    juce::MidiBuffer midi;
    pf.processBlock (bf, midi);
    pd.processBlock (bd, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 256; ++n)
            ASSERT_EQ (bf.getSample (ch, n), (float) bd.getSample (ch, n));
    // Starts at sample 64, past the 32 samples of latency, so that two silent outputs cannot pass
    // as equal.
    EXPECT_GT (bf.getMagnitude (0, 64, 192), 0.01f);
}

TEST (Frame, OversamplingChoiceReachesTheEngineAtTheNextBlock)
{
    // (choice, Ultra when offline, host rendering offline) -> factor at 48 kHz
    const struct { int choice; bool ultraOffline, offline; int factor; } cases[] = {
        { 0, false, false, 4 }, { 1, false, false, 16 }, { 2, false, false, 32 },
        { 0, true, false, 4 }, { 0, true, true, 32 }, { 1, false, true, 16 },
    };
    // Ultra needs both flags: choice 0 stays at 4 with the option alone and goes to 32 once the
    // host also renders offline.
    for (const auto& c : cases)
    {
        Zanth::VandrelRX12Processor p;
        p.prepareToPlay (48000.0, 64);
        const auto& dsp = dynamic_cast<const Zanth::VandrelRX12Dsp&> (*p.dsp);
        p.setOversampling (c.choice);
        p.setUltraWhenOffline (c.ultraOffline);
        p.setNonRealtime (c.offline);
        EXPECT_EQ (dsp.getOversampling(), 0); // not before a block
        // The switch fades through silence first: 30 ms of blocks finish it.
        for (int i = 0; i < 40; ++i)
            processOneBlock (p);
        // 40 blocks of 64 samples make 2560 samples, about 53 ms at 48 kHz, which leaves room
        // beyond the 30 ms fade.
        EXPECT_EQ (dsp.getOversamplingFactor(), c.factor) << c.choice << c.ultraOffline << c.offline;
        EXPECT_EQ (p.getLatencySamples(), 32);
    }
}
