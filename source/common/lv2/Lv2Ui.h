#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Zanth
{
class BaseProcessor;
}

namespace Zanth::Lv2
{
// The processor of a plug-in instance, for its panel: what the host hands the
// UI through instance-access is the instance's handle. Defined by the entry
// point.
BaseProcessor* processorOf (LV2_Handle instance);

// The control ports whose values the instance holds from an earlier
// release's session while the host's ports still have other values: the panel
// writes them to the host when it opens. Defined by the entry point.
std::vector<std::pair<uint32_t, float>> heldPortValues (LV2_Handle instance);

// The panel as an LV2 X11 UI: the processor's own editor, embedded in the
// host's window (ui:parent), reaching the processor through instance-access.
//
// Threads: every function of the UI runs on the host's UI thread, which
// becomes the framework's message thread while the panel is open; the
// framework's messages (the panel's repaints, timers and menus) are handled in
// the host's idle calls. The values travel through the control ports
// (PanelPorts).
const LV2UI_Descriptor* uiDescriptor();
} // namespace Zanth::Lv2
