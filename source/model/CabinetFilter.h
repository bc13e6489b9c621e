#pragma once

#include "../common/dsp/FilterSection.h"

#include <array>

namespace Zanth::RX12
{
// Loudspeaker-cabinet response at the host rate: low cut, low shelf, lower-mid
// dip, presence shelf and a steep high cut, run as six second-order sections.
constexpr int numCabinetSections = 6;

std::array<DSP::FilterSection, numCabinetSections> designCabinet (double sampleRate);
} // namespace Zanth::RX12
