#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace rx12test;

namespace
{
const char* defaultText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OK><PARAM id=\"Cabinet\" value=\"1.0\"/>"
                          "<PARAM id=\"Gain\" value=\"0.5\"/><PARAM id=\"Output\" value=\"0.0\"/>"
                          "<PARAM id=\"Power\" value=\"1.0\"/><PARAM id=\"Tone\" value=\"0.5\"/>"
                          "<PARAM id=\"Volume\" value=\"0.5\"/></OK>";

// Frames raw text bytes as a state chunk.
juce::MemoryBlock chunkOfBytes (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

juce::MemoryBlock chunkOf (const juce::String& xmlText)
{
    return chunkOfBytes (xmlText.toStdString());
}

juce::String textOf (const juce::MemoryBlock& chunk)
{
    return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) chunk.getSize() - 9);
}

juce::MemoryBlock save (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

float plain (Zanth::BaseProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (State, DefaultChunkBytes)
{
    Zanth::VandrelRX12Processor p;
    const auto chunk = save (p);
    ASSERT_EQ (chunk.getSize(), 245u);
    const auto* bytes = static_cast<const unsigned char*> (chunk.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), 236u);
    EXPECT_EQ (textOf (chunk), defaultText);
    EXPECT_EQ (bytes[244], 0);
}

TEST (State, SingleValueTextAndRoundTrip)
{
    Zanth::VandrelRX12Processor a;
    parameter (a, "Gain").setValueNotifyingHost (0.16f);
    parameter (a, "Output").setValueNotifyingHost (1.0f);
    const auto chunk = save (a);
    EXPECT_TRUE (textOf (chunk).contains ("<PARAM id=\"Gain\" value=\"0.1599999964237213\"/>"));

    Zanth::VandrelRX12Processor b;
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (plain (b, "Gain"), 0.16f);
    EXPECT_EQ (plain (b, "Output"), 1.0f);
    EXPECT_EQ (save (b), chunk); // saved, loaded, saved again: the same bytes
}

TEST (State, TolerantLoading)
{
    const struct { const char* name; juce::String xml; float gain, power, tone; } cases[] = {
        { "lower-case root", juce::String (defaultText).replace ("OK>", "ok>").replace ("value=\"0.5\"/><PARAM id=\"Output\"", "value=\"0.3\"/><PARAM id=\"Output\""), 0.3f, 1.0f, 0.5f },
        { "power 0.7 selects On, gain 2.5 limited", "<OK><PARAM id=\"Power\" value=\"0.7\"/><PARAM id=\"Gain\" value=\"2.5\"/></OK>", 1.0f, 1.0f, 0.25f },
        { "power -3 selects Off", "<OK><PARAM id=\"Power\" value=\"-3\"/></OK>", 0.4f, 0.0f, 0.25f },
        { "non-numeric reads as 0", "<OK><PARAM id=\"Gain\" value=\"abc\"/></OK>", 0.0f, 1.0f, 0.25f },
        { "last duplicate wins", "<OK><PARAM id=\"Gain\" value=\"0.1\"/><PARAM id=\"Gain\" value=\"0.9\"/></OK>", 0.9f, 1.0f, 0.25f },
        { "missing value loads the default", "<OK><PARAM id=\"Gain\"/></OK>", 0.5f, 1.0f, 0.25f },
    };
    for (const auto& c : cases)
    {
        Zanth::VandrelRX12Processor p;
        parameter (p, "Gain").setValueNotifyingHost (0.4f);
        parameter (p, "Tone").setValueNotifyingHost (0.25f);
        const auto chunk = chunkOf (c.xml);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_FLOAT_EQ (plain (p, "Gain"), c.gain) << c.name;
        EXPECT_FLOAT_EQ (plain (p, "Power"), c.power) << c.name;
        EXPECT_FLOAT_EQ (plain (p, "Tone"), c.tone) << c.name;
    }
}

TEST (State, MissingChildIsAppendedAndExtraChildIsKept)
{
    Zanth::VandrelRX12Processor p;
    parameter (p, "Tone").setValueNotifyingHost (0.8f);
    const auto chunk = chunkOf ("<OK><PARAM id=\"Cabinet\" value=\"1.0\"/><PARAM id=\"Gain\" value=\"0.5\"/>"
                                "<PARAM id=\"Output\" value=\"0.0\"/><PARAM id=\"Power\" value=\"1.0\"/>"
                                "<PARAM id=\"Volume\" value=\"0.5\"/><PARAM id=\"Extra\" value=\"7\"/></OK>");
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (plain (p, "Tone"), 0.8f); // no child: keeps its value

    const auto text = textOf (save (p));
    EXPECT_TRUE (text.endsWith ("<PARAM id=\"Extra\" value=\"7\"/><PARAM id=\"Tone\"/></OK>")) << text;

    // Loading that chunk sets Tone to its default.
    Zanth::VandrelRX12Processor q;
    parameter (q, "Tone").setValueNotifyingHost (0.8f);
    const auto saved = save (p);
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (plain (q, "Tone"), 0.5f);

    // A later complete chunk gives every child its value again (found by fuzzing).
    const auto complete = chunkOf (defaultText);
    p.setStateInformation (complete.getData(), (int) complete.getSize());
    EXPECT_EQ (textOf (save (p)), defaultText);
}

TEST (State, AParameterWithoutChildKeepsItsValueInOneStep)
{
    // Every change the host would hear of during the load, as (name, value).
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float value) override { heard.add (names[index] + "=" + juce::String (value)); }
        void parameterGestureChanged (int, bool) override {}
        juce::StringArray names, heard;
    };

    Zanth::VandrelRX12Processor p;
    parameter (p, "Tone").setValueNotifyingHost (0.8f);
    parameter (p, "Output").setValueNotifyingHost (1.0f);
    Recorder recorder;
    for (auto* param : p.getParameters())
    {
        recorder.names.add (param->getName (20));
        param->addListener (&recorder);
    }

    // No Tone and no Output child: neither passes through its default, and
    // only the values that change are announced, once each.
    const auto chunk = chunkOf ("<OK><PARAM id=\"Cabinet\" value=\"1.0\"/><PARAM id=\"Gain\" value=\"0.75\"/>"
                                "<PARAM id=\"Power\" value=\"1.0\"/><PARAM id=\"Volume\" value=\"0.5\"/></OK>");
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (recorder.heard.joinIntoString (" "), "Gain=0.75");
    EXPECT_FLOAT_EQ (plain (p, "Tone"), 0.8f);
    EXPECT_FLOAT_EQ (plain (p, "Output"), 1.0f);
    const juce::String appended = "<PARAM id=\"Output\"/><PARAM id=\"Tone\"/></OK>";
    EXPECT_TRUE (textOf (save (p)).endsWith (appended)) << textOf (save (p));

    // Notifications that repeat the value (a program, automation, a reset to
    // where it was) keep the appended children without a value; a change
    // gives the child its value.
    parameter (p, "Tone").setValueNotifyingHost (0.8f);
    parameter (p, "Output").setValueNotifyingHost (1.0f);
    // A host's value that leaves the switch where it was ("High" from 0.7).
    parameter (p, "Output").setValueNotifyingHost (0.7f);
    EXPECT_FLOAT_EQ (plain (p, "Output"), 1.0f);
    EXPECT_TRUE (textOf (save (p)).endsWith (appended)) << textOf (save (p));
    parameter (p, "Tone").setValueNotifyingHost (0.3f);
    parameter (p, "Tone").setValueNotifyingHost (0.8f);
    EXPECT_TRUE (textOf (save (p)).endsWith ("<PARAM id=\"Output\"/><PARAM id=\"Tone\" value=\"0.800000011920929\"/></OK>"))
        << textOf (save (p));

    for (auto* param : p.getParameters())
        param->removeListener (&recorder);
}

