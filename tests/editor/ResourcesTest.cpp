/*
 * Checks the resources compiled into the two binary data tables, one for the plugin model and one
 * for the common code. They are compared byte by byte with the files on disk, unknown names are
 * looked up, and the decoded images must have the sizes and frames that the strips are meant to
 * have. The first test needs the resource folder named by RX12_RESOURCES_DIR at run time.
 */
#include "CommonBinaryData.h"
#include "PluginBinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

TEST (Resources, LookupByNameGivesTheFileBytes)
{
    // The flag selects the table to search. A lookup name is the file name with its dots replaced
    // by underscores.
    const struct { bool common; const char* name; const char* file; } cases[] = {
        { false, "About_png", "model/About.png" },           { false, "Background_png", "model/Background.png" },
        { false, "CabSwitch_png", "model/CabSwitch.png" },   { false, "ClipLed_png", "model/ClipLed.png" },
        { false, "GainKnob_png", "model/GainKnob.png" },     { false, "OutputSwitch_png", "model/OutputSwitch.png" },
        { false, "PowerLamp_png", "model/PowerLamp.png" },   { false, "PowerSwitch_png", "model/PowerSwitch.png" },
        { false, "ToneKnob_png", "model/ToneKnob.png" },     { false, "VolumeKnob_png", "model/VolumeKnob.png" },
        { true, "banner_png", "common/banner.png" },         { true, "settings_png", "common/settings.png" },
        { true, "source_sans_pro_otf", "common/source_sans_pro.otf" },
    };
    for (const auto& c : cases)
    {
        int size = -1;
        const char* data = c.common ? CommonBinaryData::getNamedResource (c.name, size) : PluginBinaryData::getNamedResource (c.name, size);
        ASSERT_NE (data, nullptr) << c.name;
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (juce::File (RX12_RESOURCES_DIR).getChildFile (c.file).loadFileAsData (onDisk)) << c.file;
        EXPECT_EQ ((size_t) size, onDisk.getSize()) << c.name;
        EXPECT_EQ (memcmp (data, onDisk.getData(), onDisk.getSize()), 0) << c.name;

        const char* original = c.common ? CommonBinaryData::getNamedResourceOriginalFilename (c.name)
                                        : PluginBinaryData::getNamedResourceOriginalFilename (c.name);
        ASSERT_NE (original, nullptr);
        EXPECT_EQ (juce::String (original), juce::File (c.file).getFileName());
        // The eight bytes are the PNG signature. It contains CR LF and a lone LF, so a newline
        // conversion of the files would be caught here even if both copies were damaged alike.
        if (juce::String (c.file).endsWith (".png"))
            EXPECT_EQ (memcmp (data, "\x89PNG\r\n\x1a\n", 8), 0) << c.name;
    }
}

TEST (Resources, UnknownNamesGiveNothing)
{
    // A real file name instead of a lookup name, an empty name, wrong case, a name from the other
    // table, and null.
    for (const char* name : { "GainKnob.png", "", "gainknob_png", "banner_png", static_cast<const char*> (nullptr) })
    {
        // Starts at a value other than 0 to show that a failed lookup resets the size and does not
        // merely leave it alone.
        int size = 123;
        EXPECT_EQ (PluginBinaryData::getNamedResource (name, size), nullptr) << (name ? name : "null");
        EXPECT_EQ (size, 0);
        if (name != nullptr) // JUCE 7's generated file-name lookup does not accept a null name
            EXPECT_EQ (PluginBinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }
    int size = 1;
    EXPECT_EQ (CommonBinaryData::getNamedResource ("About_png", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (Resources, ArtworkSizesAndFrames)
{
    // Strip heights are written as frame count times frame height: a knob has 101 frames of 264
    // pixels, 26664 in all, stacked vertically.
    const struct { const char* name; int width, height; } cases[] = {
        { "Background_png", 1864, 1044 }, { "About_png", 1864, 1044 },
        { "GainKnob_png", 194, 101 * 264 }, { "ToneKnob_png", 194, 101 * 264 }, { "VolumeKnob_png", 194, 101 * 264 },
        { "PowerSwitch_png", 140, 2 * 230 }, { "OutputSwitch_png", 140, 2 * 230 }, { "CabSwitch_png", 140, 2 * 230 },
        { "PowerLamp_png", 152, 2 * 152 }, { "ClipLed_png", 78, 2 * 78 },
        { "banner_png", 342, 2 * 54 }, { "settings_png", 46, 2 * 54 },
    };
    for (const auto& c : cases)
    {
        int size = 0;
        const char* data = PluginBinaryData::getNamedResource (c.name, size);
        // Names from the common table are unknown to the plugin's table, so a null here means
        // trying the other one.
        if (data == nullptr)
            data = CommonBinaryData::getNamedResource (c.name, size);
        const auto image = juce::ImageCache::getFromMemory (data, size);
        EXPECT_EQ (image.getWidth(), c.width) << c.name;
        EXPECT_EQ (image.getHeight(), c.height) << c.name;
    }

    // Each frame of a strip differs from the next: the knob's pointer moves
    // on every one of its 101 frames, the switches and lamps change state.
    const auto knob = juce::ImageCache::getFromMemory (PluginBinaryData::GainKnob_png, PluginBinaryData::GainKnob_pngSize);
    // Begins at 1 because each frame is compared with the one before it, which gives 100
    // comparisons.
    for (int frame = 1; frame < 101; ++frame)
    {
        bool differs = false;
        // Looks at every second pixel in both directions and stops at the first difference, which
        // keeps the 100 comparisons short.
        for (int y = 0; y < 264 && ! differs; y += 2)
            for (int x = 0; x < 194 && ! differs; x += 2)
                differs = knob.getPixelAt (x, frame * 264 + y) != knob.getPixelAt (x, (frame - 1) * 264 + y);
        EXPECT_TRUE (differs) << "frame " << frame;
    }
}
