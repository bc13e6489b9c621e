/*
 * Covers parameters from both ends: the identity and texts a host sees, and the pass that hands
 * changed values to the engine. The pass tests use RecordingProcessor, whose hook logs what was
 * forwarded. A value set through the host call shows up in that log only after processOneBlock has
 * run, so the order is prepare, set, process, then look at the log. Logged indices follow a
 * different numbering from the registration order.
 */
#include "ProcessorTestSupport.h"

#include "common/processor/ProductInfo.h"

#include <gtest/gtest.h>

using namespace rx12test;

TEST (Parameters, RegistrationOrderIdsAndFixedProperties)
{
    Zanth::VandrelRX12Processor p;
    const char* expected[] = { "Power", "Output", "Cabinet", "Gain", "Tone", "Volume" };
    const auto& list = p.getParameters();
    ASSERT_EQ (list.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected[i]);
        EXPECT_EQ (ranged->getName (100), expected[i]);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getLabel(), "");
    }

    EXPECT_EQ (p.getName(), "Vandrel RX-12");
    EXPECT_EQ (juce::String (JucePlugin_Name), Zanth::ProductInfo::pluginName);
    EXPECT_EQ (juce::String (JucePlugin_VersionString), Zanth::ProductInfo::version);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (p.hasEditor());
}

TEST (Parameters, ValueTexts)
{
    const struct { float value; const char* text; } cases[] = {
        { 0.0f, "0.00" }, { 0.005f, "0.05" }, { 0.16f, "1.60" }, { 0.5f, "5.00" }, { 0.75f, "7.50" }, { 1.0f, "10.00" },
        { 0.12345f, "1.23" }, { 0.99999f, "10.00" },
    };
    Zanth::VandrelRX12Processor p;
    // Tone shows 0 to 1 as 0 to 10, rounded to two decimals: 0.12345 becomes 1.2345 and reads
    // 1.23, while 0.99999 rounds up to 10.00.
    for (const auto& c : cases)
        EXPECT_EQ (parameter (p, "Tone").getText (c.value, 1024), c.text) << c.value;

    // The converter itself does not clamp: -0.1 on a range of 0 to 10 gives -1.00. The suffix does
    // not count towards the five characters.
    EXPECT_EQ (Zanth::BaseProcessor::floatValueToText (-0.1f, 0.0f, 10.0f, " dB"), "-1.00 dB");
    EXPECT_EQ (Zanth::BaseProcessor::floatValueToText (1.0f, 0.0f, 100.0f, {}), "100.0"); // kept to five characters
    EXPECT_EQ (parameter (p, "Power").getText (1.0f, 100), "On");
    EXPECT_EQ (parameter (p, "Output").getText (0.0f, 100), "Low");
    EXPECT_EQ (parameter (p, "Output").getText (1.0f, 100), "High");
}

TEST (Parameters, TextParsing)
{
    const struct { const char* text; float normalised; } cases[] = {
        { "7.5", 0.75f }, { "12", 1.0f }, { "abc", 0.0f }, { "  2.5xyz", 0.25f }, { "-3", 0.0f },
    };
    Zanth::VandrelRX12Processor p;
    for (const auto& c : cases)
    {
        auto& tone = parameter (p, "Tone");
        // Parsing and storing run together so that the check sees the clamped result: 12 parses to
        // 1.2 and ends at 1.0. Spaces in front and text behind the number are ignored, and text
        // without a number gives 0.
        tone.setValueNotifyingHost (tone.getValueForText (c.text));
        EXPECT_FLOAT_EQ (tone.getValue(), c.normalised) << c.text;
    }
    EXPECT_FLOAT_EQ (Zanth::BaseProcessor::floatTextToValue ("12", 0.0f, 10.0f), 1.2f); // clamping is the parameter's

    auto& output = parameter (p, "Output");
    EXPECT_EQ (output.getValueForText ("High"), 1.0f);
    EXPECT_EQ (output.getValueForText ("Low"), 0.0f);
}

