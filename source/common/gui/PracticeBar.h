#pragma once

#include "../processor/BaseProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zanth
{
// The Standalone's practice tools in the bar under the panel: the tuner's
// reading (note and octave, a needle and the cents), the noise gate's switch
// and the recorder's button with the time recorded. Updated by the editor's
// timer (tick()); a problem that stopped a recording is shown in a message box.
class PracticeBar : public juce::Component
{
public:
    explicit PracticeBar (BaseProcessor& processor);
    ~PracticeBar() override;

    void resized() override;
    // From the editor's timer.
    void tick();

    // Starts or stops a recording into the chosen folder, as the button does.
    void toggleRecording();
    void toggleGate();

    // The tuner's part of the bar: paints itself from the last reading.
    class TunerDisplay : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
        void show (const Practice::TunerReading& reading, bool inputMuted);
        juce::String text() const; // what it says, for tests: "E2 -3 cents", "Tuner", "Input muted"

    private:
        Practice::TunerReading shown;
        bool muted = false;
    };

    TunerDisplay tuner;
    juce::TextButton gateButton, recordButton;

private:
    void updateButtons();
    void tell (const juce::String& message);
    void writeReampNote();
    BaseProcessor& processor;
    Practice::PracticeChain& chain;
};

// Whether the Standalone's input is muted (its "Mute audio input" option).
bool standaloneInputMuted();
} // namespace Zanth
