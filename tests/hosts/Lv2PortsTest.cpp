// The LV2 plug-ins, hosted with lilv as an LV2 host runs them: what the
// Turtle declares (ports, ranges, presets), and that the control ports drive
// the sound exactly as the same values do in rx12-render and in the processor
// itself; and the panel's side of the control ports.

#include "common/lv2/Lv2PanelPorts.h"
#include "common/lv2/Lv2Ports.h"
#include "model/VandrelRX12Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../common/Lv2UridMap.h"
#include "../common/IgnoreXErrors.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

namespace
{
using Zanth::Lv2::Urids;
namespace Lv2 = Zanth::Lv2;

constexpr int block = 512;

// One URID map for every instance and state, as a host has.
Urids urids;
LV2_URID_Map mapData { &urids, Urids::map };
LV2_URID_Unmap unmapData { &urids, Urids::unmap };

struct World
{
    World()
    {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, RX12_LV2_BUNDLE "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
    }
    ~World() { lilv_world_free (world); }

    const LilvPlugin* plugin (const char* uri) const
    {
        LilvNode* node = lilv_new_uri (world, uri);
        const LilvPlugin* p = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return p;
    }

    LilvWorld* world;
};

// One instance with every port connected; the test sets the control values.
struct Host
{
    // withMap false: a minimal host that offers no features at all.
    Host (World& w, const char* uri, double rate = 44100.0, bool withMap = true) : world (w)
    {
        plugin = w.plugin (uri);
        if (plugin == nullptr)
            return;
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        const LV2_Feature* none[] = { nullptr };
        instance = lilv_plugin_instantiate (plugin, rate, withMap ? features : none);
        if (instance == nullptr)
            return;
        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        values.assign (numPorts, 0.0f);
        audio.assign (numPorts, std::vector<float> (block, 0.0f));
        LilvNode* audioClass = lilv_new_uri (w.world, LV2_CORE__AudioPort);
        LilvNode* atomClass = lilv_new_uri (w.world, LV2_ATOM__AtomPort);
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            index[symbol] = i;
            if (lilv_port_is_a (plugin, port, audioClass))
                lilv_instance_connect_port (instance, i, audio[i].data());
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                notify.assign (4096, 0);
                lilv_instance_connect_port (instance, i, notify.data());
            }
            else
            {
                LilvNode* def = nullptr;
                lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
                values[i] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
                lilv_node_free (def);
                lilv_instance_connect_port (instance, i, &values[i]);
            }
        }
        lilv_node_free (audioClass);
        lilv_node_free (atomClass);
        lilv_instance_activate (instance);
    }
    ~Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    float& control (const std::string& symbol) { return values.at (index.at (symbol)); }

    // The state-changed notices in the notify port's sequence of the last run.
    int countStateChanged()
    {
        int found = 0;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (notify.data());
        if (notify.empty() || sequence->atom.type != Urids::map (&urids, LV2_ATOM__Sequence))
            return 0;
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
            if (event->body.type == Urids::map (&urids, LV2_ATOM__Object)
                && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == Urids::map (&urids, LV2_STATE__StateChanged))
                ++found;
        return found;
    }

    // Runs `input` through in blocks; `beforeBlock` may set ports at a block's start.
    template <typename Hook>
    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input, Hook&& beforeBlock)
    {
        const int channels = input.getNumChannels();
        juce::AudioBuffer<float> output (channels, input.getNumSamples());
        for (int start = 0, b = 0; start < input.getNumSamples(); start += block, ++b)
        {
            beforeBlock (b);
            const int n = juce::jmin (block, input.getNumSamples() - start);
            for (int ch = 0; ch < channels; ++ch)
                std::copy (input.getReadPointer (ch, start), input.getReadPointer (ch, start) + n,
                           audio[index.at ("audio_in_" + std::to_string (ch + 1))].begin());
            if (! notify.empty()) // the space the plug-in may fill
                *reinterpret_cast<LV2_Atom*> (notify.data()) = { (uint32_t) (notify.size() - sizeof (LV2_Atom)), Urids::map (&urids, LV2_ATOM__Sequence) };
            lilv_instance_run (instance, (uint32_t) n);
            stateChangedNotices += countStateChanged();
            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, start, audio[index.at ("audio_out_" + std::to_string (ch + 1))].data(), n);
        }
        return output;
    }
    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input)
    {
        return process (input, [] (int) {});
    }

    LilvState* save()
    {
        const LV2_Feature* features[] = { &mapFeature, nullptr };
        return lilv_state_new_from_instance (plugin, instance, &mapData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             LV2_STATE_IS_POD, features);
    }
    void restore (const LilvState* state)
    {
        const LV2_Feature* features[] = { &mapFeature, nullptr };
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
    }

    World& world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::map<std::string, uint32_t> index;
    std::vector<float> values;
    std::vector<uint8_t> notify;
    int stateChangedNotices = 0;
    std::vector<std::vector<float>> audio;
    const int32_t blockLength = block;
    const LV2_Options_Option options[2] = {
        { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), Urids::map (&urids, LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &mapData };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
};

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// A guitar-like test signal: decaying plucked partials, `channels` channels.
juce::AudioBuffer<float> pluck (int channels, int length = 44100)
{
    juce::AudioBuffer<float> s (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int n = 0; n < length; ++n)
        {
            const double t = n / 44100.0;
            s.setSample (ch, n, (float) (0.4 * std::exp (-3.0 * t) * (std::sin (2 * 3.141592653589793 * 110.0 * t) + 0.5 * std::sin (2 * 3.141592653589793 * (220.0 + ch) * t))));
        }
    return s;
}

