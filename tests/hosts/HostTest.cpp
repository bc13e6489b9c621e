// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting and
// checks what a host sees, then renders a real guitar recording through each
// format and compares it with rx12-render's output for the same settings.
//
// JUCE's LV2 host scans ~/.lv2 and the system folders: the test runs with a
// private HOME into which it copies the bundle, so nothing installed by the
// user takes part.
//
// On Windows (built by the cross build, run under Wine) it hosts the VST3
// only, and finds the build's files relative to its own program; the guitar
// recording is a WAV file named by RX12_GUITAR_WAV.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <cstdlib>

namespace
{
const char* const lv2Uri = "https://quillfen.com/plugins/vandrel-rx12";

struct Environment
{
    juce::File home;
};

Environment& environment()
{
    static Environment e;
    return e;
}

// A file of the build: its absolute path, or on Windows its path relative to
// this program's folder.
juce::File buildFile (const char* path)
{
#if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile (path);
#else
    return juce::File (path);
#endif
}

// A real guitar recording (Debian's sonic-pi-samples), decoded with flac on
// first use; empty, with the reason in `error`, when that cannot be done.
juce::File guitar (juce::String& error)
{
#if JUCE_WINDOWS
    const juce::File given (juce::SystemStats::getEnvironmentVariable ("RX12_GUITAR_WAV", {}));
    if (! given.existsAsFile())
        error = "needs RX12_GUITAR_WAV, a WAV file of a guitar (tests/cross/windows-tests.sh decodes one)";
    return given.existsAsFile() ? given : juce::File();
#else
    static const juce::File source ("/usr/share/sonic-pi/samples/guit_e_fifths.flac");
    const auto decoded = environment().home.getChildFile ("guitar.wav");
    if (decoded.existsAsFile())
        return decoded;
    if (! source.existsAsFile())
    {
        error = "needs " + source.getFullPathName() + " (Debian package sonic-pi-samples)";
        return {};
    }
    juce::ChildProcess flac;
    if (! flac.start (juce::StringArray { "flac", "--silent", "--force", "--decode", "-o", decoded.getFullPathName(), source.getFullPathName() }))
    {
        error = "needs the flac program (Debian package flac)";
        return {};
    }
    if (! flac.waitForProcessToFinish (60000) || flac.getExitCode() != 0)
    {
        error = "flac could not decode " + source.getFullPathName();
        return {};
    }
    return decoded;
#endif
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName, double rate = 44100.0, int block = 512)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;
        const juce::String identifier = formatName == "VST3" ? buildFile (RX12_VST3_BUNDLE).getFullPathName() : juce::String (lv2Uri);
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, identifier);
        if (types.isEmpty())
            return nullptr;
        juce::String error;
        auto instance = formats.createPluginInstance (*types[0], rate, block, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }
    return nullptr;
}

juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    if (rate != nullptr)
        *rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    ADD_FAILURE() << "no parameter " << name;
    static juce::AudioParameterFloat missing ("missing", "missing", 0.0f, 1.0f, 0.0f);
    return &missing;
}

class Formats : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (Formats, WhatAHostSees)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr) << GetParam();

    // The build's binary is the one loaded, also where the package has put
    // another copy in the system folders (which JUCE's LV2 host always scans).
    const bool vst3 = juce::String (GetParam()) == "VST3";
    const auto expectedFolder = vst3 ? buildFile (RX12_VST3_BUNDLE).getFullPathName() : environment().home.getFullPathName();
#if ! JUCE_WINDOWS // (Linux's list of what a process has mapped)
    juce::StringArray mapped;
    mapped.addLines (juce::File ("/proc/self/maps").loadFileAsString());
    int copies = 0;
    for (const auto& line : mapped)
        if (line.contains (vst3 ? ".vst3/Contents/" : ".lv2/Vandrel RX-12.so"))
        {
            ++copies;
            EXPECT_TRUE (line.contains (expectedFolder)) << line;
        }
    EXPECT_GT (copies, 0) << GetParam();
