#pragma once

#include "InputRouting.h"

#include <juce_core/juce_core.h>

namespace Zanth::StandaloneInput
{
// The Standalone's input choice, kept in its settings file beside the audio
// device settings (on Linux "~/.config/<product>.settings"): through the
// running Standalone's own settings object when there is one (which writes
// the file with the device settings), else in the file directly.
constexpr const char* settingsKey = "amplifierInput";

InputChoice load();
void save (InputChoice choice);

// Any other value kept there the same way.
juce::var loadSetting (const char* key, const juce::var& fallback);
void saveSetting (const char* key, const juce::var& value);

// What the window shows: "Input 1 in both ears", "Input 2 in both ears",
// "Inputs 1 + 2 in stereo".
juce::String describe (InputChoice choice);
} // namespace Zanth::StandaloneInput