// rx12-render's output for `input` with the given options (--keep-latency, blocks of 512).
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const juce::StringArray& options)
{
    const auto folder = juce::File::createTempFile ("rx12-lv2-ports");
    folder.createDirectory();
    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (in.createOutputStream().release(), 44100.0, (unsigned) input.getNumChannels(), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples());
    }
    juce::StringArray command { RX12_RENDER_PATH, "--keep-latency", "--block", juce::String (block) };
    command.addArray (options);
    command.add (in.getFullPathName());
    command.add (out.getFullPathName());
    juce::ChildProcess renderer;
    auto result = renderer.start (command) && renderer.waitForProcessToFinish (120000) && renderer.getExitCode() == 0
                      ? readWav (out) : juce::AudioBuffer<float>();
    folder.deleteRecursively();
    return result;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return INFINITY;
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int n = 0; n < a.getNumSamples(); ++n)
            worst = std::max (worst, std::abs (a.getSample (ch, n) - b.getSample (ch, n)));
    return worst;
}
} // namespace

TEST (Lv2Ports, TheTurtleDeclaresBothPluginsPortsAndPresets)
{
    World w;
    juce::ScopedJuceInitialiser_GUI juce;
    Zanth::VandrelRX12Processor processor;
    const struct { const char* uri; const char* name; int channels; } plugins[] = {
        { Lv2::model().stereoUri, "Vandrel RX-12", 2 },
        { Lv2::model().monoUri, "Vandrel RX-12 Mono", 1 },
    };
    for (const auto& p : plugins)
    {
        const LilvPlugin* plugin = w.plugin (p.uri);
        ASSERT_NE (plugin, nullptr) << p.uri;
        LilvNode* name = lilv_plugin_get_name (plugin);
        EXPECT_STREQ (lilv_node_as_string (name), p.name);
        lilv_node_free (name);

        std::string symbols;
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
            symbols += std::string (lilv_node_as_string (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, i)))) + " ";
        EXPECT_EQ (symbols, p.channels == 2 ? "audio_in_1 audio_in_2 audio_out_1 audio_out_2 gain tone volume power output cabinet enabled freewheel latency notify "
                                            : "audio_in_1 audio_out_1 gain tone volume power output cabinet enabled freewheel latency notify ");

        // Ranges and defaults as the panel shows them.
        const struct { const char* symbol; float def, min, max; } ranges[] = {
            { "gain", 5, 0, 10 }, { "tone", 5, 0, 10 }, { "volume", 5, 0, 10 },
            { "power", 1, 0, 1 }, { "output", 0, 0, 1 }, { "cabinet", 1, 0, 1 }, { "enabled", 1, 0, 1 },
        };
        for (const auto& r : ranges)
        {
            LilvNode* symbol = lilv_new_string (w.world, r.symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
            lilv_node_free (symbol);
            ASSERT_NE (port, nullptr) << r.symbol;
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range (plugin, port, &def, &min, &max);
            EXPECT_EQ (lilv_node_as_float (def), r.def) << r.symbol;
            EXPECT_EQ (lilv_node_as_float (min), r.min) << r.symbol;
            EXPECT_EQ (lilv_node_as_float (max), r.max) << r.symbol;
            lilv_node_free (def);
            lilv_node_free (min);
            lilv_node_free (max);
        }
        EXPECT_TRUE (lilv_plugin_has_latency (plugin));
        EXPECT_EQ (lilv_plugin_get_latency_port_index (plugin), (uint32_t) (lilv_plugin_get_num_ports (plugin) - 2)); // before notify

        // Each program as a preset whose port values give its exact normalised values.
        LilvNode* presetClass = lilv_new_uri (w.world, LV2_PRESETS__Preset);
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        EXPECT_EQ (lilv_nodes_size (presets), (unsigned) processor.numPresets);
        Host host (w, p.uri);
        LILV_FOREACH (nodes, i, presets)
        {
            const LilvNode* node = lilv_nodes_get (presets, i);
            lilv_world_load_resource (w.world, node);
            LilvState* state = lilv_state_new_from_world (w.world, &mapData, node);
            ASSERT_NE (state, nullptr);
            const std::string label = lilv_state_get_label (state);
            const Zanth::Preset* preset = nullptr;
            for (int k = 0; k < processor.numPresets; ++k)
                if (processor.presets[k].name.toStdString() == label)
                    preset = &processor.presets[k];
            ASSERT_NE (preset, nullptr) << label;
            lilv_state_restore (state, host.instance, [] (const char* symbol, void* data, const void* value, uint32_t, uint32_t) {
                static_cast<Host*> (data)->control (symbol) = *static_cast<const float*> (value);
            }, &host, 0, nullptr);
            for (const auto& port : Lv2::model().controls)
            {
                auto* parameter = processor.parameters.getParameter (processor.parameterIds[port.parameterIndex]);
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                EXPECT_EQ (Lv2::toNormalised (port, host.control (port.symbol), choice != nullptr ? choice->choices.size() : 0),
                           preset->values[port.parameterIndex])
                    << label << " " << port.symbol;
            }
            lilv_state_free (state);
        }
        lilv_nodes_free (presets);
        lilv_node_free (presetClass);
    }
}