#endif
    EXPECT_EQ (plugin->getName(), "Vandrel RX-12");

    // The six parameters and the host's Bypass. VST3 keeps the registration
    // order (and adds the programs); LV2 lists the control ports in their
    // order, with the enabled port as Bypass.
    juce::StringArray seen;
    for (auto* parameter : plugin->getParameters())
        seen.add (parameter->getName (100));
    const juce::String expected = juce::String (GetParam()) == "VST3" ? "Power, Output, Cabinet, Gain, Tone, Volume, Bypass, Program"
                                                                      : "Gain, Tone, Volume, Power, Output, Cabinet, Bypass";
    EXPECT_EQ (seen.joinIntoString (", "), expected);
    auto* gain = parameterNamed (*plugin, "Gain");
    auto* output = parameterNamed (*plugin, "Output");
    if (juce::String (GetParam()) == "VST3")
    {
        // LV2 has no text conversion for parameters: hosts format the number themselves.
        EXPECT_EQ (gain->getText (0.5f, 100), "5.00");
        EXPECT_EQ (gain->getText (0.16f, 100), "1.60");
        EXPECT_FLOAT_EQ (gain->getValueForText ("7.5"), 0.75f);
        EXPECT_EQ (output->getText (1.0f, 100), "High");
        EXPECT_EQ (plugin->getNumPrograms(), 5);
        EXPECT_EQ (plugin->getProgramName (3), "Brit High");
    }
    EXPECT_FLOAT_EQ (gain->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (parameterNamed (*plugin, "Power")->getDefaultValue(), 1.0f);

    plugin->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (silence, midi);
    // The wrappers announce a latency change asynchronously, as hosts expect.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (plugin->getLatencySamples(), 32);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    juce::AudioProcessor::BusesLayout stereo, mono, monoToStereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (stereo));
    plugin->releaseResources();
    EXPECT_FALSE (plugin->setBusesLayout (monoToStereo));
}

TEST_P (Formats, StateTravelsThroughTheWrapper)
{
    auto first = load (GetParam());
    auto second = load (GetParam());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Set after the host has prepared the plug-in, as a user would; the LV2
    // host passes them to the ports with the next processed block.
    first->prepareToPlay (44100.0, 64);
    parameterNamed (*first, "Gain")->setValueNotifyingHost (0.86f);
    parameterNamed (*first, "Output")->setValueNotifyingHost (1.0f);
    parameterNamed (*first, "Cabinet")->setValueNotifyingHost (0.0f);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    first->processBlock (block, midi);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), (int) state.getSize());
    second->prepareToPlay (44100.0, 64);
    second->processBlock (block, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_NEAR (parameterNamed (*second, "Gain")->getValue(), 0.86f, 1e-6);
    EXPECT_EQ (parameterNamed (*second, "Output")->getValue(), 1.0f);
    EXPECT_EQ (parameterNamed (*second, "Cabinet")->getValue(), 0.0f);
    EXPECT_NEAR (parameterNamed (*second, "Tone")->getValue(), 0.5f, 1e-6);
}

// Runs one block so that the wrapper passes queued changes both ways, then
// gives both message threads time to deliver what they posted.
static void settle (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 2; ++i)
    {
        block.clear();
        plugin.processBlock (block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    }
}

