/*
 * Checks the processor's five built-in programs: their names, the limiting of out-of-range numbers
 * and the parameter values they set. One program change is ignored while no block has been
 * processed, so whether a test runs a block first decides what it sees. Values are read back from
 * the parameters, and the last test also watches the recorded engine calls.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace rx12test;

namespace
{
struct Values { float gain, tone, volume, power, output, cabinet; };

Values valuesOf (Zanth::BaseProcessor& p)
{
    auto v = [&p] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };
    return { v ("Gain"), v ("Tone"), v ("Volume"), v ("Power"), v ("Output"), v ("Cabinet") };
}

void expectValues (const Values& actual, const Values& expected, const char* what)
{
    EXPECT_FLOAT_EQ (actual.gain, expected.gain) << what;
    EXPECT_FLOAT_EQ (actual.tone, expected.tone) << what;
    EXPECT_FLOAT_EQ (actual.volume, expected.volume) << what;
    // The switches hold whole numbers and must match exactly; the knobs above allow for float
    // rounding.
    EXPECT_EQ (actual.power, expected.power) << what;
    EXPECT_EQ (actual.output, expected.output) << what;
    EXPECT_EQ (actual.cabinet, expected.cabinet) << what;
}
} // namespace

TEST (Programs, NamesAndLimits)
{
    Zanth::VandrelRX12Processor p;
    EXPECT_EQ (p.getNumPrograms(), 5);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Numbers outside 0 to 4 go to the nearest end: 9 reads as 4, -2 as 0.
    const struct { int index; const char* name; } cases[] = {
        { 0, "Default" }, { 1, "Clean" }, { 2, "Crunch" }, { 3, "Brit High" }, { 4, "Lead" }, { 9, "Lead" }, { -2, "Default" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.getProgramName (c.index), c.name) << c.index;
    p.changeProgramName (1, "Renamed");
    EXPECT_EQ (p.getProgramName (1), "Clean");
}

TEST (Programs, FirstChangeBeforeAnyBlockIsSwallowed)
{
    Zanth::VandrelRX12Processor p;
    p.setCurrentProgram (4);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    expectValues (valuesOf (p), { 0.5f, 0.5f, 0.5f, 1, 0, 1 }, "swallowed");

    p.setCurrentProgram (4);
    EXPECT_EQ (p.getCurrentProgram(), 4);
    expectValues (valuesOf (p), { 0.86f, 0.91f, 0.24f, 1, 1, 1 }, "Lead");

    // The first prepare arms the swallow again; a bypassed block does not clear it.
    Zanth::VandrelRX12Processor q;
    // Uses up the initial swallow, so the one expected below can only come from prepareToPlay.
    q.setCurrentProgram (1);
    q.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    q.processBlockBypassed (buffer, midi);
    q.setCurrentProgram (1);
    EXPECT_EQ (q.getCurrentProgram(), 0);
}

TEST (Programs, AfterABlockEveryChangeApplies)
{
    const struct { int index; int current; Values values; } cases[] = {
        { 1, 1, { 0.16f, 0.21f, 0.81f, 1, 0, 1 } },
        { 2, 2, { 0.25f, 0.37f, 0.53f, 1, 0, 1 } },
        { 3, 3, { 0.36f, 0.27f, 0.52f, 1, 0, 1 } },
        { -1, 0, { 0.5f, 0.5f, 0.5f, 1, 0, 1 } },
        { 7, 4, { 0.86f, 0.91f, 0.24f, 1, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        RecordingProcessor p;
        p.prepareToPlay (48000.0, 64);
        // Moves Gain off its default; otherwise the -1 case, which selects program 0, would change
        // nothing and give the engine no calls.
        parameter (p, "Gain").setValueNotifyingHost (0.7f);
        // This block ends the swallowing and passes on the 0.7, so the calls recorded after the
        // clear belong to the program change.
        processOneBlock (p);
        p.calls.clear();

        p.setCurrentProgram (c.index);
        EXPECT_EQ (p.getCurrentProgram(), c.current);
        expectValues (valuesOf (p), c.values, p.getProgramName (c.current).toRawUTF8());

        processOneBlock (p); // all changes reach the engine in one pass
        EXPECT_FALSE (p.calls.empty());
        p.calls.clear();
        // With nothing changed since the last block, no value may be sent again.
        processOneBlock (p);
        EXPECT_TRUE (p.calls.empty());
    }
}