TEST (Lv2Ports, ControlPortsDriveTheSoundExactly)
{
    World w;
    juce::ScopedJuceInitialiser_GUI juce;

    // Both plug-ins against rx12-render with the same values ("Lead" by hand).
    for (int channels : { 2, 1 })
    {
        Host host (w, channels == 2 ? Lv2::model().stereoUri : Lv2::model().monoUri);
        ASSERT_NE (host.instance, nullptr);
        host.control ("gain") = 8.6f;
        host.control ("tone") = 9.1f;
        host.control ("volume") = 2.4f;
        host.control ("output") = 1.0f;
        const auto input = pluck (channels);
        const auto output = host.process (input);
        // The values the ports give, as rx12-render takes them (0.86, 0.91, 0.24).
        auto normalised = [] (const char* symbol, float value) {
            for (const auto& port : Lv2::model().controls)
                if (std::string (port.symbol) == symbol)
                    return juce::String (Lv2::toNormalised (port, value, 0), 9);
            return juce::String();
        };
        const auto expected = render (input, { "--gain", normalised ("gain", 8.6f), "--tone", normalised ("tone", 9.1f),
                                               "--volume", normalised ("volume", 2.4f), "--output", "high" });
        EXPECT_EQ (largestDifference (output, expected), 0.0f) << channels << " channels";
        EXPECT_EQ (host.control ("latency"), 32.0f);
    }

    // A change in mid-render reaches the processor at the start of its block,
    // as a host's automation does with the processor itself.
    const auto input = pluck (2);
    Host host (w, Lv2::model().stereoUri);
    const auto output = host.process (input, [&] (int b) { if (b == 20) host.control ("gain") = 7.5f; if (b == 40) host.control ("cabinet") = 0.0f; });
    Zanth::VandrelRX12Processor direct;
    direct.prepareToPlay (44100.0, block);
    juce::AudioBuffer<float> expected (input);
    juce::MidiBuffer midi;
    for (int start = 0, b = 0; start < input.getNumSamples(); start += block, ++b)
    {
        if (b == 20)
            direct.parameters.getParameter ("Gain")->setValueNotifyingHost (0.75f);
        if (b == 40)
            direct.parameters.getParameter ("Cabinet")->setValueNotifyingHost (0.0f);
        juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, start, juce::jmin (block, input.getNumSamples() - start));
        direct.processBlock (view, midi);
    }
    EXPECT_EQ (largestDifference (output, expected), 0.0f);

    // Disabled: the input delayed by the latency, untouched.
    Host bypassed (w, Lv2::model().stereoUri);
    bypassed.control ("enabled") = 0.0f;
    const auto delayed = bypassed.process (input);
    for (int n = 0; n < input.getNumSamples(); ++n)
        ASSERT_EQ (delayed.getSample (1, n), n < 32 ? 0.0f : input.getSample (1, n - 32)) << n;
}