TEST (State, OversamplingTravelsOnTheRootOnlyWhenNotTheDefault)
{
    Zanth::VandrelRX12Processor a;
    a.setOversampling (1);
    a.setUltraWhenOffline (true);
    const auto chunk = save (a);
    EXPECT_TRUE (textOf (chunk).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OK oversampling=\"high\" ultraOffline=\"on\"><PARAM id=\"Cabinet\""))
        << textOf (chunk);

    Zanth::VandrelRX12Processor b;
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (b.getOversampling(), 1);
    EXPECT_TRUE (b.getUltraWhenOffline());
    EXPECT_EQ (save (b), chunk);

    // Absent or unknown values are the defaults; the parameters load as ever.
    const struct { const char* root; int oversampling; bool ultraOffline; } cases[] = {
        { "<OK>", 0, false },
        { "<OK oversampling=\"ultra\">", 2, false },
        { "<OK oversampling=\"ULTRA\" ultraOffline=\"yes\">", 0, false },
        { "<OK oversampling=\"\" ultraOffline=\"on\">", 0, true },
    };
    for (const auto& c : cases)
    {
        Zanth::VandrelRX12Processor p;
        p.setOversampling (1);
        p.setUltraWhenOffline (true);
        const auto loaded = chunkOf (juce::String (defaultText).replace ("<OK>", c.root));
        p.setStateInformation (loaded.getData(), (int) loaded.getSize());
        EXPECT_EQ (p.getOversampling(), c.oversampling) << c.root;
        EXPECT_EQ (p.getUltraWhenOffline(), c.ultraOffline) << c.root;
        EXPECT_EQ (plain (p, "Gain"), 0.5f) << c.root;
    }
    // Back at the defaults, the chunk is the documented one again.
    Zanth::VandrelRX12Processor d;
    d.setOversampling (2);
    d.setOversampling (0);
    EXPECT_EQ (textOf (save (d)), defaultText);
}

