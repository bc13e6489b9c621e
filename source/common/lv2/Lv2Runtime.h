#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/core/lv2.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace Zanth::Lv2
{
// The framework is initialised while any plug-in instance or panel of this
// library exists, and shut down with the last of them, before the host may
// unload the library: nothing of the framework (its timer thread, its
// singletons) outlives the code it runs.
class Runtime
{
public:
    Runtime()
    {
        const std::lock_guard<std::mutex> lock (mutex());
        if (count()++ == 0)
            initialiser() = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    ~Runtime()
    {
        const std::lock_guard<std::mutex> lock (mutex());
        if (--count() == 0)
            initialiser().reset();
    }
    Runtime (const Runtime&) = delete;
    Runtime& operator= (const Runtime&) = delete;

    // Held while the framework's messages are handled (a panel's idle call)
    // and while an instance is destroyed. A host may free one instance on any
    // of its threads while another instance's panel handles messages on the
    // UI thread, and the framework's message callbacks (timers of every
    // instance among them) must not find their object half destroyed: the
    // framework stops a timer without waiting for a callback in progress.
    // Recursive: a host may free an instance from inside a panel's call.
    static std::recursive_mutex& dispatchLock()
    {
        static std::recursive_mutex m;
        return m;
    }

private:
    static std::mutex& mutex() { static std::mutex m; return m; }
    static int& count() { static int n = 0; return n; }
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI>& initialiser()
    {
        static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> i;
        return i;
    }
};

// The data of the host's feature `uri`, or null when the host does not offer it.
inline void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp (features[i]->URI, uri) == 0)
            return features[i]->data;
    return nullptr;
}
} // namespace Zanth::Lv2
