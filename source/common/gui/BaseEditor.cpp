/*
 * Builds the fixed-size window from the panel picture, lays out its children by hand and refreshes
 * the live displays on each timer tick. Controls enter through addKnob() and addToggle(), which
 * take ownership, store the parameter ID as component ID and attach the control to the parameter
 * tree. getControlParameterIndex() later turns that ID back into the host's parameter index. In
 * the Standalone the constructor also fills the bottom bar and queues a check of the audio system.
 */
#include "BaseEditor.h"

#include "../processor/ProductInfo.h"
#include "../processor/StandaloneInput.h"
#include "DesktopActions.h"
#include "StandaloneAudioCheck.h"
#include "PluginBinaryData.h"

namespace Zanth
{
BaseEditor::BaseEditor (BaseProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      baseProcessor (processor),
      menu (*this)
{
    setOpaque (true);

    const auto panel = juce::ImageCache::getFromMemory (PluginBinaryData::Background_png, PluginBinaryData::Background_pngSize);
    editorWidth = panel.getWidth() / 2;
    editorHeight = panel.getHeight() / 2 + barHeight;
    setBounds (0, 0, editorWidth, editorHeight);

    addAndMakeVisible (background);
    background.addMouseListener (this, false);
    background.setImage (panel);

    addAndMakeVisible (bannerButton);
    bannerButton.setImage (loadCommonImage ("banner_png"), 2);
    bannerButton.onClick = [] { DesktopActions::get().openUrl (juce::URL (ProductInfo::makerSite)); };

    addAndMakeVisible (settingsButton);
    settingsButton.setImage (loadCommonImage ("settings_png"), 2);
    settingsButton.onClick = [this] { menu.show(); };

    aboutButton.setBounds (115, 105, 75, 75);
    addAndMakeVisible (aboutButton);
    aboutButton.onClick = [this] { about.toFront (true); };

    addAndMakeVisible (about);
    // It shares the background's bounds and waits behind it until aboutButton brings it forward.
    about.toBack();

    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        inputLabel.setJustificationType (juce::Justification::centred);
        inputLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
        inputLabel.setText (StandaloneInput::describe (processor.getStandaloneInput()), juce::dontSendNotification);
        addAndMakeVisible (inputLabel);
        if (processor.practice != nullptr)
        {
            practiceBar = std::make_unique<PracticeBar> (processor);
            addAndMakeVisible (*practiceBar);
        }
        // Once the Standalone's window is up and its audio device open.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<BaseEditor> (this)]
        {
            if (safe != nullptr)
                checkChosenAudioSystem (safe.getComponent());
        });
    }

    // The setBounds() call above already ran resized(), but before practiceBar existed. This
    // second pass places the bar and moves inputLabel beside it.
    resized();
}

BaseEditor::~BaseEditor()
{
    stopTimer();
    // The map holds plain pointers and frees nothing itself, so the lamps are deleted here.
    for (juce::HashMap<int, ClipLamp*>::Iterator i (lamps); i.next();)
        delete i.getValue();
    lamps.clear();
}

void BaseEditor::addKnob (Knob* knob, int index)
{
    // A null knob still takes a slot, so loops over `knobs` have to test for null.
    knobs.add (knob);
    if (knob == nullptr)
        return;
    addAndMakeVisible (knob);
    knob->setComponentID (baseProcessor.parameterIds[index]);
    // The attachment array is declared after `knobs` and is therefore destroyed first, while the
    // sliders it refers to still exist.
    knobAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (baseProcessor.parameters, knob->getComponentID(), *knob));
}

void BaseEditor::addToggle (Toggle* toggle, int index)
{
    toggles.add (toggle);
    if (toggle == nullptr)
        return;
    addAndMakeVisible (toggle);
    toggle->setComponentID (baseProcessor.parameterIds[index]);
    toggleAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (baseProcessor.parameters, toggle->getComponentID(), *toggle));
}

void BaseEditor::mouseUp (const juce::MouseEvent& event)
{
    // On mouse-up the event still carries the button that was just released.
    if (event.mods.isRightButtonDown())
        menu.show();
}

void BaseEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void BaseEditor::resized()
{
    const int w = editorWidth, h = editorHeight, b = barHeight;
    // When this call changes the size, resized() runs once more; the size then matches and the
    // recursion ends.
    setBounds (0, 0, w, h); // fixed size: a host's resize request snaps back
    background.setBounds (0, 0, w, h - b);
    bannerButton.setBounds (2, h - b + 2, 171, 27);
    settingsButton.setBounds (w - 46, h - 28, 23, 27);
    if (practiceBar != nullptr)
    {
        // Input, tuner, gate and recorder between the banner and the settings button.
        inputLabel.setBounds (178, h - b, 170, b);
        // The width leaves 6 pixels before the settings button: with w = 1000 the bar ends at 948
        // and the button starts at 954.
        practiceBar->setBounds (352, h - b, w - 46 - 6 - 352, b);
    }
    else
        inputLabel.setBounds (w / 2 - 120, h - b, 240, b);
    about.setBounds (0, 0, w, h - b);
}

int BaseEditor::getControlParameterIndex (juce::Component& component)
{
    const auto id = component.getComponentID();
    if (id.isNotEmpty())
        if (auto* parameter = baseProcessor.parameters.getParameter (id))
            return parameter->getParameterIndex();
    return -1;
}

void BaseEditor::timerCallback()
{
    // The label is made visible only in the Standalone, so plug-in formats skip this.
    if (inputLabel.isVisible())
        inputLabel.setText (StandaloneInput::describe (baseProcessor.getStandaloneInput()), juce::dontSendNotification);
    if (practiceBar != nullptr)
        practiceBar->tick();
    for (juce::HashMap<int, ClipLamp*>::Iterator i (lamps); i.next();)
    {
        auto* lamp = i.getValue();
        // The map's key is the meter's index; the lamp is repainted only when its state flips.
        const bool lit = baseProcessor.dsp->getMeterValue (i.getKey()) >= 1.0;
        if (lit != lamp->lit)
        {
            lamp->lit = lit;
            lamp->repaint();
        }
    }
}
} // namespace Zanth