TEST (ParameterPass, ForwardsOnlyChangesBeyondTheThreshold)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 512);
    processOneBlock (p);
    EXPECT_TRUE (p.calls.empty()); // the engine already holds the defaults

    parameter (p, "Gain").setValueNotifyingHost (0.8f);
    processOneBlock (p);
    ASSERT_EQ (p.calls.size(), 1u);
    // Gain is index 0 here although it is registered at position 3.
    EXPECT_EQ (p.calls[0].index, 0);
    EXPECT_FLOAT_EQ (p.calls[0].value, 0.8f);
    p.calls.clear();
    processOneBlock (p);
    EXPECT_TRUE (p.calls.empty());

    auto& tone = parameter (p, "Tone");
    tone.setValueNotifyingHost (0.50005f);
    processOneBlock (p);
    EXPECT_TRUE (p.calls.empty());
    // Only 0.00005 above the value that was just held back, yet it is sent: the difference counts
    // from the last forwarded value, so small steps add up instead of getting lost.
    tone.setValueNotifyingHost (0.5001f);
    processOneBlock (p);
    ASSERT_EQ (p.calls.size(), 1u);
    EXPECT_EQ (p.calls[0].index, 1);
    EXPECT_FLOAT_EQ (p.calls[0].value, 0.5001f);

    p.calls.clear();
    parameter (p, "Output").setValueNotifyingHost (1.0f);
    processOneBlock (p);
    ASSERT_EQ (p.calls.size(), 1u);
    EXPECT_EQ (p.calls[0].index, 4);
    EXPECT_EQ (p.calls[0].value, 1.0f);
}

TEST (ParameterPass, ChangedPreparationForwardsEverything)
{
    const struct { double rate; int block; bool forced; } cases[] = {
        { 48000.0, 512, false }, { 48000.0 * (1.0 + 1e-17), 512, false }, { 44100.0, 512, true }, { 48000.0, 256, true },
    };
    for (const auto& c : cases)
    {
        RecordingProcessor p;
        p.prepareToPlay (48000.0, 512);
        EXPECT_TRUE (p.skipProgramChange.load());
        EXPECT_FALSE (p.forceParameterUpdate);
        processOneBlock (p);

        p.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (p.forceParameterUpdate, c.forced) << c.rate << " " << c.block;
        // The first preparation raised this flag and the block cleared it; preparing again must
        // not raise it, even with a new rate or block size.
        EXPECT_FALSE (p.skipProgramChange.load());
        processOneBlock (p);
        // A new rate or block size alone resends all six, though no value moved. The log is not
        // emptied in between, so these counts also show that the first block sent nothing.
        EXPECT_EQ (p.calls.size(), c.forced ? 6u : 0u);
        for (size_t i = 0; i < p.calls.size(); ++i)
            EXPECT_EQ (p.calls[i].index, (int) i); // ascending index order
    }
}

TEST (ParameterPass, ApproximateEquality)
{
    using Zanth::BaseProcessor;
    EXPECT_TRUE (BaseProcessor::approximatelyEqual (48000.0, 48000.0));
    EXPECT_TRUE (BaseProcessor::approximatelyEqual (48000.0, std::nextafter (48000.0, 1e9)));
    EXPECT_FALSE (BaseProcessor::approximatelyEqual (48000.0, 48000.001));
    // 1e-310 lies below the smallest normal double, so a tolerance purely relative to the operands
    // would be too small to match it with zero.
    EXPECT_TRUE (BaseProcessor::approximatelyEqual (0.0, 1e-310));
    EXPECT_FALSE (BaseProcessor::approximatelyEqual (std::nan (""), std::nan ("")));
    // Infinity minus infinity is NaN, so a difference alone cannot show these as equal, while a
    // tolerance scaled by infinity would wrongly accept 1e308 below.
    EXPECT_TRUE (BaseProcessor::approximatelyEqual (INFINITY, INFINITY));
    EXPECT_FALSE (BaseProcessor::approximatelyEqual (INFINITY, 1e308));
}
