/*
 * Joins the engine, the parameters, the presets and the editor into one JUCE processor, and
 * supplies the factory function through which the plug-in wrapper creates it.
 */
#include "VandrelRX12Processor.h"

#include "VandrelRX12Dsp.h"
#include "VandrelRX12Editor.h"

namespace Zanth
{
VandrelRX12Processor::VandrelRX12Processor()
{
    dsp = new VandrelRX12Dsp (this);
    initialise();
}

VandrelRX12Processor::~VandrelRX12Processor()
{
    delete dsp;
}

juce::AudioProcessorEditor* VandrelRX12Processor::createEditor()
{
    return new VandrelRX12Editor (*this);
}

void VandrelRX12Processor::createParameters()
{
    // The host sees parameters in the order created here (Power 0, Gain 3), which differs from
    // ParameterIndex (Gain 0, Power 3); reordering these lines renumbers them for hosts.
    createChoicesParameter (Power, "Power", { "Off", "On" }, 1);
    createChoicesParameter (Output, "Output", { "Low", "High" }, 0);
    createChoicesParameter (Cabinet, "Cabinet", { "Off", "On" }, 1);
    createFloatParameter (Gain, "Gain", 0.0f, 10.0f, 0.5f, {});
    createFloatParameter (Tone, "Tone", 0.0f, 10.0f, 0.5f, {});
    createFloatParameter (Volume, "Volume", 0.0f, 10.0f, 0.5f, {});
}

// Values follow ParameterIndex order, not creation order. Knobs are stored from 0 to 1, so Clean's
// gain of 0.16 is 1.6 on the 0 to 10 scale.
void VandrelRX12Processor::createPresets()
{
    //                       Gain   Tone   Volume Power Output Cabinet
    addPreset ("Default",   { 0.5f,  0.5f,  0.5f,  1.0f, 0.0f, 1.0f });
    addPreset ("Clean",     { 0.16f, 0.21f, 0.81f, 1.0f, 0.0f, 1.0f });
    addPreset ("Crunch",    { 0.25f, 0.37f, 0.53f, 1.0f, 0.0f, 1.0f });
    addPreset ("Brit High", { 0.36f, 0.27f, 0.52f, 1.0f, 0.0f, 1.0f });
    addPreset ("Lead",      { 0.86f, 0.91f, 0.24f, 1.0f, 1.0f, 1.0f });
}
} // namespace Zanth

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Zanth::VandrelRX12Processor();
}
