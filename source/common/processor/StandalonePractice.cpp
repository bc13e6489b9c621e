/*
 * Carries the gate, tuner and recording-folder settings between their users and the Standalone's
 * settings. Loading pushes values into a practice chain, while saving takes them from the gate or
 * the caller, each under its own key.
 */
#include "StandalonePractice.h"

#include "ProductInfo.h"
#include "StandaloneInput.h"

#include <cmath>

namespace Zanth::StandalonePractice
{
void load (Practice::PracticeChain& chain)
{
    chain.gate.setEnabled ((bool) StandaloneInput::loadSetting (gateKey, false));
    chain.gate.setThresholdDb ((double) StandaloneInput::loadSetting (gateThresholdKey, Practice::NoiseGate::defaultThresholdDb));
    chain.tuner.setReference ((double) StandaloneInput::loadSetting (tunerReferenceKey, 440.0));
}

void saveGate (const Practice::NoiseGate& gate)
{
    StandaloneInput::saveSetting (gateKey, gate.isEnabled());
    StandaloneInput::saveSetting (gateThresholdKey, gate.getThresholdDb());
}

void saveTunerReference (double a4Hz)
{
    StandaloneInput::saveSetting (tunerReferenceKey, a4Hz);
}

juce::File defaultRecordingFolder()
{
    // Only names the folder; nothing is created on disk here.
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile (ProductInfo::pluginName);
}

juce::File recordingFolder()
{
    const auto path = StandaloneInput::loadSetting (recordingFolderKey, juce::String()).toString();
    // juce::File expects an absolute path, so a missing key or a relative path ends at the default
    // folder.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : defaultRecordingFolder();
}

void setRecordingFolder (const juce::File& folder)
{
    StandaloneInput::saveSetting (recordingFolderKey, folder.getFullPathName());
}

juce::String describeGate (const Practice::NoiseGate& gate)
{
    if (! gate.isEnabled())
        return "Gate off";
    // Only the label is rounded: a threshold of -59.6 shows as -60 dB but is saved unrounded.
    return "Gate " + juce::String ((int) std::lround (gate.getThresholdDb())) + " dB";
}
} // namespace Zanth::StandalonePractice