TEST_P (Formats, HostSeesTheValuesAProgramSets)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 64);
    settle (*plugin); // the first program change after loading is not applied

    // A program change must not reach the host as parameter edits. A VST3
    // plug-in's edit (performEdit) reaches JUCE's host on the plug-in's own
    // message thread; the values a host re-reads, or takes from a block's
    // output, arrive on the host's thread.
    struct EditCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++edits;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<int> edits { 0 };
    } editCounter;
    plugin->addListener (&editCounter);

    const struct { const char* program; float gain, tone, volume, output; } programs[] = {
        { "Crunch", 0.25f, 0.37f, 0.53f, 0.0f },
        { "Lead", 0.86f, 0.91f, 0.24f, 1.0f },
        { "Default", 0.5f, 0.5f, 0.5f, 0.0f },
    };
    for (const auto& p : programs)
    {
        // The LV2 host lists the bundle's presets in its own order.
        int index = -1;
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            if (plugin->getProgramName (i) == p.program)
                index = i;
        ASSERT_GE (index, 0) << p.program;
        plugin->setCurrentProgram (index);
        settle (*plugin);
        EXPECT_NEAR (parameterNamed (*plugin, "Gain")->getValue(), p.gain, 1e-6) << GetParam() << " program " << p.program;
        EXPECT_NEAR (parameterNamed (*plugin, "Tone")->getValue(), p.tone, 1e-6) << GetParam() << " program " << p.program;
        EXPECT_NEAR (parameterNamed (*plugin, "Volume")->getValue(), p.volume, 1e-6) << GetParam() << " program " << p.program;
        EXPECT_EQ (parameterNamed (*plugin, "Output")->getValue(), p.output) << GetParam() << " program " << p.program;
    }
    plugin->removeListener (&editCounter);
    EXPECT_EQ (editCounter.edits.load(), 0) << GetParam();
}

// A host that sets a switch between its steps comes to show the step the
// switch stands on, without processing (a strict validator reads it back
// after a state restore, which reports the step).
TEST_P (Formats, HostSeesTheStepASwitchRoundsTo)
{
    if (juce::String (GetParam()) == "LV2")
        GTEST_SKIP() << "an LV2 host owns its control ports: it shows what it sent";
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 64);
    settle (*plugin);
    const struct { const char* name; float sent, step; } cases[] = {
        { "Power", 0.64f, 1.0f },
        { "Cabinet", 0.3f, 0.0f },
        { "Output", 0.7f, 1.0f },
        { "Power", 0.2f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // The host's value reaches the plug-in with its next block, on the
        // host's audio thread; the step comes back with that block's output
        // changes, and the host re-reads its view on the plug-in's notice.
        auto* parameter = parameterNamed (*plugin, c.name);
        parameter->setValue (c.sent);
        std::thread ([&plugin]
        {
            juce::AudioBuffer<float> block (2, 64);
            block.clear();
            juce::MidiBuffer midi;
            plugin->processBlock (block, midi);
        }).join();
        for (int i = 0; i < 20 && parameter->getValue() != c.step; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (parameter->getValue(), c.step) << GetParam() << " " << c.name << " set to " << c.sent;
    }
}

TEST_P (Formats, RandomisedSaveScrambleRestore)
{
    // What a strict validator does: set every parameter (the program
    // included, where the format has one) in a random order, read back what
    // the host sees, save, scramble, restore and read again.
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 64);
    settle (*plugin);
    const bool vst3 = juce::String (GetParam()) == "VST3";

    auto readAll = [&]
    {
        juce::Array<float> values;
        for (auto* parameter : plugin->getParameters())
            values.add (parameter->getValue());
        return values;
    };
    auto describe = [&] (const juce::Array<float>& values)
    {
        juce::String text;
        for (int i = 0; i < values.size(); ++i)
            text << plugin->getParameters()[i]->getName (20) << "=" << values[i] << " ";
        return text;
    };

    for (int seed = 1; seed <= 12; ++seed)
    {
        juce::Random random (seed);
        // Switches and the program take one of their steps, as a host sets them.
        auto randomValueFor = [&random] (juce::AudioProcessorParameter& parameter)
        {
            const int steps = parameter.getNumSteps();
            const float r = random.nextFloat();
            return parameter.isDiscrete() && steps > 1 ? (float) juce::roundToInt (r * (float) (steps - 1)) / (float) (steps - 1) : r;
        };
        auto order = plugin->getParameters();
        for (int i = order.size(); --i > 0;)
            order.swap (i, random.nextInt (i + 1));
        const int programAt = vst3 ? -1 : random.nextInt (order.size() + 1);
        for (int i = 0; i <= order.size(); ++i)
        {
            if (i == programAt)
                plugin->setCurrentProgram (random.nextInt (plugin->getNumPrograms()));
            if (i < order.size() && order[i]->getName (20) != "Bypass")
                order[i]->setValueNotifyingHost (randomValueFor (*order[i]));
        }
        settle (*plugin);
        const auto before = readAll();

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (20) != "Bypass" && parameter->getName (20) != "Program")
                parameter->setValueNotifyingHost (randomValueFor (*parameter));
        settle (*plugin);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        settle (*plugin);
        const auto after = readAll();

        for (int i = 0; i < before.size(); ++i)
            EXPECT_NEAR (after[i], before[i], 1e-6) << GetParam() << " seed " << seed << "\n before: " << describe (before)
                                                    << "\n after:  " << describe (after);
    }
}

