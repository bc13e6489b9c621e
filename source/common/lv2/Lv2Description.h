#pragma once

#include "Lv2Ports.h"

#include <string>
#include <vector>

namespace Zanth
{
class BaseProcessor;
}

namespace Zanth::Lv2
{
struct TurtleFile
{
    std::string name; // file name inside the bundle
    std::string text;
};

// The Turtle of the bundle, made from the processor's own tables (parameter
// names, defaults and choices, programs, product name, maker and version) and
// the model's ports: the manifest, a stereo and a mono plug-in with plain
// control ports, and the programs as presets that set those ports. The same
// processor and model always give the same bytes.
//
// `processor` must be freshly made (its parameters at their defaults).
// Throws std::runtime_error when a program's value cannot be written as a
// port value that gives back exactly the program's normalised value.
std::vector<TurtleFile> describeBundle (BaseProcessor& processor, const Model& model, const std::string& binaryName);

// The shortest decimal text of a port value whose conversion gives back
// exactly `normalised` (a continuous port), or the item for a switch.
std::string portValueText (const ControlPort& port, float normalised, int numItems);

// LV2's version numbers for a release "major.minor.patch": minor is
// 2 * (100 * major + minor) (even: a release), micro the patch.
void lv2Version (const std::string& version, int& minor, int& micro);
} // namespace Zanth::Lv2
