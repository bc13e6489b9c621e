#include "About.h"

#include "../processor/ProductInfo.h"
#include "CommonBinaryData.h"
#include "PluginBinaryData.h"

#include <cmath>

namespace Zanth
{
About::About()
    : juce::Component ("About")
{
    setOpaque (true);

    aboutImage.setImage (juce::ImageCache::getFromMemory (PluginBinaryData::About_png, PluginBinaryData::About_pngSize));
    aboutImage.addMouseListener (this, false);
    addAndMakeVisible (aboutImage);

    versionText = juce::String ("VERSION ") + ProductInfo::version + " BUILD " + ProductInfo::buildNumber;

    const auto typeface = juce::Typeface::createSystemTypefaceFor (CommonBinaryData::source_sans_pro_otf,
                                                                   (size_t) CommonBinaryData::source_sans_pro_otfSize);
    const juce::Font font (typeface); // the framework's default height, 14

    // The label is sized by the text's width at height 16 (so it is wider than
    // its text at 14): the bounds of the laid-out glyphs, rounded up.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font.withHeight (16.0f), versionText, 0.0f, 0.0f);
    const int width = (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
    versionLabel.setSize (width, 14);

    versionLabel.setText (versionText, juce::dontSendNotification);
    versionLabel.setFont (font);
    addAndMakeVisible (versionLabel);
}

void About::mouseUp (const juce::MouseEvent&)
{
    toBack();
}

void About::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void About::resized()
{
    aboutImage.setBounds (getLocalBounds());
    versionLabel.setTopLeftPosition (getWidth() - versionLabel.getWidth() - 115, 115);
}
} // namespace Zanth
