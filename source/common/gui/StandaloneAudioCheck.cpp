/*
 * Compares the audio system saved in the settings with the one whose device is really open, and
 * reports a JACK choice that did not come true. checkChosenAudioSystem() gathers the facts from
 * the Standalone's holder and delivers the message; audioFallbackMessage() decides from its
 * arguments alone whether there is one and how it reads.
 */
#include "StandaloneAudioCheck.h"

#include "DesktopActions.h"

#include "../processor/ProductInfo.h"

// The Standalone's holder and window, which the framework defines in this header.
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace Zanth
{
juce::String audioFallbackMessage (const juce::String& chosenType, const juce::String& openedType, bool jackServerRunning)
{
    // An empty openedType differs from JACK, so having no device open is reported as well.
    if (chosenType != "JACK" || openedType == chosenType)
        return {};
    const auto instead = openedType.isNotEmpty() ? "Playing through " + openedType + " instead." : juce::String ("No audio device is open.");
    if (jackServerRunning)
        return "JACK is chosen in the audio settings and its server is running, but the JACK device could not be opened. "
               + instead + " Check the JACK server's settings (sample rate, buffer size) and choose JACK again under Options > Audio/MIDI Settings.";
    return "JACK is chosen in the audio settings, but no JACK server is running (or JACK is not installed). "
           + instead + " Start the JACK server and choose JACK again under Options > Audio/MIDI Settings.";
}

juce::String checkChosenAudioSystem (juce::Component* window)
{
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr || holder->settings == nullptr)
        return {};
    const auto saved = holder->settings->getXmlValue ("audioSetup");
    // With no saved setup this stays empty, which counts as JACK not being chosen.
    const auto chosen = saved != nullptr ? saved->getStringAttribute ("deviceType") : juce::String();
    // The framework may keep JACK as the current type with no device open.
    const auto opened = holder->deviceManager.getCurrentAudioDevice() != nullptr ? holder->deviceManager.getCurrentAudioDeviceType() : juce::String();
    // A running server shows its clients as the JACK type's devices.
    bool serverRunning = false;
    // Scans only on a mismatch, the one case where the answer changes the message.
    if (chosen == "JACK" && opened != chosen)
        for (auto* type : holder->deviceManager.getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
            {
                // JUCE requires a scan before a type's device names are asked for; true asks for
                // the input names.
                type->scanForDevices();
                serverRunning = ! type->getDeviceNames (true).isEmpty();
            }
    const auto message = audioFallbackMessage (chosen, opened, serverRunning);
    if (message.isNotEmpty())
    {
        std::cerr << ProductInfo::pluginName << ": " << message << std::endl;
        DesktopActions::get().showMessage (ProductInfo::pluginName, message, window);
    }
    return message;
}
} // namespace Zanth
