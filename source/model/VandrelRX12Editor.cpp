/*
 * Lays out the amplifier panel in the constructor: knobs and switches are each bound to a
 * parameter index, and the overload lamp is refreshed from a timer.
 */
#include "VandrelRX12Editor.h"

#include "VandrelRX12Processor.h"

namespace Zanth
{
VandrelRX12Editor::VandrelRX12Editor (BaseProcessor& processor)
    : BaseEditor (processor)
{
    struct KnobRow { const char* picture; int x; ParameterIndex parameter; };
    for (const auto& row : { KnobRow { "GainKnob_png", 486, Gain }, KnobRow { "ToneKnob_png", 581, Tone }, KnobRow { "VolumeKnob_png", 675, Volume } })
        addKnob (new Knob (row.picture, 101, { row.x, 204, 97, 132 }), row.parameter);

    struct SwitchRow { const char* picture; int x; ParameterIndex parameter; };
    for (const auto& row : { SwitchRow { "PowerSwitch_png", 223, Power }, SwitchRow { "OutputSwitch_png", 299, Output }, SwitchRow { "CabSwitch_png", 373, Cabinet } })
        addToggle (new Toggle (row.picture, { row.x, 210, 70, 115 }), row.parameter);

    // A second control bound to Power: lit while the power is on, and a click switches it.
    auto* powerLamp = new Toggle ("PowerLamp_png", { 685, 114, 76, 76 });
    // A plain toggle shows frame 0 when on, but this picture's lit frame is frame 1, so the
    // mapping is turned round.
    powerLamp->inverted = true;
    addToggle (powerLamp, Power);

    auto* overloadLamp = new ClipLamp();
    overloadLamp->setImage (loadPluginImage ("ClipLed_png"));
    overloadLamp->setBounds (770, 244, 39, 39);
    overloadLamp->inverted = true;
    addAndMakeVisible (overloadLamp);
    lamps.set (0, overloadLamp);

    // 41 ms gives about 24 ticks a second. Calling startTimer on a timer that already runs would
    // restart its countdown, hence the check.
    if (! isTimerRunning())
        startTimer (41);

    menu.loadSettings();
}

VandrelRX12Editor::~VandrelRX12Editor() = default;
} // namespace Zanth
