// The LV2 entry point: the model's processor as a stereo and a mono LV2
// plug-in with one plain control port per parameter (see Lv2Description for
// the Turtle that declares them), built on LV2's own C interfaces: core,
// URID, options, buffer sizes and state; and the panel as their X11 UI (Lv2Ui).
//
// Threads: instantiate, activate, deactivate, cleanup and the state interface
// run on the host's non-real-time threads; run() on its audio thread, where
// only the processor's own block path and its parameters' notifications run.

#include "Lv2Controls.h"
#include "Lv2Ports.h"
#include "Lv2Runtime.h"
#include "Lv2Ui.h"

#include "../processor/BaseProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace Zanth::Lv2
{
namespace
{
    // Keys of the state this entry point keeps, and the chunk of earlier
    // releases (the framework's LV2 wrapper, which kept the processor's state
    // chunk base-64 under "<uri>:StateString").
    std::string key (const char* name) { return std::string (model().stereoUri) + "#" + name; }
    std::string legacyStateKey() { return std::string (model().stereoUri) + ":StateString"; }
} // namespace

class Instance
{
public:
    Instance (double rate, int numChannels, const LV2_Feature* const* features)
        : layout { numChannels, (int) model().controls.size() }
    {
        const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
        if (map == nullptr)
            return;
        auto urid = [map] (const char* uri) { return map->map (map->handle, uri); };
        atomInt = urid (LV2_ATOM__Int);
        atomBool = urid (LV2_ATOM__Bool);
        atomString = urid (LV2_ATOM__String);
        oversamplingKey = urid (key ("oversampling").c_str());
        ultraOfflineKey = urid (key ("ultraOffline").c_str());
        legacyKey = urid (legacyStateKey().c_str());

        // The largest block the host will run, if it says; longer runs are split.
        if (const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options)))
        {
            const LV2_URID maxKey = urid (LV2_BUF_SIZE__maxBlockLength);
            const LV2_URID nominalKey = urid (LV2_BUF_SIZE__nominalBlockLength);
            for (const auto* o = options; o->key != 0; ++o)
                if ((o->key == maxKey || (o->key == nominalKey && maxBlock == defaultMaxBlock)) && o->type == atomInt && o->size == sizeof (int32_t))
                    maxBlock = juce::jlimit (1, 1 << 16, (int) *static_cast<const int32_t*> (o->value));
        }

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        owned.reset (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor = dynamic_cast<BaseProcessor*> (owned.get());
        if (processor == nullptr)
            return;
        juce::AudioProcessor::BusesLayout buses;
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        buses.inputBuses.add (set);
        buses.outputBuses.add (set);
        if (! processor->setBusesLayout (buses))
        {
            processor = nullptr;
            return;
        }
        sampleRate = rate;

        controls = bindControls (*processor, model());
        controlPorts.assign (controls.size(), nullptr);
        lastControls.assign (controls.size(), std::numeric_limits<float>::quiet_NaN());
        audioIn.assign ((size_t) numChannels, nullptr);
        audioOut.assign ((size_t) numChannels, nullptr);
        buffer.setSize (numChannels, maxBlock);
        prepare();
    }

    bool ok() const noexcept { return processor != nullptr; }
    BaseProcessor* getProcessor() const noexcept { return processor; }

    void connect (uint32_t port, void* data) noexcept
    {
        const int p = (int) port;
        for (int ch = 0; ch < layout.channels; ++ch)
        {
            if (p == layout.audioIn (ch))
                audioIn[(size_t) ch] = static_cast<const float*> (data);
            if (p == layout.audioOut (ch))
                audioOut[(size_t) ch] = static_cast<float*> (data);
        }
        for (int i = 0; i < layout.numControls; ++i)
            if (p == layout.control (i))
                controlPorts[(size_t) i] = static_cast<const float*> (data);
        if (p == layout.enabled())
            enabledPort = static_cast<const float*> (data);
        if (p == layout.freewheel())
            freewheelPort = static_cast<const float*> (data);
        if (p == layout.latency())
            latencyPort = static_cast<float*> (data);
    }

    // A host activates after instantiating and after deactivating: the
    // processor starts from rest each time.
    void activate() { prepare(); }

    void run (uint32_t numSamples) noexcept
    {
        if (freewheelPort != nullptr)
            processor->setNonRealtime (*freewheelPort > 0.5f);

        // The ports' values reach the processor before the block they are set for.
        for (size_t i = 0; i < controlPorts.size(); ++i)
        {
            if (controlPorts[i] == nullptr)
                continue;
            const float value = *controlPorts[i];
            if (std::memcmp (&value, &lastControls[i], sizeof (float)) != 0)
            {
                lastControls[i] = value;
                controls[i].parameter->setValueNotifyingHost (toNormalised (*controls[i].port, value, controls[i].numItems));
            }
        }

        const bool enabled = enabledPort == nullptr || *enabledPort > 0.5f;
        const int channels = layout.channels;
        for (int done = 0; done < (int) numSamples;)
        {
            const int n = juce::jmin (maxBlock, (int) numSamples - done);
            for (int ch = 0; ch < channels; ++ch)
            {
                if (audioIn[(size_t) ch] != nullptr)
                    std::memcpy (buffer.getWritePointer (ch), audioIn[(size_t) ch] + done, sizeof (float) * (size_t) n);
                else
                    buffer.clear (ch, 0, n);
            }
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
            if (enabled)
                processor->processBlock (block, midi);
            else
                processor->processBlockBypassed (block, midi);
            for (int ch = 0; ch < channels; ++ch)
                if (audioOut[(size_t) ch] != nullptr)
                    std::memcpy (audioOut[(size_t) ch] + done, buffer.getReadPointer (ch), sizeof (float) * (size_t) n);
            done += n;
        }
        if (latencyPort != nullptr)
            *latencyPort = (float) processor->getLatencySamples();
    }

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        const int32_t oversampling = processor->getOversampling();
        const int32_t ultraOffline = processor->getUltraWhenOffline() ? 1 : 0;
        store (handle, oversamplingKey, &oversampling, sizeof oversampling, atomInt, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        store (handle, ultraOfflineKey, &ultraOffline, sizeof ultraOffline, atomBool, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        return LV2_STATE_SUCCESS;
    }

    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        // A session of an earlier release: its chunk holds the parameters and
        // the settings. The host restores no values for the new ports, so their
        // current values do not override the chunk's until they change.
        if (const void* legacy = retrieve (handle, legacyKey, &size, &type, &flags); legacy != nullptr && type == atomString)
        {
            juce::MemoryBlock chunk;
            if (chunk.fromBase64Encoding (juce::String::fromUTF8 (static_cast<const char*> (legacy), (int) strnlen (static_cast<const char*> (legacy), size))))
            {
                processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
                for (size_t i = 0; i < controlPorts.size(); ++i)
                    if (controlPorts[i] != nullptr)
                        lastControls[i] = *controlPorts[i];
            }
        }
        int oversampling = processor->getOversampling();
        bool ultraOffline = processor->getUltraWhenOffline();
        if (const void* value = retrieve (handle, oversamplingKey, &size, &type, &flags); value != nullptr && type == atomInt && size == sizeof (int32_t))
            oversampling = (int) *static_cast<const int32_t*> (value);
        if (const void* value = retrieve (handle, ultraOfflineKey, &size, &type, &flags); value != nullptr && type == atomBool && size == sizeof (int32_t))
            ultraOffline = *static_cast<const int32_t*> (value) != 0;
        processor->setOversampling (oversampling);
        processor->setUltraWhenOffline (ultraOffline);
        return LV2_STATE_SUCCESS;
    }

private:
    void prepare()
    {
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor->prepareToPlay (sampleRate, maxBlock);
    }

    static constexpr int defaultMaxBlock = 4096;

    Runtime runtime;
    PortLayout layout;
    LV2_URID atomInt = 0, atomBool = 0, atomString = 0, oversamplingKey = 0, ultraOfflineKey = 0, legacyKey = 0;
    int maxBlock = defaultMaxBlock;
    double sampleRate = 48000.0;

    std::unique_ptr<juce::AudioProcessor> owned;
    BaseProcessor* processor = nullptr;
    std::vector<BoundControl> controls;
    std::vector<const float*> controlPorts;
    std::vector<float> lastControls;
    std::vector<const float*> audioIn;
    std::vector<float*> audioOut;
    const float* enabledPort = nullptr;
    const float* freewheelPort = nullptr;
    float* latencyPort = nullptr;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

namespace
{
    template <int channels>
    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
    {
        auto instance = std::make_unique<Instance> (rate, channels, features);
        return instance->ok() ? instance.release() : nullptr;
    }

    void connectPort (LV2_Handle h, uint32_t port, void* data) { static_cast<Instance*> (h)->connect (port, data); }
    void activate (LV2_Handle h) { static_cast<Instance*> (h)->activate(); }
    void run (LV2_Handle h, uint32_t n) { static_cast<Instance*> (h)->run (n); }
    void deactivate (LV2_Handle) {}
    void cleanup (LV2_Handle h) { delete static_cast<Instance*> (h); }

    LV2_State_Status saveState (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    {
        return static_cast<Instance*> (h)->save (store, handle);
    }
    LV2_State_Status restoreState (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    {
        return static_cast<Instance*> (h)->restore (retrieve, handle);
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { saveState, restoreState };
        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
    }
} // namespace

BaseProcessor* processorOf (LV2_Handle instance)
{
    return instance != nullptr ? static_cast<Instance*> (instance)->getProcessor() : nullptr;
}
} // namespace Zanth::Lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace Zanth::Lv2;
    static const LV2_Descriptor descriptors[] = {
        { model().stereoUri, instantiate<2>, connectPort, activate, run, deactivate, cleanup, extensionData },
        { model().monoUri, instantiate<1>, connectPort, activate, run, deactivate, cleanup, extensionData },
    };
    return index < 2 ? &descriptors[index] : nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? Zanth::Lv2::uiDescriptor() : nullptr;
}
