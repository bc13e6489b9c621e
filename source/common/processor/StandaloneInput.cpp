/*
 * Reads and writes single Standalone settings by key. Each call first looks for the running
 * Standalone's property set and opens the settings file only when there is none, so callers need
 * not know which applies. The input choice travels through the same two functions as an integer.
 */
#include "StandaloneInput.h"

#include "ProductInfo.h"

// The Standalone's holder and window, which the framework defines in this header.
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace Zanth::StandaloneInput
{
namespace
{
    // The file the Standalone keeps its settings in, opened as it opens it.
    std::unique_ptr<juce::PropertiesFile> settingsFile()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = ProductInfo::pluginName;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#else
        options.folderName = ""; // Windows: the user's application data folder
#endif
        return std::make_unique<juce::PropertiesFile> (options);
    }

    juce::PropertySet* runningSettings()
    {
        // Null sends the callers to the file; otherwise the holder keeps ownership of the set.
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            return holder->settings.get();
        return nullptr;
    }
} // namespace

juce::var loadSetting (const char* key, const juce::var& fallback)
{
    // A stored value comes back as text and the fallback in its own type, so callers cast the
    // result.
    if (auto* settings = runningSettings())
        return settings->containsKey (key) ? juce::var (settings->getValue (key)) : fallback;
    auto file = settingsFile();
    return file->containsKey (key) ? juce::var (file->getValue (key)) : fallback;
}

void saveSetting (const char* key, const juce::var& value)
{
    if (auto* settings = runningSettings())
    {
        settings->setValue (key, value);
        return;
    }
    auto file = settingsFile();
    file->setValue (key, value);
    // setValue changes the copy in memory; this writes it out before the local object goes.
    file->saveIfNeeded();
}

InputChoice load()
{
    // Stored "2" gives stereo; a missing key or a number outside 0 to 2 gives input 1.
    return inputChoiceFrom ((int) loadSetting (settingsKey, 0));
}

void save (InputChoice choice)
{
    saveSetting (settingsKey, (int) choice);
}

juce::String describe (InputChoice choice)
{
    switch (choice)
    {
        case InputChoice::input1: return "Input 1 in both ears";
        case InputChoice::input2: return "Input 2 in both ears";
        case InputChoice::stereo: return "Inputs 1 + 2 in stereo";
    }
    return {};
}
} // namespace Zanth::StandaloneInput
