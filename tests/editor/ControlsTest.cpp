/*
 * Checks which picture frame each control draws. Most tests swap the real artwork for a synthetic
 * strip in which every frame has its own grey level, render the control to an image and turn the
 * centre pixel back into a frame number. The last test covers controls that have no picture at
 * all.
 */
#include "EditorTestSupport.h"

using namespace rx12test;

namespace
{
// A strip whose frame k is filled with grey level 10 * k + 5.
juce::Image stripOf (int frames, int width, int height)
{
    // Frames are stacked from top to bottom. Grey levels end at 255, so frame 25 (10 * 25 + 5) is
    // the last one that can be told apart.
    juce::Image image (juce::Image::ARGB, width, frames * height, true);
    juce::Graphics g (image);
    for (int k = 0; k < frames; ++k)
    {
        g.setColour (juce::Colour::greyLevel ((float) (10 * k + 5) / 255.0f));
        g.fillRect (0, k * height, width, height);
    }
    return image;
}

// Undoes the grey coding of stripOf: frame 7 is drawn as level 75, and (75 - 5) / 10 gives 7
// again. The centre pixel is used so that blending at the edges of a scaled picture does not
// matter.
int frameShown (juce::Component& c)
{
    const auto snapshot = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    return (snapshot.getPixelAt (c.getWidth() / 2, c.getHeight() / 2).getRed() - 5) / 10;
}
} // namespace

TEST (Controls, KnobFrameFollowsTheValue)
{
    Zanth::Knob knob ("GainKnob_png", 101, { 0, 0, 97, 132 });
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.frameHeight, 264);
    knob.setRange (0.0, 1.0);
    // With 101 frames the index is the value times 100, cut down rather than rounded: 0.999 gives
    // 99.9 and so frame 99, and only 1.0 reaches frame 100.
    const struct { double value; int frame; } cases[] = { { 0.0, 0 }, { 0.25, 25 }, { 0.5, 50 }, { 0.999, 99 }, { 1.0, 100 } };
    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (knob.getFrameIndex(), c.frame) << c.value;
    }

    // What is drawn is that frame, scaled into the control.
    knob.image = stripOf (21, 20, 10);
    // Assigning the image does not update the frame layout, so the count and size are set by hand
    // to match the strip.
    knob.numFrames = 21;
    knob.frameWidth = 20;
    knob.frameHeight = 10;
    for (double value : { 0.0, 0.5, 0.96, 1.0 })
    {
        knob.setValue (value, juce::dontSendNotification);
        EXPECT_EQ (frameShown (knob), knob.getFrameIndex()) << value;
    }
}

TEST (Controls, TwoFramePictures)
{
    Zanth::Toggle toggle ("PowerSwitch_png", { 0, 0, 70, 115 });
    toggle.image = stripOf (2, 14, 23);
    toggle.frameWidth = 14;
    toggle.frameHeight = 23;
    Zanth::ClipLamp lamp;
    lamp.setImage (stripOf (2, 8, 8));
    lamp.setBounds (0, 0, 39, 39);

    // Frame 0 is shown when state and inverted differ, and frame 1 when they are equal. The toggle
    // and the lamp share this rule.
    const struct { bool state, inverted; int frame; } cases[] = {
        { true, false, 0 }, { false, false, 1 }, { true, true, 1 }, { false, true, 0 },
    };
    for (const auto& c : cases)
    {
        toggle.inverted = c.inverted;
        toggle.setToggleState (c.state, juce::dontSendNotification);
        EXPECT_EQ (frameShown (toggle), c.frame) << c.state << c.inverted;
        lamp.inverted = c.inverted;
        lamp.lit = c.state;
        EXPECT_EQ (frameShown (lamp), c.frame) << c.state << c.inverted;
    }

    Zanth::ImageButton button (stripOf (2, 10, 10), 2, { 0, 0, 23, 27 });
    EXPECT_EQ (button.getName(), "ImageButton");
    EXPECT_EQ (frameShown (button), 0);
    button.setState (juce::Button::buttonDown);
    EXPECT_EQ (frameShown (button), 1);
    button.setState (juce::Button::buttonOver); // hovering is not pressing
    EXPECT_EQ (frameShown (button), 0);

    // An empty image must leave a frame size of zero, even with a frame count of 2.
    button.setImage ({}, 2);
    EXPECT_EQ (button.frameWidth, 0);
    EXPECT_EQ (button.frameHeight, 0);
}

TEST (Controls, MissingPictureDrawsNothingButStillWorks)
{
    Zanth::Knob knob ("NoSuchPicture_png", 101, { 0, 0, 50, 50 });
    EXPECT_EQ (knob.frameWidth, 0);
    knob.setValue (0.7);
    const auto snapshot = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (snapshot.getPixelAt (25, 25).getAlpha(), 0);

    Zanth::TransparentButton invisible;
    invisible.setBounds (0, 0, 10, 10);
    const auto clear = invisible.createComponentSnapshot (invisible.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (clear.getPixelAt (5, 5).getAlpha(), 0);
    EXPECT_EQ (invisible.getName(), "TransparentButton");
}
