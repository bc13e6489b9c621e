// The Standalone's own routing: which input feeds the amplifier, kept in its
// settings file; and its message when JACK was chosen but could not be opened.
#include "ProcessorTestSupport.h"

#include "common/gui/StandaloneAudioCheck.h"
#include "common/processor/StandaloneInput.h"
#include "../common/SetEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
using Zanth::InputChoice;

// A processor as the Standalone makes it, stereo, with `choice`.
std::unique_ptr<Zanth::VandrelRX12Processor> standalone (InputChoice choice)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto p = std::make_unique<Zanth::VandrelRX12Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    p->setStandaloneInput (choice);
    p->practice->gate.setEnabled (false); // whatever the settings file says
    p->prepareToPlay (48000.0, 512);
    return p;
}

// A guitar-like note on one side, a different signal on the other.
juce::AudioBuffer<float> twoInputs()
{
    juce::AudioBuffer<float> b (2, 4096);
    for (int n = 0; n < b.getNumSamples(); ++n)
    {
        b.setSample (0, n, (float) (0.4 * std::sin (0.03 * n) * std::exp (-n / 3000.0)));
        b.setSample (1, n, (float) (0.2 * std::sin (0.11 * n)));
    }
    return b;
}

// The mono plug-in's output for one channel of `input`.
juce::AudioBuffer<float> mono (const juce::AudioBuffer<float>& input, int channel)
{
    Zanth::VandrelRX12Processor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> b (1, input.getNumSamples());
    b.copyFrom (0, 0, input, channel, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < b.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (b.getArrayOfWritePointers(), 1, start, 512);
        p.processBlock (block, midi);
    }
    return b;
}

juce::AudioBuffer<float> run (juce::AudioProcessor& p, juce::AudioBuffer<float> b)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < b.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (b.getArrayOfWritePointers(), 2, start, 512);
        p.processBlock (block, midi);
    }
    return b;
}

bool sameSamples (const juce::AudioBuffer<float>& a, int chA, const juce::AudioBuffer<float>& b, int chB)
{
    return std::equal (a.getReadPointer (chA), a.getReadPointer (chA) + a.getNumSamples(), b.getReadPointer (chB));
}
} // namespace

TEST (StandaloneInput, AMonoChoiceIsTheMonoAmplifierOnBothOutputs)
{
    const auto input = twoInputs();
    for (const int from : { 0, 1 })
    {
        SCOPED_TRACE (from);
        auto p = standalone (from == 0 ? InputChoice::input1 : InputChoice::input2);
        const auto out = run (*p, input);
        const auto expected = mono (input, from);
        EXPECT_TRUE (sameSamples (out, 0, expected, 0));
        EXPECT_TRUE (sameSamples (out, 1, expected, 0));
    }

    // Stereo, and every plug-in format whatever the choice: the inputs as they come.
    auto stereo = standalone (InputChoice::stereo);
    Zanth::VandrelRX12Processor plugin;
    plugin.setStandaloneInput (InputChoice::input1);
    plugin.prepareToPlay (48000.0, 512);
    const auto a = run (*stereo, input), b = run (plugin, input);
    EXPECT_TRUE (sameSamples (a, 0, b, 0) && sameSamples (a, 1, b, 1));
    EXPECT_FALSE (sameSamples (a, 0, a, 1));
}

TEST (StandaloneInput, TheChoiceIsKeptInTheSettingsFile)
{
    // A private home: the Standalone's settings file lives under it. (On
    // Windows it is the user's application data folder, which no variable
    // moves; the tests there run in a Wine folder of their own.)
    const auto home = juce::File::createTempFile ("rx12-home");
    home.createDirectory();
    const juce::String oldHome = std::getenv ("HOME");
    setEnvironment ("HOME", home.getFullPathName().toRawUTF8());
#if JUCE_WINDOWS
    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Vandrel RX-12").getChildFile ("Vandrel RX-12.settings");
#else
    const auto file = home.getChildFile (".config").getChildFile ("Vandrel RX-12.settings");
#endif
    file.deleteFile();

    EXPECT_EQ (Zanth::StandaloneInput::load(), InputChoice::input1); // no file yet: input 1
    for (const auto choice : { InputChoice::stereo, InputChoice::input2, InputChoice::input1 })
    {
        Zanth::StandaloneInput::save (choice);
        EXPECT_EQ (Zanth::StandaloneInput::load(), choice);
    }
    // A Standalone processor starts with the saved choice.
    Zanth::StandaloneInput::save (InputChoice::input2);
    EXPECT_EQ (standalone (InputChoice::input2)->getStandaloneInput(), InputChoice::input2);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    Zanth::VandrelRX12Processor started;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (started.getStandaloneInput(), InputChoice::input2);
    EXPECT_TRUE (file.loadFileAsString().contains ("name=\"amplifierInput\" val=\"1\"")) << file.getFullPathName();

    setEnvironment ("HOME", oldHome.toRawUTF8());
    file.deleteFile();
    home.deleteRecursively();
}

TEST (StandaloneInput, JackChosenButNotOpenedIsReported)
{
    // What the message blames: a missing server, or a running server whose
    // device would not open.
    struct Case { const char* chosen; const char* opened; bool serverRunning; const char* says; };
    const Case cases[] = {
        { "JACK", "ALSA", false, "no JACK server is running" },
        { "JACK", "", false, "no JACK server is running" },
        { "JACK", "ALSA", true, "its server is running, but the JACK device could not be opened" },
        { "JACK", "", true, "its server is running, but the JACK device could not be opened" },
        { "JACK", "JACK", true, nullptr },
        { "ALSA", "ALSA", false, nullptr },
        { "", "ALSA", true, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto message = Zanth::audioFallbackMessage (c.chosen, c.opened, c.serverRunning);
        EXPECT_EQ (message.isNotEmpty(), c.says != nullptr) << c.chosen << " " << c.opened;
        if (c.says != nullptr)
        {
            EXPECT_TRUE (message.contains (c.says)) << message;
        }
        if (c.serverRunning && c.says != nullptr)
        {
            EXPECT_FALSE (message.contains ("no JACK server")) << message;
        }
    }
    EXPECT_TRUE (Zanth::audioFallbackMessage ("JACK", "ALSA", false).contains ("Playing through ALSA instead"));
}
