/*
 * Draws controls from vertical picture strips: each control works out a frame index from its
 * state, and drawFrame() copies that frame, scaled, into the control's area. Frame sizes are
 * computed when a picture is set and reused on every paint. A picture that cannot be found becomes
 * an invalid image, which drawFrame() skips, so the control stays usable but blank.
 */
#include "Controls.h"

#include "CommonBinaryData.h"
#include "PluginBinaryData.h"

namespace Zanth
{
namespace
{
    juce::Image decode (const char* data, int size)
    {
        // The cache lets controls and editors that ask for the same data share one decoded image.
        return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    }

    // Draws frame `frame` of a strip scaled into the area (0, 0, width, height).
    void drawFrame (juce::Graphics& g, const juce::Image& image, int frame, int frameWidth, int frameHeight, int width, int height)
    {
        if (! image.isValid() || frameWidth <= 0 || frameHeight <= 0)
            return;
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Frames are picked by vertical offset alone: with 40-pixel frames, frame 3 starts at y =
        // 120.
        g.drawImage (image, 0, 0, width, height, 0, frame * frameHeight, frameWidth, frameHeight);
    }
} // namespace

juce::Image loadPluginImage (const juce::String& resourceName)
{
    int size = 0;
    const char* data = PluginBinaryData::getNamedResource (resourceName.toRawUTF8(), size);
    return decode (data, size);
}

juce::Image loadCommonImage (const juce::String& resourceName)
{
    int size = 0;
    const char* data = CommonBinaryData::getNamedResource (resourceName.toRawUTF8(), size);
    return decode (data, size);
}

//==============================================================================
Knob::Knob (const juce::String& resourceName, int numberOfFrames, juce::Rectangle<int> bounds)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      image (loadPluginImage (resourceName)),
      numFrames (numberOfFrames),
      frameWidth (image.getWidth()),
      frameHeight (numberOfFrames > 0 ? image.getHeight() / numberOfFrames : 0),
      baseBounds (bounds)
{
    setBounds (bounds);
}

int Knob::getFrameIndex() const
{
    const double lo = getMinimum(), hi = getMaximum();
    // With 101 frames and a range of 0 to 10, the value 2.5 gives 100 / 10 * 2.5 = frame 25.
    const double f = (numFrames - 1) / (hi - lo) * (getValue() - lo);
    // Written as a negation so that NaN, which an empty range produces, also ends up at frame 0.
    if (! (f >= 0.0))
        return 0;
    return juce::jmin ((int) f, numFrames - 1);
}

void Knob::paint (juce::Graphics& g)
{
    // The size comes from the bounds given at construction, so resizing the knob later does not
    // rescale its picture.
    drawFrame (g, image, getFrameIndex(), frameWidth, frameHeight, baseBounds.getWidth(), baseBounds.getHeight());
}

//==============================================================================
Toggle::Toggle (const juce::String& resourceName, juce::Rectangle<int> bounds)
    : image (loadPluginImage (resourceName)),
      frameWidth (image.getWidth()),
      frameHeight (image.getHeight() / 2)
{
    setBounds (bounds);
}

void Toggle::paint (juce::Graphics& g)
{
    drawFrame (g, image, getFrameIndex(), frameWidth, frameHeight, getWidth(), getHeight());
}

//==============================================================================
void ClipLamp::setImage (const juce::Image& picture)
{
    image = picture;
    frameWidth = picture.getWidth();
    // The strip holds two frames, lit above unlit unless `inverted` swaps them.
    frameHeight = picture.getHeight() / 2;
    repaint();
}

void ClipLamp::paint (juce::Graphics& g)
{
    drawFrame (g, image, getFrameIndex(), frameWidth, frameHeight, getWidth(), getHeight());
}

//==============================================================================
ImageButton::ImageButton (const juce::Image& picture, int numberOfFrames, juce::Rectangle<int> bounds)
    : juce::Button ("ImageButton")
{
    setImage (picture, numberOfFrames);
    setBounds (bounds);
}

void ImageButton::setImage (const juce::Image& picture, int numberOfFrames)
{
    image = picture;
    numFrames = numberOfFrames;
    frameWidth = picture.isValid() ? picture.getWidth() : 0;
    // A frame count of zero gives height 0, which avoids the division and makes drawFrame() draw
    // nothing.
    frameHeight = picture.isValid() && numberOfFrames > 0 ? picture.getHeight() / numberOfFrames : 0;
    repaint();
}

void ImageButton::paintButton (juce::Graphics& g, bool, bool down)
{
    // The pressed look is the second frame, so the strip needs at least two.
    drawFrame (g, image, down ? 1 : 0, frameWidth, frameHeight, getWidth(), getHeight());
}
} // namespace Zanth
