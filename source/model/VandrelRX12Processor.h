#pragma once

#include "../common/processor/BaseProcessor.h"

namespace Zanth
{
// Parameter index used by the engine, the presets and the editor controls.
enum ParameterIndex
{
    Gain = 0,
    Tone = 1,
    Volume = 2,
    Power = 3,
    Output = 4,
    Cabinet = 5
};

// The amplifier's processor: its engine, its six parameters and five factory presets.
class VandrelRX12Processor : public BaseProcessor
{
public:
    VandrelRX12Processor();
    ~VandrelRX12Processor() override;

    juce::AudioProcessorEditor* createEditor() override;
    void createParameters() override;
    void createPresets() override;
};
} // namespace Zanth