TEST (State, UnusableChunksChangeNothing)
{
    auto valid = chunkOf ("<OK><PARAM id=\"Gain\" value=\"0.9\"/></OK>");
    std::vector<juce::MemoryBlock> bad;
    bad.push_back (chunkOf ("<Other><PARAM id=\"Gain\" value=\"0.9\"/></Other>"));
    bad.push_back (chunkOf ("<OK><PARAM id=\"Gain\" value="));
    bad.push_back (chunkOf ("not xml at all"));
    bad.push_back (juce::MemoryBlock (valid.getData(), 8));
    bad.push_back ({});
    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    bad.push_back (wrongMagic);
    auto zeroLength = valid;
    static_cast<juce::uint32*> (zeroLength.getData())[1] = 0;
    bad.push_back (zeroLength);
    // Text that is not UTF-8 (JUCE 7's XML reader would read past its end; found by fuzzing).
    bad.push_back (chunkOfBytes ("<OK><PARAM id=\"Gain\" value=\"0.9\"/><PARAM id=\"X\" va\xff\xff\xff"));
    bad.push_back (chunkOfBytes ("<OK><PARAM id=\"Gain\" value=\"0.9\"/></OK>\xe2\x82"));
    // A processing instruction followed by text inside an element (JUCE 7's XML
    // reader never returns from it; found by fuzzing).
    bad.push_back (chunkOf ("<OK><?x?>a</OK>"));
    bad.push_back (chunkOf ("<?xml version=\"1.0\"?> <OK><PARAM id=\"Gain\" a=\"x b=\"1\" <?x?>\"/></OK>"));
    auto negativeLength = valid;
    static_cast<juce::uint32*> (negativeLength.getData())[1] = 0x80000000u;
    bad.push_back (negativeLength);
    juce::Random random (42);
    for (int i = 0; i < 50; ++i)
    {
        juce::MemoryBlock garbage ((size_t) random.nextInt (300));
        random.fillBitsRandomly (garbage.getData(), garbage.getSize());
        bad.push_back (garbage);
    }

    for (const auto& chunk : bad)
    {
        Zanth::VandrelRX12Processor p;
        parameter (p, "Gain").setValueNotifyingHost (0.3f);
        const auto before = save (p);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (save (p), before);
    }

    // UTF-8 text in names and values is fine.
    auto accented = chunkOfBytes ("<OK><PARAM id=\"Gain\" value=\"0.9\" note=\"gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x8e\xb8\"/></OK>");
    Zanth::VandrelRX12Processor unicode;
    unicode.setStateInformation (accented.getData(), (int) accented.getSize());
    EXPECT_FLOAT_EQ (plain (unicode, "Gain"), 0.9f);

    // A declared length beyond the data: only the bytes present are parsed.
    auto longLength = valid;
    static_cast<juce::uint32*> (longLength.getData())[1] = 100000;
    Zanth::VandrelRX12Processor p;
    p.setStateInformation (longLength.getData(), (int) longLength.getSize() - 1);
    EXPECT_FLOAT_EQ (plain (p, "Gain"), 0.9f);
}

TEST (State, LoadingSetsTheSavedProgramNumberAndReachesTheEngineAtTheNextBlock)
{
    // The program number travels on the root when it is not 0; loading sets
    // it without applying the program's values (a chunk without it is at
    // program 0). The loaded values reach the engine at the next block.
    RecordingProcessor p;
    p.prepareToPlay (44100.0, 64);
    processOneBlock (p);
    p.setCurrentProgram (2);
    processOneBlock (p);
    EXPECT_TRUE (textOf (save (p)).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OK program=\"2\"><PARAM")) << textOf (save (p));
    p.calls.clear();

    const struct { const char* root; int program; } cases[] = {
        { "<OK program=\"3\">", 3 },
        { "<OK>", 0 },
        { "<OK program=\"4\">", 4 },
        { "<OK program=\"7\">", 0 },
        { "<OK program=\"-1\">", 0 },
        { "<OK program=\"two\">", 0 },
    };
    for (const auto& c : cases)
    {
        const auto chunk = chunkOf (juce::String ("<OK><PARAM id=\"Volume\" value=\"0.1\"/></OK>").replace ("<OK>", c.root));
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (p.getCurrentProgram(), c.program) << c.root;
        EXPECT_FLOAT_EQ (plain (p, "Volume"), 0.1f) << c.root;
        EXPECT_NEAR (plain (p, "Gain"), 0.25f, 1e-6) << c.root; // still "Crunch"'s, not the named program's
    }
    EXPECT_TRUE (p.calls.empty());
    processOneBlock (p);
    ASSERT_EQ (p.calls.size(), 1u);
    EXPECT_EQ (p.calls[0].index, 2);
}
