#pragma once

#include <algorithm>

namespace Zanth
{
// What feeds the amplifier in the Standalone, where a guitar is usually
// plugged into one input of a two-input interface: that input alone, heard in
// both ears, or both inputs as a stereo pair. The plug-in formats keep their
// buses as the host sets them; this is the Standalone's own routing.
enum class InputChoice
{
    input1 = 0, // the first input, on both sides
    input2 = 1, // the second input, on both sides
    stereo = 2, // input 1 left, input 2 right
};
constexpr int numInputChoices = 3;

inline InputChoice inputChoiceFrom (int value) noexcept
{
    return value == 1 ? InputChoice::input2 : value == 2 ? InputChoice::stereo : InputChoice::input1;
}

// Routes a block in place before the amplifier: a mono choice copies its input
// onto both channels, so both sides process the same samples and both
// outputs carry exactly the mono amplifier's sound. A block of fewer than two
// channels, and the stereo choice, stay as they are. Allocates nothing.
template <typename Sample>
void routeInputs (InputChoice choice, Sample* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels < 2 || numSamples <= 0 || choice == InputChoice::stereo)
        return;
    const int from = choice == InputChoice::input2 ? 1 : 0;
    std::copy (channels[from], channels[from] + numSamples, channels[1 - from]);
}
} // namespace Zanth
