#include "StandaloneAudioCheck.h"

#include "DesktopActions.h"

#include "../processor/ProductInfo.h"

// The Standalone's holder and window, which the framework defines in this header.
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace Zanth
{
juce::String audioFallbackMessage (const juce::String& chosenType, const juce::String& openedType)
{
    if (chosenType != "JACK" || openedType == chosenType)
        return {};
    return "JACK is chosen in the audio settings, but no JACK server is running (or JACK is not installed). "
           + (openedType.isNotEmpty() ? "Playing through " + openedType + " instead." : juce::String ("No audio device is open."))
           + " Start the JACK server and choose JACK again under Options > Audio/MIDI Settings.";
}

juce::String checkChosenAudioSystem (juce::Component* window)
{
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr || holder->settings == nullptr)
        return {};
    const auto saved = holder->settings->getXmlValue ("audioSetup");
    const auto chosen = saved != nullptr ? saved->getStringAttribute ("deviceType") : juce::String();
    // The framework may keep JACK as the current type with no device open.
    const auto opened = holder->deviceManager.getCurrentAudioDevice() != nullptr ? holder->deviceManager.getCurrentAudioDeviceType() : juce::String();
    const auto message = audioFallbackMessage (chosen, opened);
    if (message.isNotEmpty())
    {
        std::cerr << ProductInfo::pluginName << ": " << message << std::endl;
        DesktopActions::get().showMessage (ProductInfo::pluginName, message, window);
    }
    return message;
}
} // namespace Zanth
