#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zanth
{
// In the Standalone, once its audio device is open: when the saved settings
// chose JACK but the framework could not open it (no JACK server running, JACK
// not installed, or a running server whose device would not open) and fell
// back to another audio system, says which on stderr and in a message over
// the window. Returns the message, empty when
// all is as chosen. Message thread.
juce::String checkChosenAudioSystem (juce::Component* window);

// The message for the chosen audio system and the one whose device is open
// (empty when none is), and whether a JACK server is running: empty when they
// agree or JACK was not chosen.
juce::String audioFallbackMessage (const juce::String& chosenType, const juce::String& openedType, bool jackServerRunning);
} // namespace Zanth
