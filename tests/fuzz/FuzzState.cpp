// Fuzzes the state chunk loader: no input may crash it, and input that is not
// a usable chunk must change nothing.

#include "model/VandrelRX12Processor.h"

#include <cstdlib>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    Zanth::VandrelRX12Processor processor;
    juce::MemoryBlock defaults;

    Fixture() { processor.getStateInformation (defaults); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture f;
    f.processor.setStateInformation (f.defaults.getData(), (int) f.defaults.getSize());

    const bool usable = f.processor.parseStateChunk (data, (int) size) != nullptr;

    f.processor.setStateInformation (data, (int) size);
    juce::MemoryBlock after;
    f.processor.getStateInformation (after);
    if (! usable && after != f.defaults)
        std::abort(); // an unusable chunk changed the state
    return 0;
}