// The largest step from one sample to the next in samples [from, to) of any channel.
float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float step = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int n = std::max (1, from); n < to; ++n)
            step = std::max (step, std::abs (b.getSample (ch, n) - b.getSample (ch, n - 1)));
    return step;
}

TEST (Lv2Ports, TogglesAreOnAboveZeroAndTheBypassFades)
{
    World w;
    juce::ScopedJuceInitialiser_GUI juce;

    // LV2's toggles are on above zero: 0.3 sounds like 1; and a host that
    // offers no features at all (no URID map) gets the same sound.
    const auto input = pluck (2, 8192);
    Host reference (w, Lv2::model().stereoUri);
    const auto on = reference.process (input);
    for (const char* toggle : { "power", "cabinet", "enabled" })
    {
        Host host (w, Lv2::model().stereoUri);
        host.control (toggle) = 0.3f;
        EXPECT_EQ (largestDifference (host.process (input), on), 0.0f) << toggle << " at 0.3";
    }
    Host minimal (w, Lv2::model().stereoUri, 44100.0, false);
    ASSERT_NE (minimal.instance, nullptr);
    EXPECT_EQ (largestDifference (minimal.process (input), on), 0.0f) << "without a URID map";

    // A sine, enabled throughout, bypassed throughout, and switched: off,
    // on, off again during that fade, and on. No step of the switched output
    // is larger than the largest of the two signals' own; once a fade is
    // over, each is passed on exactly (the amplifier keeps running while
    // bypassed, so it comes back where the signal has taken it).
    juce::AudioBuffer<float> sine (2, 100 * block);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < sine.getNumSamples(); ++n)
            sine.setSample (ch, n, (float) (0.5 * std::sin (2.0 * 3.141592653589793 * 220.0 * n / 44100.0)));
    Host wetHost (w, Lv2::model().stereoUri), dryHost (w, Lv2::model().stereoUri), switchedHost (w, Lv2::model().stereoUri);
    dryHost.control ("enabled") = 0.0f;
    const auto wet = wetHost.process (sine), dry = dryHost.process (sine);
    const auto switched = switchedHost.process (sine, [&] (int b) {
        switchedHost.control ("enabled") = b < 20 || (b >= 40 && b < 41) || b >= 60 ? 1.0f : 0.0f;
    });
    const int settled = 10 * block;
    const float ownStep = std::max (largestStep (wet, settled, wet.getNumSamples()), largestStep (dry, settled, dry.getNumSamples()));
    EXPECT_LE (largestStep (switched, settled, switched.getNumSamples()), ownStep);
    const int fade = (int) std::lround (0.02 * 44100.0);
    auto same = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to) {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int n = from; n < to; ++n)
                if (a.getSample (ch, n) != b.getSample (ch, n))
                    return false;
        return true;
    };
    EXPECT_TRUE (same (switched, wet, 0, 20 * block));
    EXPECT_FALSE (same (switched, wet, 20 * block, 20 * block + fade));
    EXPECT_TRUE (same (switched, dry, 20 * block + fade, 40 * block));
    EXPECT_TRUE (same (switched, dry, 41 * block + block, 60 * block)); // the turned-around fade is back by then
    EXPECT_TRUE (same (switched, wet, 60 * block + fade, switched.getNumSamples()));
}

