// What the LV2 plug-in tells its host, read at the protocol level with lilv:
// an LV2 host learns a parameter's value only from the plug-in's patch:Set
// messages on its output port. Every parameter must be reported after the
// plug-in is created, after a preset (program) is loaded and after a saved
// state is restored, unchanged ones included.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/common/Lv2UridMap.h"

namespace
{
using Zanth::Lv2::Urids;

// The key for finding the plug-in in the loaded bundle, both when a Host is built and when presets
// are looked up. It must match the URI the bundle declares.
const char* const pluginUri = "https://quillfen.com/plugins/vandrel-rx12";

// One instance of the plug-in with silent audio and atom ports; run() returns
// the parameter values it reported in that block, by parameter name.
class Host
{
public:
    // Finds and instantiates the plug-in, connects every port, then activates. Either early return
    // leaves instance null, which ok() reports and the destructor skips. The feature members are
    // ready here because member initialisers run before this body.
    explicit Host (LilvWorld* w) : world (w)
    {
        LilvNode* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;
        const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        if (instance == nullptr)
            return;

        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        // One slot per port, indexed by port number. Only atom ports get a buffer; the other slots
        // stay empty. The buffers are never resized afterwards, so the addresses given to the
        // plug-in stay valid.
        atoms.resize (numPorts);
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
                lilv_instance_connect_port (instance, i, audio.data());
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                atoms[i].assign (sequenceSize, 0);
                (input ? atomIn : atomOut).push_back (i);
                lilv_instance_connect_port (instance, i, atoms[i].data());
            }
            else
                lilv_instance_connect_port (instance, i, &control);
        }
        lilv_node_free (audioClass);
        lilv_node_free (atomClass);
        lilv_node_free (inputClass);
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

    // Call before run(), which reads atomOut[0]: exactly one atom output is required, so there is
    // no doubt which port carries the reports.
    bool ok() const { return instance != nullptr && atomOut.size() == 1; }

    std::map<std::string, float> run()
    {
        for (uint32_t i : atomIn)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (atoms[i].data());
            // An input atom's size counts what follows the atom header. The sequence body alone,
            // with no events behind it, means the block brings no input.
            seq->atom = { sizeof (LV2_Atom_Sequence_Body), map (LV2_ATOM__Sequence) };
            seq->body = { 0, 0 };
        }
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atoms[atomOut[0]].data());
        // Before the call, an output atom's size tells the plug-in how much room it has: 65536
        // bytes less the 8-byte header is 65528. The plug-in overwrites this header with its own
        // sequence, so it must be set again for each block.
        out->atom = { (uint32_t) (sequenceSize - sizeof (LV2_Atom)), map (LV2_ATOM__Chunk) };
        lilv_instance_run (instance, block);

        std::map<std::string, float> reported;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // Takes pairs of key and result pointer, ended by 0. A key the object lacks leaves its
            // pointer alone, so both must start as null for the check below to work.
            lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);
            // The types are checked before the casts below, so a message whose value is not a
            // float is passed over rather than misread.
            if (property != nullptr && value != nullptr && property->type == map (LV2_ATOM__URID) && value->type == map (LV2_ATOM__Float))
            {
                const std::string uri = Urids::unmap (&urids, reinterpret_cast<const LV2_Atom_URID*> (property)->body);
                // Keeps what follows the last colon, so a URI ending in ":Gain" gives "Gain".
                // Without a colon, rfind returns npos, adding 1 wraps to 0 and the whole URI is
                // the name. If a parameter is reported twice in one block, the later value stays.
                reported[uri.substr (uri.rfind (':') + 1)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            }
        }
        return reported;
    }

    void restore (const LilvState* state)
    {
        const LV2_Feature* features[] = { &mapFeature, &unmapFeature, nullptr };
        // The null arguments are the port setter and its data: no control port is written, so
        // values reach the instance only through the plug-in's own state interface. The effect is
        // seen in the next run().
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
    }

    // The caller owns the result and frees it with lilv_state_free. With no port getter passed,
    // the state holds what the plug-in itself stores, not port values.
    LilvState* save()
    {
        const LV2_Feature* features[] = { &mapFeature, &unmapFeature, nullptr };
        return lilv_state_new_from_instance (plugin, instance, &mapData, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, LV2_STATE_IS_POD, features);
    }

    // Lets a preset be loaded with the same URI numbering this instance was created with.
    LV2_URID_Map& urid() { return mapData; }

