#pragma once

#include "SetEnvironment.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

// A private HOME for a test that writes the Standalone's settings file, which
// lives under it. (On Windows the file is in the user's application data,
// which no variable moves: it is removed before and after instead.)
struct PrivateHome
{
    PrivateHome()
    {
        home.createDirectory();
        setEnvironment ("HOME", home.getFullPathName().toRawUTF8());
        forgetWindowsSettings();
    }
    ~PrivateHome()
    {
        setEnvironment ("HOME", oldHome.toRawUTF8());
        home.deleteRecursively();
        forgetWindowsSettings();
    }
    static void forgetWindowsSettings()
    {
#if JUCE_WINDOWS
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Vandrel RX-12").getChildFile ("Vandrel RX-12.settings").deleteFile();
#endif
    }
    const juce::String oldHome { std::getenv ("HOME") };
    const juce::File home { juce::File::createTempFile ("rx12-home") };
};