// The plug-in's own state chunk inside the VST3 host's state, which keeps it
// base-64 in <IComponent> (followed by the wrapper's data). `edit` may change
// the chunk's XML; the host state is returned with the edited chunk in place.
template <typename Edit>
juce::MemoryBlock editChunk (const juce::MemoryBlock& hostState, Edit&& edit)
{
    auto replaceEncoded = [&] (const juce::String& encoded) {
        juce::MemoryBlock chunk;
        chunk.fromBase64Encoding (encoded);
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        if (xml == nullptr)
            return juce::String();
        edit (*xml);
        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        const size_t end = 9 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4);
        if (end < chunk.getSize())
            edited.append (static_cast<const char*> (chunk.getData()) + end, chunk.getSize() - end);
        return edited.toBase64Encoding();
    };

    juce::MemoryBlock result;
    auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};
    const auto encoded = replaceEncoded (component->getAllSubText().trim());
    component->deleteAllTextElements();
    component->addTextElement (encoded);
    juce::AudioProcessor::copyXmlToBinary (*outer, result);
    return result;
}

TEST_P (Formats, OversamplingChoicesSurviveTheHostsStateRoundTrip)
{
    const bool vst3 = juce::String (GetParam()) == "VST3";
    auto first = load (GetParam());
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (44100.0, 64);
    settle (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    if (! vst3)
    {
        // The LV2 keeps the two settings as state properties of their own
        // beside the ports' values; the host saves them in its Turtle.
        const juce::String defaults[] = { "#oversampling> \"0\"^^xsd:int", "#ultraOffline> false" };
        const juce::String chosen[] = { "#oversampling> \"2\"^^xsd:int", "#ultraOffline> true" };
        auto text = state.toString();
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_TRUE (text.contains (defaults[i])) << text;
            text = text.replace (defaults[i], chosen[i]);
        }
        auto second = load (GetParam());
        ASSERT_NE (second, nullptr);
        second->prepareToPlay (44100.0, 64);
        settle (*second);
        second->setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1);
        settle (*second);
        juce::MemoryBlock saved;
        second->getStateInformation (saved);
        for (const auto& setting : chosen)
            EXPECT_TRUE (saved.toString().contains (setting)) << saved.toString();
        return;
    }
    juce::String root;
    editChunk (state, [&root] (juce::XmlElement& xml) { root = xml.getTagName() + " " + juce::String (xml.getNumAttributes()); });
    EXPECT_EQ (root, "OK 0") << "a default chunk carries no settings";

    // The settings as the menu would leave them, in the host's saved state.
    const auto edited = editChunk (state, [] (juce::XmlElement& xml) {
        xml.setAttribute ("oversampling", "ultra");
        xml.setAttribute ("ultraOffline", "on");
    });
    ASSERT_GT (edited.getSize(), 0u);

    auto second = load (GetParam());
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (44100.0, 64);
    settle (*second);
    second->setStateInformation (edited.getData(), (int) edited.getSize());
    settle (*second);
    juce::MemoryBlock saved;
    second->getStateInformation (saved);
    editChunk (saved, [&root] (juce::XmlElement& xml) {
        root = xml.getStringAttribute ("oversampling") + " " + xml.getStringAttribute ("ultraOffline");
    });
    EXPECT_EQ (root, "ultra on");
}

