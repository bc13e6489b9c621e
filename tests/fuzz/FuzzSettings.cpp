// Fuzzes the settings file reader: any text gives three valid settings.

#include "common/gui/Menu.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto settings = Zanth::Menu::parseSettings (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));
    // Sensitivity and size are tested as ranges, which relies on the named constants being the
    // lowest and highest of their values; the knob mode must equal one of two.
    const bool valid = (settings.knobMode == Zanth::KnobModeLinear || settings.knobMode == Zanth::KnobModeCircular)
                       && settings.knobSensitivity >= Zanth::SensitivityNormal && settings.knobSensitivity <= Zanth::SensitivityLow
                       && settings.uiSize >= Zanth::UiSizeXS && settings.uiSize <= Zanth::UiSizeXXL;
    // Aborting is what makes the fuzzer report the input.
    if (! valid)
        std::abort();
    return 0;
}
