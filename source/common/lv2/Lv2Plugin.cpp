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

#include "../dsp/SoftBypass.h"
#include "../processor/BaseProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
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
        // Without a URID map (a minimal host) the plug-in runs with the
        // defaults: no state keys, and runs split at the default largest block.
        const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
        auto urid = [map] (const char* uri) { return map != nullptr ? map->map (map->handle, uri) : LV2_URID { 0 }; };
        atomInt = urid (LV2_ATOM__Int);
        atomBool = urid (LV2_ATOM__Bool);
        atomString = urid (LV2_ATOM__String);
        oversamplingKey = urid (key ("oversampling").c_str());
        ultraOfflineKey = urid (key ("ultraOffline").c_str());
        legacyKey = urid (legacyStateKey().c_str());
        stateChanged = urid (LV2_STATE__StateChanged);
        if (map != nullptr)
            lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (map));

        // The largest block the host will run, if it says; longer runs are split.
        const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
        if (map != nullptr && options != nullptr)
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
        held = std::make_unique<std::atomic<bool>[]> (controls.size());
        // The host's ports are the parameters' values: the block reads them
        // from cells of this instance, written by run() without any parameter
        // notification (the panel learns of them through port events).
        for (int i = 0; i < processor->numParameters; ++i)
        {
            cells[i].store (processor->rawValues[i]->load());
            cellPointers[i] = &cells[i];
        }
        processor->readValuesFrom (cellPointers);
        // The framework's parameter tree copies the parameters' values into
        // its state tree from a timer of the message thread. Here the host's
        // ports hold the values, and while no panel is open nobody handles
        // the message thread's queue: the timer's messages would pile up in it
        // for as long as the host runs. So that timer is stopped (the tree is
        // still brought up to date whenever it is copied). The cast reaches
        // the tree's private timer base, which a C-style cast may name.
        ((juce::Timer*) &processor->parameters)->stopTimer();
        audioIn.assign ((size_t) numChannels, nullptr);
        audioOut.assign ((size_t) numChannels, nullptr);
        buffer.setSize (numChannels, maxBlock);
        prepare();
        announcedSettings = settingsNow();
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
        if (p == layout.notify())
            notifyPort = static_cast<LV2_Atom_Sequence*> (data);
    }

    // A host activates after instantiating and after deactivating: the
    // processor starts from rest each time.
    void activate() { prepare(); }

    void run (uint32_t numSamples) noexcept
    {
        // A port the host does not connect has its default: not freewheeling.
        processor->setNonRealtime (freewheelPort != nullptr && isOn (*freewheelPort));

        // The ports' values reach the processor before the block they are set for.
        for (size_t i = 0; i < controlPorts.size(); ++i)
        {
            if (controlPorts[i] == nullptr)
                continue;
            const float value = *controlPorts[i];
            if (std::memcmp (&value, &lastControls[i], sizeof (float)) != 0)
            {
                lastControls[i] = value;
                held[i].store (false);
                const auto& control = controls[i];
                cells[control.port->parameterIndex].store (control.parameter->convertFrom0to1 (toNormalised (*control.port, value, control.numItems)));
            }
        }

        const bool enabled = enabledPort == nullptr || isOn (*enabledPort);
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
            // The amplifier runs while bypassed too, so that it is where the
            // signal has taken it when it fades back in.
            const float* dry[2] { audioIn[0] != nullptr ? audioIn[0] + done : silence.data(),
                                  channels > 1 && audioIn[1] != nullptr ? audioIn[1] + done : silence.data() };
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
            processor->processBlock (block, midi);
            bypass.process (dry, buffer.getArrayOfWritePointers(), n, enabled);
            for (int ch = 0; ch < channels; ++ch)
                if (audioOut[(size_t) ch] != nullptr)
                    std::memcpy (audioOut[(size_t) ch] + done, buffer.getReadPointer (ch), sizeof (float) * (size_t) n);
            done += n;
        }
        if (latencyPort != nullptr)
            *latencyPort = (float) processor->getLatencySamples();
        notifyStateChanges();
    }

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        if (oversamplingKey == 0)
            return LV2_STATE_SUCCESS; // no URID map: nothing to key the settings by
        const int32_t oversampling = processor->getOversampling();
        const int32_t ultraOffline = processor->getUltraWhenOffline() ? 1 : 0;
        store (handle, oversamplingKey, &oversampling, sizeof oversampling, atomInt, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        store (handle, ultraOfflineKey, &ultraOffline, sizeof ultraOffline, atomBool, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        // Values of an earlier release's session that the host's ports do not
        // carry yet go back into the state as that release's chunk, holding
        // just those parameters, so that the next load has them again.
        const auto chunk = heldChunk();
        if (chunk.isNotEmpty())
            store (handle, legacyKey, chunk.toRawUTF8(), chunk.getNumBytesAsUTF8() + 1, atomString, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        return LV2_STATE_SUCCESS;
    }

    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        if (oversamplingKey == 0)
            return LV2_STATE_SUCCESS;
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        // A session of an earlier release: its chunk holds the parameters and
        // the settings. The host restores no values for the new ports (a
        // plug-in cannot write its input ports), so each parameter the chunk
        // holds keeps the chunk's value, and is held, until the host's port
        // for it changes; the panel, when it opens, hands the held values to
        // the host as the ports' values.
        for (size_t i = 0; i < controls.size(); ++i)
            held[i].store (false);
        if (const void* legacy = retrieve (handle, legacyKey, &size, &type, &flags); legacy != nullptr && type == atomString)
        {
            juce::MemoryBlock chunk;
            if (chunk.fromBase64Encoding (juce::String::fromUTF8 (static_cast<const char*> (legacy), (int) strnlen (static_cast<const char*> (legacy), size)))
                && processor->parseStateChunk (chunk.getData(), (int) chunk.getSize()) != nullptr)
            {
                processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
                for (size_t i = 0; i < controls.size(); ++i)
                {
                    const int index = controls[i].port->parameterIndex;
                    if (processor->appendedWithoutValue[controls[i].parameter->getParameterIndex()].load())
                        continue; // not in the chunk
                    cells[index].store (processor->rawValues[index]->load());
                    if (controlPorts[i] != nullptr)
                        lastControls[i] = *controlPorts[i];
                    // Held unless the host's port already says the same.
                    held[i].store (controlPorts[i] == nullptr || *controlPorts[i] != portValueOf (i));
                }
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
        // The host's own change: nothing to tell it.
        announcedSettings = settingsNow();
        return LV2_STATE_SUCCESS;
    }

    // The ports whose values an earlier release's session holds and the host
    // does not know yet, with those values as the host's port values.
    std::vector<std::pair<uint32_t, float>> heldPortValues() const
    {
        std::vector<std::pair<uint32_t, float>> values;
        for (size_t i = 0; i < controls.size(); ++i)
            if (held[i].load())
                values.emplace_back ((uint32_t) layout.control ((int) i), portValueOf (i));
        return values;
    }

    // Control i's value now, in its port's units.
    float portValueOf (size_t i) const
    {
        const auto& control = controls[i];
        return fromNormalised (*control.port, control.parameter->convertTo0to1 (cells[control.port->parameterIndex].load()), control.numItems);
    }

private:
    void prepare()
    {
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor->prepareToPlay (sampleRate, maxBlock);
        bypass.prepare (layout.channels, processor->getLatencySamples(), juce::jmax (1, (int) std::lround (bypassFadeSeconds * sampleRate)), maxBlock);
        silence.assign ((size_t) maxBlock, 0.0f);
    }

    // The settings that are no port (the panel's oversampling choices), as one number.
    int settingsNow() const noexcept
    {
        return processor->getOversampling() * 2 + (processor->getUltraWhenOffline() ? 1 : 0);
    }

    // The notify port's sequence for this run: a state-changed notice when a
    // setting that no port carries has changed since the last one (the panel's
    // oversampling menu), so that the host knows its saved state is stale.
    void notifyStateChanges() noexcept
    {
        const int settings = settingsNow();
        const bool changed = settings != announcedSettings;
        if (notifyPort == nullptr || stateChanged == 0)
            return;
        const uint32_t capacity = notifyPort->atom.size;
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (notifyPort), capacity);
        LV2_Atom_Forge_Frame sequence;
        if (lv2_atom_forge_sequence_head (&forge, &sequence, 0) == 0)
            return;
        if (changed && lv2_atom_forge_frame_time (&forge, 0) != 0)
        {
            LV2_Atom_Forge_Frame object;
            if (lv2_atom_forge_object (&forge, &object, 0, stateChanged) != 0)
            {
                lv2_atom_forge_pop (&forge, &object);
                announcedSettings = settings;
            }
        }
        lv2_atom_forge_pop (&forge, &sequence);
    }

    // LV2's toggled ports are on above zero.
    static bool isOn (float value) noexcept { return value > 0.0f; }

    // The state chunk of the parameters still held from an earlier release's
    // session, or nothing.
    juce::String heldChunk() const
    {
        bool any = false;
        for (size_t i = 0; i < controls.size(); ++i)
            any = any || held[i].load();
        if (! any)
            return {};
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        auto xml = processor->parseStateChunk (state.getData(), (int) state.getSize());
        if (xml == nullptr)
            return {};
        for (size_t i = 0; i < controls.size(); ++i)
        {
            const auto id = processor->parameterIds[controls[i].port->parameterIndex];
            if (auto* child = xml->getChildByAttribute ("id", id))
            {
                if (held[i].load())
                    child->setAttribute ("value", (double) cells[controls[i].port->parameterIndex].load());
                else
                    xml->removeChildElement (child, true);
            }
        }
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
        return chunk.toBase64Encoding();
    }

    static constexpr double bypassFadeSeconds = 0.02;

    static constexpr int defaultMaxBlock = 4096;

    Runtime runtime;
    PortLayout layout;
    LV2_URID atomInt = 0, atomBool = 0, atomString = 0, oversamplingKey = 0, ultraOfflineKey = 0, legacyKey = 0, stateChanged = 0;
    LV2_Atom_Forge forge {};
    LV2_Atom_Sequence* notifyPort = nullptr;
    int announcedSettings = 0;
    int maxBlock = defaultMaxBlock;
    double sampleRate = 48000.0;

    std::unique_ptr<juce::AudioProcessor> owned;
    BaseProcessor* processor = nullptr;
    std::vector<BoundControl> controls;
    std::vector<const float*> controlPorts;
    std::vector<float> lastControls;
    std::vector<const float*> audioIn;
    std::vector<float*> audioOut;
    std::atomic<float> cells[BaseProcessor::maxParameters] {};
    const std::atomic<float>* cellPointers[BaseProcessor::maxParameters] {};
    std::unique_ptr<std::atomic<bool>[]> held; // per control: the value is an earlier session's, not the port's
    DSP::SoftBypass bypass;
    std::vector<float> silence;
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
        // Made and destroyed while no panel handles the framework's messages
        // (see Runtime::dispatchLock): its timers' callbacks never meet a
        // half-made or half-destroyed instance.
        const std::lock_guard<std::recursive_mutex> notWhileDispatching (Runtime::dispatchLock());
        auto instance = std::make_unique<Instance> (rate, channels, features);
        return instance->ok() ? instance.release() : nullptr;
    }

    void connectPort (LV2_Handle h, uint32_t port, void* data) { static_cast<Instance*> (h)->connect (port, data); }
    void activate (LV2_Handle h) { static_cast<Instance*> (h)->activate(); }
    void run (LV2_Handle h, uint32_t n) { static_cast<Instance*> (h)->run (n); }
    void deactivate (LV2_Handle) {}
    void cleanup (LV2_Handle h)
    {
        const std::lock_guard<std::recursive_mutex> notWhileDispatching (Runtime::dispatchLock());
        delete static_cast<Instance*> (h);
    }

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

std::vector<std::pair<uint32_t, float>> heldPortValues (LV2_Handle instance)
{
    return instance != nullptr ? static_cast<Instance*> (instance)->heldPortValues() : std::vector<std::pair<uint32_t, float>> {};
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
