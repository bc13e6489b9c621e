#pragma once

#include "../processor/BaseProcessor.h"
#include "About.h"
#include "Controls.h"
#include "Menu.h"
#include "PracticeBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Zanth
{
// The model-independent plug-in window: the panel picture at half size, a
// black bottom bar with the banner and settings buttons, an invisible button
// over the maker's badge that opens the about overlay, the registries that own
// the model's controls and bind them to parameters, and the lamps that follow
// the engine's meters (checked every 41 ms). Its size is fixed by the panel
// picture. In the Standalone the bar also shows which input is live and holds the
// practice tools (PracticeBar.h).
class BaseEditor : public juce::AudioProcessorEditor,
                   public juce::Timer
{
public:
    explicit BaseEditor (BaseProcessor& processor);
    ~BaseEditor() override;

    void addKnob (Knob* knob, int index);
    void addToggle (Toggle* toggle, int index);

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex (juce::Component& component) override;
    void timerCallback() override;

    BaseProcessor& baseProcessor;
    int barHeight = 29;
    Menu menu;
    int editorWidth = 0;
    int editorHeight = 0;
    juce::ImageComponent background { juce::String() };
    ImageButton settingsButton { juce::Image(), 0, {} };
    TransparentButton aboutButton;
    ImageButton bannerButton { juce::Image(), 0, {} };
    About about;
    juce::OwnedArray<Knob> knobs;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    juce::OwnedArray<Toggle> toggles;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> toggleAttachments;
    juce::HashMap<int, ClipLamp*> lamps { 101 };
    // In the Standalone: which input feeds the amplifier, in the bottom bar.
    juce::Label inputLabel;
    // In the Standalone: the tuner, the noise gate and the recorder, in the bar.
    std::unique_ptr<PracticeBar> practiceBar;
};
} // namespace Zanth
