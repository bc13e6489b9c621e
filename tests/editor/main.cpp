#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include "../common/SetEnvironment.h"

int main (int argc, char** argv)
{
    // The settings file lives in a private folder for the whole run; the
    // user's own settings are never read or written.
    const auto config = juce::File::createTempFile ("rx12-editor-tests");
    config.createDirectory();
    setEnvironment ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8());
    // So is the per-user data folder, where a per-user install puts the manual.
    const auto data = config.getChildFile ("data");
    data.createDirectory();
    setEnvironment ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8());

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    config.deleteRecursively();
    return result;
}