TEST_P (Formats, RendersLikeTheRenderer)
{
    const auto& env = environment();
    juce::String missing;
    const auto clip = guitar (missing);
    ASSERT_TRUE (clip.existsAsFile()) << missing;
    double rate = 0;
    const auto input = readWav (clip, &rate);
    ASSERT_GT (input.getNumSamples(), 0);

    for (bool useDouble : { false, true })
    {
        auto plugin = load (GetParam(), rate, 512);
        ASSERT_NE (plugin, nullptr);
        const bool hostDouble = useDouble && plugin->supportsDoublePrecisionProcessing();
        plugin->setProcessingPrecision (hostDouble ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
        plugin->prepareToPlay (rate, 512);
        // The "Crunch" program's values, set as a host sets parameters.
        parameterNamed (*plugin, "Gain")->setValueNotifyingHost (0.25f);
        parameterNamed (*plugin, "Tone")->setValueNotifyingHost (0.37f);
        parameterNamed (*plugin, "Volume")->setValueNotifyingHost (0.53f);

        const int channels = input.getNumChannels();
        juce::AudioBuffer<float> output (channels, input.getNumSamples());
        juce::AudioBuffer<float> block (channels, 512);
        juce::AudioBuffer<double> blockDouble (channels, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start < input.getNumSamples(); start += 512)
        {
            const int n = juce::jmin (512, input.getNumSamples() - start);
            block.clear();
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);
            if (hostDouble)
            {
                blockDouble.makeCopyOf (block, true);
                plugin->processBlock (blockDouble, midi);
                block.makeCopyOf (blockDouble, true);
            }
            else
                plugin->processBlock (block, midi);
            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);
        }

        const auto rendered = env.home.getChildFile (juce::String ("rendered-") + (useDouble ? "double" : "float") + ".wav");
        juce::StringArray command { buildFile (RX12_RENDER_PATH).getFullPathName(), "--preset", "Crunch", "--keep-latency", "--block", "512" };
        if (useDouble)
            command.add ("--double");
        command.add (clip.getFullPathName());
        command.add (rendered.getFullPathName());
        juce::ChildProcess renderer;
        ASSERT_TRUE (renderer.start (command));
        renderer.waitForProcessToFinish (120000);
        ASSERT_EQ (renderer.getExitCode(), 0u);
        const auto expected = readWav (rendered);
        ASSERT_EQ (expected.getNumSamples(), output.getNumSamples());

        // Identical where the samples pass through unconverted; within 1e-6
        // where the host or wrapper changes precision.
        const float tolerance = (useDouble && ! hostDouble) || juce::String (GetParam()) == "LV2" ? 1e-6f : 0.0f;
        float worst = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < output.getNumSamples(); ++n)
                worst = juce::jmax (worst, std::abs (output.getSample (ch, n) - expected.getSample (ch, n)));
        EXPECT_LE (worst, tolerance) << GetParam() << (useDouble ? " double" : " float") << (hostDouble ? " (host double)" : "");
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.05f);
    }
}

#if JUCE_WINDOWS
INSTANTIATE_TEST_SUITE_P (Hosted, Formats, ::testing::Values ("VST3"));
#else
INSTANTIATE_TEST_SUITE_P (Hosted, Formats, ::testing::Values ("VST3", "LV2"));
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // A private home with the LV2 bundle in it (the guitar clip is decoded
    // there when a test first needs it, so listing the tests needs no tools).
    auto& env = environment();
    env.home = juce::File::createTempFile ("rx12-host-home");
    env.home.createDirectory();
#if ! JUCE_WINDOWS
    env.home.getChildFile (".lv2").createDirectory();
    juce::File (RX12_LV2_BUNDLE).copyDirectoryTo (env.home.getChildFile (".lv2").getChildFile ("Vandrel RX-12.lv2"));
    setenv ("HOME", env.home.getFullPathName().toRawUTF8(), 1);
#endif
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    env.home.deleteRecursively();
    return result;
}
