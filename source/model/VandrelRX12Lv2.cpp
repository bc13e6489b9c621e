#include "../common/lv2/Lv2Ports.h"
#include "VandrelRX12Processor.h"

namespace Zanth::Lv2
{
// The amplifier as LV2 plug-ins: the stereo one keeps the URI of earlier
// releases. The knobs take the panel's 0 to 10; symbols are fixed for good,
// since presets and hosts' sessions refer to them.
const Model& model()
{
    static const Model description {
        "https://quillfen.com/plugins/vandrel-rx12",
        "https://quillfen.com/plugins/vandrel-rx12-mono",
        "https://quillfen.com/plugins/vandrel-rx12#ui",
        " Mono",
        "lv2:DistortionPlugin, lv2:SimulatorPlugin",
        {
            { Gain, "gain", ControlKind::continuous, 0.0f, 10.0f },
            { Tone, "tone", ControlKind::continuous, 0.0f, 10.0f },
            { Volume, "volume", ControlKind::continuous, 0.0f, 10.0f },
            { Power, "power", ControlKind::toggled },
            { Output, "output", ControlKind::enumeration },
            { Cabinet, "cabinet", ControlKind::toggled },
        },
    };
    return description;
}
} // namespace Zanth::Lv2