private:
    LV2_URID map (const char* uri) { return Urids::map (&urids, uri); }

    static constexpr uint32_t block = 64;
    static constexpr size_t sequenceSize = 65536;
    LilvWorld* world;
    // Declaration order matters from here on: mapData points to urids, the options call map()
    // while being initialised, and the features point to both. Since these are pointers into this
    // object, a Host must not be copied or moved.
    Urids urids;
    LV2_URID_Map mapData { &urids, Urids::map };
    LV2_URID_Unmap unmapData { &urids, Urids::unmap };
    // Options are passed by address as 32-bit integers, so the sizes need storage that lasts as
    // long as the instance.
    const int32_t blockLength = (int32_t) block, sequenceLength = (int32_t) sequenceSize;
    // Maximum and minimum block length are both 64, the length run() always uses. The entry with
    // key 0 ends the list.
    const LV2_Options_Option options[4] = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), map (LV2_ATOM__Int), &sequenceLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &mapData };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &unmapData };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };

    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<uint8_t>> atoms;
    std::vector<uint32_t> atomIn, atomOut;
    std::vector<float> audio = std::vector<float> (block, 0.0f);
    float control = 0.0f;
};

// Joins the values into one text, so a failed comparison shows all of them. The map sorts by name
// and to_string prints six decimals, giving "Cabinet=1.000000 Gain=0.250000 ..." for crunch. An
// empty map gives an empty text, which stands for a block without reports.
std::string describe (const std::map<std::string, float>& values)
{
    std::string text;
    for (const auto& [name, value] : values)
        text += name + "=" + std::to_string (value) + " ";
    return text;
}

struct World : ::testing::Test
{
    void SetUp() override
    {
        world = lilv_world_new();
        // The bundle macro must be a string literal for the slash to join on, and lilv needs that
        // slash to take the path as a bundle directory. Only this bundle is loaded, so other
        // installed plug-ins play no part.
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, RX12_LV2_BUNDLE "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
    }
    void TearDown() override { lilv_world_free (world); }

    // Returns the preset with this label as a state the caller must free, or null if none has it.
    LilvState* preset (const char* label, LV2_URID_Map* map)
    {
        LilvNode* presetClass = lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset");
        LilvNode* labelPredicate = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        LilvNode* uri = lilv_new_uri (world, pluginUri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        LilvState* found = nullptr;
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        LILV_FOREACH (nodes, i, presets)
        {
            const LilvNode* node = lilv_nodes_get (presets, i);
            // A bundle may keep a preset's details in a file of its own; until that is loaded, the
            // label and values can be absent from the world.
            lilv_world_load_resource (world, node);
            LilvNodes* labels = lilv_world_find_nodes (world, node, labelPredicate, nullptr);
            if (labels != nullptr && lilv_nodes_size (labels) > 0 && std::strcmp (lilv_node_as_string (lilv_nodes_get_first (labels)), label) == 0)
                found = lilv_state_new_from_world (world, map, node);
            lilv_nodes_free (labels);
        }
        lilv_nodes_free (presets);
        lilv_node_free (uri);
        lilv_node_free (labelPredicate);
        lilv_node_free (presetClass);
        return found;
    }

    LilvWorld* world = nullptr;
};

const std::map<std::string, float> defaults { { "Power", 1.0f }, { "Output", 0.0f }, { "Cabinet", 1.0f }, { "Gain", 0.5f }, { "Tone", 0.5f }, { "Volume", 0.5f } };
// Power, Output and Cabinet equal the defaults on purpose: a plug-in that reported only changes
// would leave them out and fail the comparison.
const std::map<std::string, float> crunch { { "Power", 1.0f }, { "Output", 0.0f }, { "Cabinet", 1.0f }, { "Gain", 0.25f }, { "Tone", 0.37f }, { "Volume", 0.53f } };
} // namespace

TEST_F (World, EveryParameterIsReportedAtStartAfterAPresetAndAfterARestore)
{
    Host host (world);
    ASSERT_TRUE (host.ok()) << "cannot instantiate " << pluginUri << " from " << RX12_LV2_BUNDLE;

    // The first block reports every value; a quiet block after it reports nothing.
    EXPECT_EQ (describe (host.run()), describe (defaults));
    EXPECT_EQ (describe (host.run()), "");

    // A factory preset is a program change: all six are reported, the three
    // switches included although they keep their values.
    LilvState* state = preset ("Crunch", &host.urid());
    ASSERT_NE (state, nullptr);
    host.restore (state);
    lilv_state_free (state);
    EXPECT_EQ (describe (host.run()), describe (crunch));

    // A saved state restored into a fresh instance: every value, changed or not.
    LilvState* saved = host.save();
    ASSERT_NE (saved, nullptr);
    Host other (world);
    ASSERT_TRUE (other.ok());
    // Takes up the new instance's start report, so that the next block shows only what the restore
    // caused.
    other.run();
    other.restore (saved);
    EXPECT_EQ (describe (other.run()), describe (crunch));
    // The same state again changes no value at all, yet all six must be reported once more.
    other.restore (saved);
    EXPECT_EQ (describe (other.run()), describe (crunch));
    lilv_state_free (saved);
}
