#pragma once

#include <cmath>
#include <string>
#include <vector>

// What a model tells the LV2 entry point about itself: its URIs and, for each
// parameter, the control port that carries it. Everything else (names,
// defaults, choices, programs, buses) comes from the processor's own tables.
namespace Zanth::Lv2
{
enum class ControlKind
{
    continuous,  // host range minimum..maximum, linear onto the normalised 0..1
    toggled,     // lv2:toggled: 0 or 1, a two-item choice parameter
    enumeration, // lv2:integer + lv2:enumeration: the choice's item index
};

struct ControlPort
{
    int parameterIndex = 0; // the model's parameter index
    const char* symbol = "";
    ControlKind kind = ControlKind::continuous;
    float minimum = 0.0f, maximum = 1.0f; // continuous ports only
};

struct Model
{
    const char* stereoUri = "";
    const char* monoUri = "";
    const char* uiUri = ""; // the panel, one UI for both plug-ins
    const char* monoNameSuffix = " Mono";
    // Extra plug-in classes beside lv2:Plugin, as Turtle ("lv2:DistortionPlugin, ...").
    const char* classes = "";
    std::vector<ControlPort> controls;
};

// The model's description; defined by the model.
const Model& model();

// Port indices of a plug-in with `channels` audio channels in and out: the
// audio inputs, the audio outputs, one control port per parameter in the
// model's order, then enabled, freewheel, latency and notify (an atom output
// through which the plug-in tells the host that its state changed).
struct PortLayout
{
    int channels = 2;
    int numControls = 0;

    int audioIn (int ch) const noexcept { return ch; }
    int audioOut (int ch) const noexcept { return channels + ch; }
    int control (int i) const noexcept { return 2 * channels + i; }
    int enabled() const noexcept { return 2 * channels + numControls; }
    int freewheel() const noexcept { return enabled() + 1; }
    int latency() const noexcept { return enabled() + 2; }
    int notify() const noexcept { return enabled() + 3; }
    int numPorts() const noexcept { return enabled() + 4; }
};

// A host's port value as the parameter's normalised value, and back. A
// continuous port's value v gives (v - minimum) / (maximum - minimum), worked
// out in double precision and rounded to a millionth of the range: so a value
// written in decimals gives the normalised value those decimals say (8.1 on a
// 0 to 10 port is exactly the normalised 0.81 that the panel and the programs
// use; a single-precision division would give the float after it, and some
// programs' values could not be reached from a port at all). A toggle is on
// above zero, as LV2 defines it; an enumeration's value is rounded to its
// nearest item.
inline float toNormalised (const ControlPort& port, float value, int numItems)
{
    if (! std::isfinite (value))
        value = 0.0f;
    switch (port.kind)
    {
        case ControlKind::continuous:
        {
            const double v = ((double) value - (double) port.minimum) / ((double) port.maximum - (double) port.minimum);
            const double millionths = std::nearbyint ((v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v)) * 1e6);
            return (float) (millionths / 1e6);
        }
        case ControlKind::toggled:
            return value > 0.0f ? 1.0f : 0.0f; // LV2: a toggle is on above zero
        case ControlKind::enumeration:
        {
            const int last = numItems > 1 ? numItems - 1 : 1;
            const float item = std::nearbyint (value);
            return (item < 0.0f ? 0.0f : (item > (float) last ? (float) last : item)) / (float) last;
        }
    }
    return 0.0f;
}

inline float fromNormalised (const ControlPort& port, float normalised, int numItems)
{
    switch (port.kind)
    {
        case ControlKind::continuous:
            return (float) ((double) port.minimum + (double) normalised * ((double) port.maximum - (double) port.minimum));
        case ControlKind::toggled:
            return normalised > 0.5f ? 1.0f : 0.0f;
        case ControlKind::enumeration:
            return std::nearbyint (normalised * (float) (numItems > 1 ? numItems - 1 : 1));
    }
    return 0.0f;
}
} // namespace Zanth::Lv2