TEST (Lv2Ports, TheStateKeepsTheSettingsAndLoadsAnEarlierReleasesState)
{
    World w;
    juce::ScopedJuceInitialiser_GUI juce;
    const auto input = pluck (2, 16384);
    LV2_URID_Map& map = mapData;

    // High oversampling and Ultra when rendering offline, given as a host
    // restores a state; saved by one instance, restored into another.
    const std::string given = std::string ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                           "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
                                           "<urn:rx12:given> a pset:Preset ;\n\tlv2:appliesTo <")
                              + Lv2::model().stereoUri + "> ;\n\tstate:state [ <" + Lv2::model().stereoUri + "#oversampling> \"1\"^^xsd:int ; <"
                              + Lv2::model().stereoUri + "#ultraOffline> true ] .\n";
    LilvState* settings = lilv_state_new_from_string (w.world, &map, given.c_str());
    ASSERT_NE (settings, nullptr);
    Host first (w, Lv2::model().stereoUri);
    first.restore (settings);
    lilv_state_free (settings);
    LilvState* saved = first.save();
    ASSERT_NE (saved, nullptr);
    Host second (w, Lv2::model().stereoUri);
    second.restore (saved);
    lilv_state_free (saved);
    EXPECT_EQ (largestDifference (second.process (input), render (input, { "--oversampling", "high" })), 0.0f);
    EXPECT_EQ (second.stateChangedNotices, 0); // the host's own restore is no news to it

    // An export that starts with the instance (freewheel from the first
    // block) with "Ultra when rendering offline": Ultra from the first sample.
    LilvState* again = lilv_state_new_from_string (w.world, &map, given.c_str());
    Host exporting (w, Lv2::model().stereoUri);
    exporting.restore (again);
    lilv_state_free (again);
    exporting.control ("freewheel") = 1.0f;
    EXPECT_EQ (largestDifference (exporting.process (input), render (input, { "--oversampling", "ultra" })), 0.0f);

    // An export that starts and ends while the instance runs (freewheel on at
    // a block's start, off later): each part sounds exactly like a rendering
    // of that part alone, Ultra and then High again, from its first sample:
    // no fade and no silence at either switch.
    {
      // The host ends it by setting the port to 0, or by disconnecting it.
      for (const bool disconnect : { false, true })
      {
        SCOPED_TRACE (disconnect ? "freewheel disconnected" : "freewheel set to 0");
        LilvState* running = lilv_state_new_from_string (w.world, &map, given.c_str());
        Host session (w, Lv2::model().stereoUri);
        session.restore (running);
        lilv_state_free (running);
        constexpr int on = 8 * block, off = 20 * block;
        const auto output = session.process (input, [&] (int b) {
            session.control ("freewheel") = b * block >= on && b * block < off ? 1.0f : 0.0f;
            if (disconnect && b * block == off)
                lilv_instance_connect_port (session.instance, session.index.at ("freewheel"), nullptr);
        });
        auto part = [] (const juce::AudioBuffer<float>& from, int start, int end) {
            juce::AudioBuffer<float> b (from.getNumChannels(), end - start);
            for (int ch = 0; ch < from.getNumChannels(); ++ch)
                b.copyFrom (ch, 0, from, ch, start, end - start);
            return b;
        };
        EXPECT_EQ (largestDifference (part (output, on, off), render (part (input, on, off), { "--oversampling", "ultra" })), 0.0f);
        EXPECT_EQ (largestDifference (part (output, off, input.getNumSamples()), render (part (input, off, input.getNumSamples()), { "--oversampling", "high" })), 0.0f);
      }
    }

    // A state saved by release 3.0.0's LV2: its values and settings load, and
    // the ports' values (which that release did not have) do not override them.
    LilvNode* subject = lilv_new_uri (w.world, "urn:vandrel-rx12:state-saved-by-3.0.0");
    LilvNode* subjectAgain = lilv_node_duplicate (subject);
    LilvState* legacy = lilv_state_new_from_file (w.world, &map, subject, RX12_FIXTURES "/lv2-state-3.0.0.ttl");
    lilv_node_free (subject);
    ASSERT_NE (legacy, nullptr);
    Host old (w, Lv2::model().stereoUri);
    old.restore (legacy);
    lilv_state_free (legacy);
    // Saved again by the new plug-in (the host's ports still at their
    // defaults) and loaded into another instance: the same sound.
    LilvState* resaved = old.save();
    ASSERT_NE (resaved, nullptr);
    Host reloaded (w, Lv2::model().stereoUri);
    reloaded.restore (resaved);
    lilv_state_free (resaved);
    // The same values and settings given to the new plug-in as a host does:
    // the ports, and the settings' state.
    LilvState* settingsAgain = lilv_state_new_from_string (w.world, &map, given.c_str());
    Host now (w, Lv2::model().stereoUri);
    now.restore (settingsAgain);
    lilv_state_free (settingsAgain);
    now.control ("gain") = 8.6f;
    now.control ("tone") = 9.1f;
    now.control ("volume") = 2.4f;
    now.control ("output") = 1.0f;
    const auto expected = now.process (input);
    EXPECT_EQ (largestDifference (old.process (input), expected), 0.0f);
    EXPECT_EQ (largestDifference (reloaded.process (input), expected), 0.0f);

    // The panel opened on such a session hands the earlier values to the host
    // as the ports' values; with them on the ports the sound stays, and from
    // then on the ports alone carry it: a state saved now holds no earlier
    // chunk, and loads with the same sound.
    ignoreXErrors();
    juce::Component window;
    window.setSize (960, 600);
    window.addToDesktop (0);
    window.setVisible (true);
    LilvState* legacyAgain = lilv_state_new_from_file (w.world, &map, subjectAgain, RX12_FIXTURES "/lv2-state-3.0.0.ttl");
    ASSERT_NE (legacyAgain, nullptr);
    Host panelled (w, Lv2::model().stereoUri);
    panelled.restore (legacyAgain);
    lilv_state_free (legacyAgain);
    char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (panelled.plugin)), nullptr);
    void* library = dlopen (binaryPath, RTLD_NOW | RTLD_NOLOAD);
    lilv_free (binaryPath);
    ASSERT_NE (library, nullptr);
    const auto* ui = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor")) (0);
    ASSERT_NE (ui, nullptr);
    std::vector<std::pair<uint32_t, float>> written;
    const LV2_Feature mapFeature { LV2_URID__map, &mapData };
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (panelled.instance) };
    const LV2_Feature parentFeature { LV2_UI__parent, window.getWindowHandle() };
    const LV2_Feature* uiFeatures[] = { &mapFeature, &instanceFeature, &parentFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle panel = ui->instantiate (ui, Lv2::model().stereoUri, RX12_LV2_BUNDLE "/",
                                          [] (LV2UI_Controller c, uint32_t port, uint32_t, uint32_t, const void* value)
                                          { static_cast<std::vector<std::pair<uint32_t, float>>*> (c)->emplace_back (port, *static_cast<const float*> (value)); },
                                          &written, &widget, uiFeatures);
    ASSERT_NE (panel, nullptr);
    ui->cleanup (panel);
    dlclose (library);
    EXPECT_EQ (written.size(), 4u); // all but Power and Cabinet, whose ports are on already
    for (const auto& [port, value] : written)
        panelled.values.at (port) = value;
    EXPECT_EQ (largestDifference (panelled.process (input), expected), 0.0f);
    LilvState* portsOnly = panelled.save();
    char* portsText = lilv_state_to_string (w.world, &mapData, &unmapData, portsOnly, "urn:rx12:ports-only", nullptr);
    EXPECT_EQ (std::string (portsText).find ("StateString"), std::string::npos);
    lilv_free (portsText);
    Host fromPorts (w, Lv2::model().stereoUri);
    for (const auto& [port, value] : written)
        fromPorts.values.at (port) = value;
    LilvState* settingsOnly = lilv_state_new_from_string (w.world, &map, given.c_str());
    fromPorts.restore (settingsOnly);
    lilv_state_free (settingsOnly);
    EXPECT_EQ (largestDifference (fromPorts.process (input), expected), 0.0f);
    lilv_state_free (portsOnly);
    lilv_node_free (subjectAgain);
}

