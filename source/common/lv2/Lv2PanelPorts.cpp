/*
 * Ties each bound parameter to its control port through one list, searched by port number for host
 * events and by parameter index for listener callbacks. Both directions convert between port units
 * and normalised values, and two flags, one per control and one for the whole object, stop a value
 * from echoing back.
 */
#include "Lv2PanelPorts.h"

#include "../processor/BaseProcessor.h"

namespace Zanth::Lv2
{
PanelPorts::PanelPorts (BaseProcessor& processor, int channels, Write writeFunction, Touch touchFunction)
    : layout { channels, (int) model().controls.size() }, write (std::move (writeFunction)), touch (std::move (touchFunction))
{
    for (const auto& bound : bindControls (processor, model()))
    {
        controls.push_back ({ bound, false });
        bound.parameter->addListener (this);
    }
}

PanelPorts::~PanelPorts()
{
    for (auto& control : controls)
        control.bound.parameter->removeListener (this);
}

void PanelPorts::portEvent (uint32_t port, float value)
{
    for (auto& control : controls)
    {
        // A value skipped while held is not stored, so it is not applied on release.
        if (port != portOf (control) || control.held)
            continue;
        const float normalised = toNormalised (*control.bound.port, value, control.bound.numItems);
        if (control.bound.parameter->getValue() != normalised)
        {
            // setValueNotifyingHost calls parameterValueChanged before it returns; the flag makes
            // that call write nothing.
            const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
            control.bound.parameter->setValueNotifyingHost (normalised);
        }
    }
}

void PanelPorts::parameterValueChanged (int parameterIndex, float)
{
    if (applyingHostValue || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (auto* control = controlOf (parameterIndex))
        write (portOf (*control), fromNormalised (*control->bound.port, control->bound.parameter->getValue(), control->bound.numItems));
}

void PanelPorts::parameterGestureChanged (int parameterIndex, bool starting)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (auto* control = controlOf (parameterIndex))
    {
        // Set before touch is called, so a port event arriving from inside that callback already
        // sees the new state.
        control->held = starting;
        if (touch)
            touch (portOf (*control), starting);
    }
}

PanelPorts::Control* PanelPorts::controlOf (int parameterIndex)
{
    for (auto& control : controls)
        if (control.bound.parameter->getParameterIndex() == parameterIndex)
            return &control;
    return nullptr;
}

uint32_t PanelPorts::portOf (const Control& control) const
{
    // The index comes from the element's address, so `control` must be a reference into
    // `controls`, not a copy: the third element gives layout.control (2).
    return (uint32_t) layout.control ((int) (&control - controls.data()));
}
} // namespace Zanth::Lv2
