/*
 * Holds the two helpers that the editor tests use to make mouse events and find controls.
 */
#include "EditorTestSupport.h"

namespace rx12test
{
juce::MouseEvent mouseEvent (juce::Component& target, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, { 5.0f, 5.0f }, now, 1, false);
}

juce::Component* EditorFixture::childWithId (const juce::String& id, int occurrence) const
{
    // The count drops only on a matching id, because && skips the decrement otherwise. For
    // occurrence 1 the first match lowers it to 0 and the second is returned.
    for (auto* child : editor->getChildren())
        if (child->getComponentID() == id && occurrence-- == 0)
            return child;
    return nullptr;
}
} // namespace rx12test
