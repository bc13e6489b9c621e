#pragma once

#include "Lv2Controls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Zanth::Lv2
{
// The panel's side of the control ports, while an LV2 UI is open on an
// instance. The host owns the ports: a control moved on the panel must reach
// the host as the port's new value, or the host's next run would set it back.
//
// - A parameter change made on the message thread (the panel: a knob, a
//   switch, a program chosen from the menu) is written to the host as the
//   port's value; changes on any other thread (the instance's run applying
//   the host's ports) are the host's own and go nowhere.
// - The start and end of a drag are passed on as touch, for a host's
//   automation in touch mode.
// - A value the host sends for a port (port_event) sets the parameter, and is
//   not written back. While the panel's control is held the host's values are
//   not taken: they are echoes of what the drag sent earlier and would pull
//   the knob back under the mouse.
//
// Every function runs on the message thread, which is the host's UI thread.
class PanelPorts : private juce::AudioProcessorParameter::Listener
{
public:
    using Write = std::function<void (uint32_t port, float value)>;
    using Touch = std::function<void (uint32_t port, bool grabbed)>;

    PanelPorts (BaseProcessor& processor, int channels, Write write, Touch touch = {});
    ~PanelPorts() override;

    void portEvent (uint32_t port, float value);

private:
    struct Control
    {
        BoundControl bound;
        bool held;
    };

    void parameterValueChanged (int parameterIndex, float) override;
    void parameterGestureChanged (int parameterIndex, bool starting) override;
    Control* controlOf (int parameterIndex);
    uint32_t portOf (const Control& control) const;

    PortLayout layout;
    Write write;
    Touch touch;
    std::vector<Control> controls;
    bool applyingHostValue = false;
};
} // namespace Zanth::Lv2
