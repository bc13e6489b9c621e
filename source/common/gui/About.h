#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zanth
{
// The about overlay: a full-panel picture with a version label. It lives as
// long as the editor; opening brings it to the front, a click on it sends it
// behind the panel again.
class About : public juce::Component
{
public:
    About();

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label versionLabel;
    juce::ImageComponent aboutImage { "AboutBackground" };
    juce::String versionText;
};
} // namespace Zanth
