#pragma once

#include "../practice/PracticeChain.h"

#include <juce_core/juce_core.h>

namespace Zanth::StandalonePractice
{
// The practice settings of the Standalone, kept in its settings file with the
// input choice (StandaloneInput.h): the noise gate, the tuner's reference
// pitch and the recording folder.
constexpr const char* gateKey = "noiseGate";
constexpr const char* gateThresholdKey = "noiseGateThreshold";
constexpr const char* tunerReferenceKey = "tunerReference";
constexpr const char* recordingFolderKey = "recordingFolder";

// Applies the saved gate and tuner settings to `chain`.
void load (Practice::PracticeChain& chain);
void saveGate (const Practice::NoiseGate& gate);
void saveTunerReference (double a4Hz);

// Where recordings go: the chosen folder, by default "Vandrel RX-12" in the
// user's music folder (~/Music on Linux).
juce::File recordingFolder();
juce::File defaultRecordingFolder();
void setRecordingFolder (const juce::File& folder);

// What the bar's gate button says: "Gate off", "Gate -60 dB".
juce::String describeGate (const Practice::NoiseGate& gate);
} // namespace Zanth::StandalonePractice
