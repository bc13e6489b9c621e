#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zanth
{
// Picture controls: each shows one frame of a picture strip (frames stacked
// top to bottom, all of one size), scaled into its whole area, and draws
// nothing else. A missing picture leaves a control that draws nothing but
// still works.

// Decodes a picture of the model's resources by its resource name (empty image if unknown).
juce::Image loadPluginImage (const juce::String& resourceName);
juce::Image loadCommonImage (const juce::String& resourceName);

class Knob : public juce::Slider
{
public:
    Knob (const juce::String& resourceName, int numberOfFrames, juce::Rectangle<int> bounds);

    // The frame for the current value: (frames - 1) / (max - min) * (value - min), truncated.
    int getFrameIndex() const;
    void paint (juce::Graphics& g) override;

    juce::Image image;
    int numFrames;
    int frameWidth;
    int frameHeight;
    juce::Rectangle<int> baseBounds;
};

class Toggle : public juce::ToggleButton
{
public:
    Toggle (const juce::String& resourceName, juce::Rectangle<int> bounds);

    // 0 (upper frame) when the state, XOR inverted, is on; 1 (lower frame) otherwise.
    int getFrameIndex() const { return (getToggleState() != inverted) ? 0 : 1; }
    void paint (juce::Graphics& g) override;

    bool inverted = false;
    juce::Image image;
    int frameWidth;
    int frameHeight;
};

class ClipLamp : public juce::Component
{
public:
    ClipLamp() = default;

    void setImage (const juce::Image& picture);
    int getFrameIndex() const { return (lit != inverted) ? 0 : 1; }
    void paint (juce::Graphics& g) override;

    bool inverted = false;
    bool lit = false;
    juce::Image image;
    int frameWidth = 0;
    int frameHeight = 0;
};

class ImageButton : public juce::Button
{
public:
    ImageButton (const juce::Image& picture, int numberOfFrames, juce::Rectangle<int> bounds);

    void setImage (const juce::Image& picture, int numberOfFrames);
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Image image;
    int numFrames = 0;
    int frameWidth = 0;
    int frameHeight = 0;
};

class TransparentButton : public juce::Button
{
public:
    TransparentButton() : juce::Button ("TransparentButton") {}
    void paintButton (juce::Graphics&, bool, bool) override {}
};
} // namespace Zanth
