#pragma once

#include "Lv2Ports.h"

#include "../processor/BaseProcessor.h"

#include <vector>

namespace Zanth::Lv2
{
// A model's control port with the processor parameter it carries, and the
// number of items of a switch (0 for a continuous parameter).
struct BoundControl
{
    const ControlPort* port = nullptr;
    juce::RangedAudioParameter* parameter = nullptr; // null only for a model that names a missing parameter
    int numItems = 0;
};

// The model's control ports in their order, bound to `processor`'s parameters.
inline std::vector<BoundControl> bindControls (BaseProcessor& processor, const Model& description)
{
    std::vector<BoundControl> controls;
    for (const auto& port : description.controls)
    {
        auto* parameter = processor.parameters.getParameter (processor.parameterIds[port.parameterIndex]);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
        controls.push_back ({ &port, parameter, choice != nullptr ? choice->choices.size() : 0 });
    }
    return controls;
}
} // namespace Zanth::Lv2
