// The Standalone's practice tools inside the processor: the noise gate before
// the amplifier on a real guitar with hum and hiss, the recorder's two files
// against what went in and came out, and the settings kept across a restart.
#include "ProcessorTestSupport.h"

#include "common/processor/StandalonePractice.h"
#include "../common/PrivateHome.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace
{
// With the gate off, or on at `gateDb` from the start (as saved settings give it).
std::unique_ptr<Zanth::VandrelRX12Processor> standalone (double rate, int block, double gateDb = 0.0)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto p = std::make_unique<Zanth::VandrelRX12Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    p->setStandaloneInput (Zanth::InputChoice::input1);
    p->practice->gate.setEnabled (gateDb < 0.0);
    if (gateDb < 0.0)
        p->practice->gate.setThresholdDb (gateDb);
    p->prepareToPlay (rate, block);
    return p;
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// A real guitar recording (Debian's sonic-pi-samples, decoded with flac), its
// first channel; empty with the reason in `error` when it cannot be had.
juce::AudioBuffer<float> guitar (double& rate, juce::String& error)
{
#if JUCE_WINDOWS
    const juce::File decoded (juce::SystemStats::getEnvironmentVariable ("RX12_GUITAR_WAV", {}));
    if (! decoded.existsAsFile())
    {
        error = "needs RX12_GUITAR_WAV, a WAV file of a guitar";
        return {};
    }
#else
    static const juce::File source ("/usr/share/sonic-pi/samples/guit_e_fifths.flac");
    const auto decoded = juce::File::createTempFile (".wav");
    juce::ChildProcess flac;
    if (! source.existsAsFile() || ! flac.start (juce::StringArray { "flac", "--silent", "--force", "--decode", "-o", decoded.getFullPathName(), source.getFullPathName() })
        || ! flac.waitForProcessToFinish (60000) || flac.getExitCode() != 0)
    {
        error = "needs " + source.getFullPathName() + " and the flac program (Debian packages sonic-pi-samples, flac)";
        return {};
    }
#endif
    auto b = readWav (decoded, rate);
#if ! JUCE_WINDOWS
    decoded.deleteFile();
#endif
    if (b.getNumSamples() == 0)
        error = "could not read " + decoded.getFullPathName();
    b.setSize (1, b.getNumSamples(), true);
    return b;
}

juce::AudioBuffer<float> run (juce::AudioProcessor& p, const juce::AudioBuffer<float>& mono, int block)
{
    juce::AudioBuffer<float> b (2, mono.getNumSamples());
    b.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    b.clear (1, 0, b.getNumSamples()); // the guitar on input 1 only, as plugged in
    juce::MidiBuffer midi;
    for (int start = 0; start < b.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> part (b.getArrayOfWritePointers(), 2, start, std::min (block, b.getNumSamples() - start));
        p.processBlock (part, midi);
    }
    return b;
}

double rms (const juce::AudioBuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int n = from; n < to; ++n)
        sum += (double) b.getSample (0, n) * b.getSample (0, n);
    return std::sqrt (sum / std::max (1, to - from));
}

double largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    double step = 0.0;
    for (int n = std::max (from, 1); n < to; ++n)
        step = std::max (step, (double) std::abs (b.getSample (0, n) - b.getSample (0, n - 1)));
    return step;
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

TEST (StandalonePractice, TheGateSilencesHumAndHissBetweenPhrasesAndKeepsTheNotes)
{
    double rate = 0.0;
    juce::String error;
    const auto phrase = guitar (rate, error);
    ASSERT_GT (phrase.getNumSamples(), 0) << error;

    // Two phrases with silence around them, and hum (50 Hz and its harmonics)
    // and hiss all through, as from a single-coil pickup near a lamp.
    const int lead = (int) (0.6 * rate), gap = (int) (1.0 * rate), length = phrase.getNumSamples();
    const int starts[2] = { lead, lead + length + gap };
    juce::AudioBuffer<float> input (1, starts[1] + length + lead);
    input.clear();
    for (const int s : starts)
        input.addFrom (0, s, phrase, 0, 0, length);
    std::mt19937 random (7);
    std::normal_distribution<double> hiss (0.0, std::pow (10.0, -74.0 / 20.0));
    for (int n = 0; n < input.getNumSamples(); ++n)
    {
        const double t = n / rate, pi = 3.141592653589793;
        const double hum = 0.0004 * std::sin (2 * pi * 50 * t) + 0.0002 * std::sin (2 * pi * 150 * t) + 0.0001 * std::sin (2 * pi * 250 * t);
        input.setSample (0, n, input.getSample (0, n) + (float) (hum + hiss (random)));
    }

    auto off = standalone (rate, 256);
    auto on = standalone (rate, 256, -50.0);
    const auto ungated = run (*off, input, 256);
    const auto gated = run (*on, input, 256);

    const double biggestStep = largestStep (ungated, 0, ungated.getNumSamples());
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        const int s = starts[i], e = s + length;
        // The notes: from 10 ms after the phrase's first onset to its end, and its first 200 ms alone.
        const int firstNote = s + (int) (0.01 * rate);
        EXPECT_NEAR (dB (rms (gated, firstNote, e) / rms (ungated, firstNote, e)), 0.0, 0.5);
        EXPECT_NEAR (dB (rms (gated, firstNote, firstNote + (int) (0.2 * rate)) / rms (ungated, firstNote, firstNote + (int) (0.2 * rate))), 0.0, 0.5);
        // Between phrases, once the last note has had its hold and release: 40 dB down at least.
        const int quietFrom = e + (int) (0.4 * rate), quietTo = (i == 0 ? starts[1] : input.getNumSamples()) - (int) (0.05 * rate);
        EXPECT_LT (dB (rms (gated, quietFrom, quietTo) / rms (ungated, quietFrom, quietTo)), -40.0);
        // No click where the gate opens or closes: no step larger than the music's own.
        EXPECT_LE (largestStep (gated, s - (int) (0.05 * rate), s + (int) (0.05 * rate)), biggestStep);
        EXPECT_LE (largestStep (gated, e - (int) (0.05 * rate), quietFrom), biggestStep);
    }
    // Before the first note, the hum alone never opened it.
    EXPECT_LT (dB (rms (gated, (int) (0.2 * rate), lead - (int) (0.05 * rate)) / rms (ungated, (int) (0.2 * rate), lead - (int) (0.05 * rate))), -40.0);
}

