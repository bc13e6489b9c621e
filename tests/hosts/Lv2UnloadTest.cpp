// Loads the LV2 plug-in, opens its panel in an X11 window as a host embeds it
// (the plug-in's X11 UI with instance access), closes it and unloads the
// plug-in, several times in one process, with a preset applied and blocks
// processed while the panel is open. After each unload nothing of the plug-in
// may be left running: a thread of its code outliving its library takes the
// host down. This host uses no JUCE of its own, so every thread named
// "JUCE ..." belongs to the plug-in.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/Lv2UridMap.h"

// Last: Xlib's macros (None, Bool, Status) clash with the test framework's names.
#include <X11/Xlib.h>

namespace
{
using Zanth::Lv2::Urids;

const char* const pluginUri = "https://quillfen.com/plugins/vandrel-rx12";

// Names of this process's threads that belong to the plug-in's framework.
std::vector<std::string> frameworkThreads()
{
    std::vector<std::string> names;
    if (DIR* tasks = opendir ("/proc/self/task"))
    {
        while (const dirent* entry = readdir (tasks))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline (comm, name);
            if (name.rfind ("JUCE", 0) == 0)
                names.push_back (name);
        }
        closedir (tasks);
    }
    return names;
}

bool libraryMapped()
{
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.find ("Vandrel RX-12.lv2/") != std::string::npos)
            return true;
    return false;
}

std::string join (const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += "\"" + name + "\" ";
    return text;
}

struct Lv2Unload : ::testing::Test
{
    void SetUp() override
    {
        // Xvfb without a window manager answers some property requests with
        // errors that a desktop never sees; Xlib's default handler would end
        // the process on the first.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay (nullptr);
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, RX12_LV2_BUNDLE "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }
    void TearDown() override
    {
        lilv_world_free (world);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The first preset the bundle lists, as a state to restore.
    LilvState* firstPreset()
    {
        LilvNode* presetClass = lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset");
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        LilvState* state = nullptr;
        if (presets != nullptr && lilv_nodes_size (presets) > 0)
        {
            const LilvNode* node = lilv_nodes_get_first (presets);
            lilv_world_load_resource (world, node);
            state = lilv_state_new_from_world (world, &mapData, node);
        }
        lilv_nodes_free (presets);
        lilv_node_free (presetClass);
        return state;
    }

    Display* display = nullptr;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    Urids urids;
    LV2_URID_Map mapData { &urids, Urids::map };
};
} // namespace

TEST_F (Lv2Unload, PanelOpenedAndClosedLeavesNothingRunningAfterUnload)
{
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    ASSERT_NE (plugin, nullptr) << RX12_LV2_BUNDLE;
    ASSERT_TRUE (frameworkThreads().empty()) << join (frameworkThreads());

    const LilvNode* binary = lilv_plugin_get_library_uri (plugin);
    char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (binary), nullptr);
    const std::string libraryPath = binaryPath;
    lilv_free (binaryPath);

    constexpr uint32_t block = 256;
    const int32_t blockLength = (int32_t) block, sequenceLength = 65536;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), Urids::map (&urids, LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), Urids::map (&urids, LV2_ATOM__Int), &sequenceLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &mapData };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        ASSERT_NE (instance, nullptr);

        // Silent audio; atom ports get an empty sequence each block.
        std::vector<float> audio (block, 0.0f);
        float control = 0.0f;
        std::vector<std::vector<uint8_t>> atoms (lilv_plugin_get_num_ports (plugin), std::vector<uint8_t> ((size_t) sequenceLength));
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            if (lilv_port_is_a (plugin, port, audioClass))
                lilv_instance_connect_port (instance, i, audio.data());
            else if (lilv_port_is_a (plugin, port, atomClass))
                lilv_instance_connect_port (instance, i, atoms[i].data());
            else
                lilv_instance_connect_port (instance, i, &control);
        }
        lilv_node_free (audioClass);
        lilv_node_free (atomClass);
        auto run = [&]
        {
            for (auto& a : atoms)
            {
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (a.data());
                seq->atom = { (uint32_t) (a.size() - sizeof (LV2_Atom)), Urids::map (&urids, LV2_ATOM__Chunk) };
                seq->body = { 0, 0 };
            }
            lilv_instance_run (instance, block);
        };
        lilv_instance_activate (instance);
        run();
        if (LilvState* preset = firstPreset())
        {
            lilv_state_restore (preset, instance, nullptr, nullptr, 0, features);
            lilv_state_free (preset);
        }

        // The panel, embedded in a window of ours, with the host's idle calls.
        const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 960, 600, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
        void* uiLibrary = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (uiLibrary, nullptr) << dlerror();
        using Descriptor = const LV2UI_Descriptor* (*) (uint32_t);
        auto descriptorOf = reinterpret_cast<Descriptor> (dlsym (uiLibrary, "lv2ui_descriptor"));
        ASSERT_NE (descriptorOf, nullptr);
        const LV2UI_Descriptor* ui = descriptorOf (0);
        ASSERT_NE (ui, nullptr);
        const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) };
        const LV2_Feature parentFeature { LV2_UI__parent, (void*) (uintptr_t) parent };
        const LV2_Feature* uiFeatures[] = { &mapFeature, &instanceFeature, &parentFeature, &optionsFeature, nullptr };
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle = ui->instantiate (ui, pluginUri, RX12_LV2_BUNDLE "/", [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                               nullptr, &widget, uiFeatures);
        ASSERT_NE (handle, nullptr);
        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
        for (int i = 0; i < 20; ++i)
        {
            run();
            if (idle != nullptr)
                idle->idle (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ui->cleanup (handle);
        dlclose (uiLibrary);
        XDestroyWindow (display, parent);
        XSync (display, False);

        run();
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);

        // Whatever the plug-in still had running has had time to show itself.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        EXPECT_FALSE (libraryMapped()) << "the plug-in's library is still loaded";
        EXPECT_TRUE (frameworkThreads().empty()) << "still running after unload: " << join (frameworkThreads());
    }
}
