#include "Lv2PanelPorts.h"

#include "../processor/BaseProcessor.h"

namespace Zanth::Lv2
{
PanelPorts::PanelPorts (BaseProcessor& processor, int channels, Write writeFunction, Touch touchFunction)
    : layout { channels, (int) model().controls.size() }, write (std::move (writeFunction)), touch (std::move (touchFunction))
{
    for (const auto& port : model().controls)
    {
        auto* parameter = processor.parameters.getParameter (processor.parameterIds[port.parameterIndex]);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
        controls.push_back ({ &port, parameter, choice != nullptr ? choice->choices.size() : 0, false });
        parameter->addListener (this);
    }
}

PanelPorts::~PanelPorts()
{
    for (auto& control : controls)
        control.parameter->removeListener (this);
}

void PanelPorts::portEvent (uint32_t port, float value)
{
    for (auto& control : controls)
    {
        if (port != portOf (control) || control.held)
            continue;
        const float normalised = toNormalised (*control.port, value, control.numItems);
        if (control.parameter->getValue() != normalised)
        {
            const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
            control.parameter->setValueNotifyingHost (normalised);
        }
    }
}

void PanelPorts::parameterValueChanged (int parameterIndex, float)
{
    if (applyingHostValue || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (auto* control = controlOf (parameterIndex))
        write (portOf (*control), fromNormalised (*control->port, control->parameter->getValue(), control->numItems));
}

void PanelPorts::parameterGestureChanged (int parameterIndex, bool starting)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (auto* control = controlOf (parameterIndex))
    {
        control->held = starting;
        if (touch)
            touch (portOf (*control), starting);
    }
}

PanelPorts::Control* PanelPorts::controlOf (int parameterIndex)
{
    for (auto& control : controls)
        if (control.parameter->getParameterIndex() == parameterIndex)
            return &control;
    return nullptr;
}

uint32_t PanelPorts::portOf (const Control& control) const
{
    return (uint32_t) layout.control ((int) (&control - controls.data()));
}
} // namespace Zanth::Lv2