TEST (StandalonePractice, TheRecordingHoldsTheDryInputAndTheAmplifierLinedUp)
{
    const auto folder = juce::File::createTempFile ("rx12-recordings");
    double rate = 48000.0;
    auto p = standalone (rate, 480);
    ASSERT_GT (p->getLatencySamples(), 0);

    // A guitar-like note on input 1; input 2 carries something else, which a
    // mono input choice leaves out.
    juce::AudioBuffer<float> input (2, 48000);
    for (int n = 0; n < input.getNumSamples(); ++n)
    {
        input.setSample (0, n, (float) (0.3 * std::sin (0.02 * n) * std::exp (-n / 20000.0)));
        input.setSample (1, n, (float) (0.1 * std::sin (0.15 * n)));
    }
    std::string error;
    ASSERT_TRUE (p->practice->recorder.start (folder.getFullPathName().toStdString(), 1, 2, p->getLatencySamples(), error)) << error;
    auto out = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += 480)
    {
        juce::AudioBuffer<float> part (out.getArrayOfWritePointers(), 2, start, 480);
        p->processBlock (part, midi);
    }
    p->practice->recorder.stop();
    EXPECT_EQ (p->practice->recorder.takeProblem(), "");

    double dryRate = 0.0, ampRate = 0.0;
    const auto dry = readWav (juce::File (p->practice->recorder.dryFile().string()), dryRate);
    const auto amp = readWav (juce::File (p->practice->recorder.ampFile().string()), ampRate);
    const int latency = p->getLatencySamples();
    ASSERT_EQ (dry.getNumChannels(), 1);
    ASSERT_EQ (amp.getNumChannels(), 2);
    EXPECT_EQ (dryRate, 48000.0);
    EXPECT_EQ (ampRate, 48000.0);
    ASSERT_EQ (dry.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (amp.getNumSamples(), input.getNumSamples() - latency);
    for (int n = 0; n < dry.getNumSamples(); ++n)
        ASSERT_EQ (dry.getSample (0, n), input.getSample (0, n)) << n;
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < amp.getNumSamples(); ++n)
            ASSERT_EQ (amp.getSample (ch, n), out.getSample (ch, n + latency)) << ch << " " << n;
    folder.deleteRecursively();
}

TEST (StandalonePractice, TheSettingsAreKeptAcrossARestart)
{
    const PrivateHome privateHome;
    const auto& home = privateHome.home;

    {
        auto first = standalone (48000.0, 512);
        EXPECT_FALSE (first->practice->gate.isEnabled()); // nothing saved: off, -60 dB, 440 Hz
        EXPECT_EQ (first->practice->gate.getThresholdDb(), -60.0);
        EXPECT_EQ (first->practice->tuner.getReference(), 440.0);
        EXPECT_EQ (Zanth::StandalonePractice::recordingFolder().getFullPathName(),
                   juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Vandrel RX-12").getFullPathName());
        first->practice->gate.setThresholdDb (-45.0);
        first->practice->gate.setEnabled (true);
        Zanth::StandalonePractice::saveGate (first->practice->gate);
        Zanth::StandalonePractice::saveTunerReference (432.0);
        Zanth::StandalonePractice::setRecordingFolder (home.getChildFile ("takes"));
    }
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    Zanth::VandrelRX12Processor second;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_TRUE (second.practice->gate.isEnabled());
    EXPECT_EQ (second.practice->gate.getThresholdDb(), -45.0);
    EXPECT_EQ (second.practice->tuner.getReference(), 432.0);
    EXPECT_EQ (Zanth::StandalonePractice::recordingFolder(), home.getChildFile ("takes"));

    // The plug-in formats have none of it.
    Zanth::VandrelRX12Processor plugin;
    EXPECT_EQ (plugin.practice, nullptr);
}