// The panel writes what it changes to the host's ports, and follows the
// host's port values without writing them back. This thread is the message
// thread (the host's UI thread); another thread stands for the audio thread.
TEST (Lv2Ports, ThePanelWritesItsChangesAndFollowsTheHost)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    Zanth::VandrelRX12Processor processor;
    auto* gain = processor.parameters.getParameter (processor.parameterIds[Zanth::Gain]);
    auto* output = processor.parameters.getParameter (processor.parameterIds[Zanth::Output]);
    processor.skipProgramChange = false; // as once the host has run a block

    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        const uint32_t gainPort = (uint32_t) (2 * channels), outputPort = gainPort + 4; // after the audio ports, in the model's order
        std::vector<std::pair<uint32_t, float>> writes;
        std::vector<std::pair<uint32_t, bool>> touches;
        Lv2::PanelPorts ports (processor, channels,
                               [&] (uint32_t port, float value) { writes.emplace_back (port, value); },
                               [&] (uint32_t port, bool grabbed) { touches.emplace_back (port, grabbed); });

        // A drag on the panel: touch around the values, in the port's units.
        gain->beginChangeGesture();
        gain->setValueNotifyingHost (0.75f);
        gain->endChangeGesture();
        output->setValueNotifyingHost (1.0f);
        using Writes = std::vector<std::pair<uint32_t, float>>;
        EXPECT_EQ (writes, (Writes { { gainPort, 7.5f }, { outputPort, 1.0f } }));
        EXPECT_EQ (touches, (std::vector<std::pair<uint32_t, bool>> { { gainPort, true }, { gainPort, false } }));

        // A program from the menu: every value it sets reaches the host.
        writes.clear();
        processor.setCurrentProgram (3);
        EXPECT_EQ (writes.size(), 6u);

        // The host's values move the panel and are not sent back; neither are
        // the instance's changes on the audio thread.
        writes.clear();
        ports.portEvent (gainPort, 8.1f);
        EXPECT_EQ (gain->getValue(), 0.81f);
        ports.portEvent (outputPort, 0.0f);
        EXPECT_EQ (output->getValue(), 0.0f);
        std::thread ([gain] { gain->setValueNotifyingHost (0.25f); }).join();
        EXPECT_TRUE (writes.empty());

        // While the knob is held, the host's echoes of earlier values are not taken.
        gain->beginChangeGesture();
        ports.portEvent (gainPort, 1.0f);
        EXPECT_EQ (gain->getValue(), 0.25f);
        gain->endChangeGesture();
        ports.portEvent (gainPort, 1.0f);
        EXPECT_EQ (gain->getValue(), 0.1f);
    }
}
