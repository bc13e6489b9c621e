// rx12-lv2-bench: hosts LV2 plug-ins offline and measures the time spent in
// their run() calls on the same audio, alternating between them (A B A B ...)
// so both see the same machine state. Reports each plug-in's median realtime
// factor (seconds of audio per second of run() time) and the ratio of every
// pair. A plug-in with one input takes the file's first channel.
//
//   rx12-lv2-bench [--block N] [--rounds N] [OPTIONS] IN.wav URI [URI ...]
//   rx12-lv2-bench --once [--block N] [OPTIONS] IN.wav URI
//
// --once runs one plug-in over the file once and reports no timing: for
// counting what the whole pass costs from outside (bench/arm64-instructions.sh
// counts instructions under qemu). Before the plug-ins run:
//
//   --set SYMBOL=VALUE   sets the control input port SYMBOL of every plug-in
//                        that has one (an error when none has)
//   --state KEY=INT      restores the state property KEY (a URI) as an
//                        atom:Int through each plug-in's state interface, for
//                        settings that no port carries (an error when no
//                        plug-in has that interface)
//
// The host offers what common plug-ins ask for: URID map/unmap, options
// (block length, sample rate, sequence size), bounded block length, a worker
// that runs requests at once, a log, and atom ports.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/common/Lv2UridMap.h"

namespace
{
using Zanth::Lv2::Urids;

// Decoded file contents. After a successful readWav there is at least one channel and one frame,
// and every channel has the same length.
struct Audio
{
    double rate = 0;
    // Stays 0 until a "fmt " chunk has been read, which is how readWav passes over a "data" chunk
    // that comes before it.
    int channels = 0;
    // Indexed by channel, then by frame.
    std::vector<std::vector<float>> samples;
};

// 16-bit, 24-bit, 32-bit integer or 32-bit float WAV.
bool readWav (const char* path, Audio& audio)
{
    // In one read: byte by byte it cost more than some plug-ins' whole run.
    std::ifstream in (path, std::ios::binary | std::ios::ate);
    // The file was opened at its end, so tellg gives its size. A file that did not open gives -1,
    // which becomes an empty buffer and fails the length test below.
    std::vector<char> data ((size_t) std::max<std::streamoff> (0, in.tellg()));
    in.seekg (0);
    in.read (data.data(), (std::streamsize) data.size());
    // The 12-byte header is "RIFF", a 4-byte size that is not looked at, and "WAVE".
    if (data.size() < 12 || std::memcmp (data.data(), "RIFF", 4) != 0 || std::memcmp (data.data() + 8, "WAVE", 4) != 0)
        return false;
    int format = 1, bits = 16;
    // Walks the chunks, each an 8-byte header (id, size) followed by its body, until fewer than 8
    // bytes are left.
    for (size_t pos = 12; pos + 8 <= data.size();)
    {
        uint32_t size;
        // memcpy rather than a cast, because the field may sit at an address that is not aligned
        // for its type.
        std::memcpy (&size, data.data() + pos + 4, 4);
        const char* body = data.data() + pos + 8;
        if (std::memcmp (data.data() + pos, "fmt ", 4) == 0 && size >= 16)
        {
            uint16_t tag, channels, bitsPerSample;
            uint32_t rate;
            // Offsets within the "fmt " body: format tag 0, channels 2, sample rate 4, bits per
            // sample 14.
            std::memcpy (&tag, body, 2);
            std::memcpy (&channels, body + 2, 2);
            std::memcpy (&rate, body + 4, 4);
            std::memcpy (&bitsPerSample, body + 14, 2);
            // 0xfffe marks the extensible format. Its real tag is the first two bytes of the
            // sub-format at offset 24, hence the 26 bytes required.
            if (tag == 0xfffe && size >= 26)
                std::memcpy (&tag, body + 24, 2);
            format = tag;
            audio.channels = channels;
            audio.rate = rate;
            bits = bitsPerSample;
        }
        else if (std::memcmp (data.data() + pos, "data", 4) == 0 && audio.channels > 0)
        {
            const int bytes = bits / 8;
            // The stated size is cut to what the file really holds, and a partial last frame is
            // dropped: 1002 bytes of 16-bit stereo at 4 bytes a frame give 250 frames.
            const size_t frames = std::min<size_t> (size, data.size() - pos - 8) / (size_t) (bytes * audio.channels);
            audio.samples.assign ((size_t) audio.channels, std::vector<float> (frames));
            for (size_t f = 0; f < frames; ++f)
                for (int ch = 0; ch < audio.channels; ++ch)
                {
                    // Samples are interleaved by frame: in 24-bit stereo, frame 10 of channel 1
                    // starts at byte (10 * 2 + 1) * 3 = 63.
                    const char* p = body + (f * (size_t) audio.channels + (size_t) ch) * (size_t) bytes;
                    // Integer samples are scaled to -1 up to just under 1, floats are taken as
                    // they are. The 24-bit case puts its three bytes at the top of a 32-bit word,
                    // so the cast brings out the sign and the 32-bit divisor fits: bytes 00 00 40
                    // become 0x40000000, which is 0.5.
                    float value = 0;
                    if (format == 3 && bits == 32)
                        std::memcpy (&value, p, 4);
                    else if (bits == 16)
                    {
                        int16_t v;
                        std::memcpy (&v, p, 2);
                        value = (float) v / 32768.0f;
                    }
                    else if (bits == 24)
                        value = (float) ((int32_t) (((uint32_t) (uint8_t) p[0] << 8) | ((uint32_t) (uint8_t) p[1] << 16) | ((uint32_t) (uint8_t) p[2] << 24)) / 2147483648.0);
                    else if (bits == 32)
                    {
                        int32_t v;
                        std::memcpy (&v, p, 4);
                        value = (float) (v / 2147483648.0);
                    }
                    audio.samples[(size_t) ch][f] = value;
                }
            // The first usable "data" chunk ends the search. An empty one counts as failure, so
            // main can use samples[0] and its length without further checks.
            return frames > 0;
        }
        // Chunk bodies are padded to an even length: a body of 5 bytes moves the position on by 8
        // + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return false;
}

// Plug-in messages go to stderr, which keeps stdout for the figures. The message type is ignored,
// so nothing is filtered by level.
int logPrintf (LV2_Log_Handle, LV2_URID, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const int n = std::vfprintf (stderr, format, args);
    va_end (args);
    return n;
}

int logVprintf (LV2_Log_Handle, LV2_URID, const char* format, va_list args)
{
    return std::vfprintf (stderr, format, args);
}

// One hosted plug-in with the memory its ports are connected to. It must stay at one address once
// instantiated: the worker callbacks get it as their handle, and the plug-in holds pointers into
// its buffers.
struct Plugin
{
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // Null when the plug-in has no worker interface, and also while it is being instantiated.
    const LV2_Worker_Interface* worker = nullptr;
    // One value per port index, used only for control ports. The plug-in holds pointers to the
    // elements, so the vector must not be resized after the ports are connected.
    std::vector<float> controls;
    // One buffer per port index, left empty for ports that are not atom ports.
    std::vector<std::vector<uint8_t>> atoms;
    // Port indices by kind and direction, in the order of the plug-in's ports.
    std::vector<uint32_t> audioIn, audioOut, atomIn, atomOut;
    std::string uri;
    // One entry per round: the time summed over all blocks of that pass.
    std::vector<double> seconds;

    ~Plugin()
    {
        // The instance is null when instantiation failed. Deactivation has to come before the
        // instance is freed.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }
};

// A state property that --state restores.
struct StateValue
{
    LV2_URID key = 0;
    // retrieveState hands out a pointer to this field, so the vector holding it must not change
    // during a restore.
    int32_t value = 0;
    LV2_URID type = 0;
};

// Called back by a plug-in's restore() for each property it wants; the handle is the vector of
// StateValue built in main. If --state names a key twice, the first one is found.
const void* retrieveState (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    for (const auto& property : *static_cast<const std::vector<StateValue>*> (handle))
        if (property.key == key)
        {
            *size = sizeof property.value;
            *type = property.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return &property.value;
        }
    // Null tells the plug-in that the property was not stored.
    return nullptr;
}

// "NAME=VALUE" split at the last '=' (a URI may hold one too).
bool splitAssignment (const std::string& text, std::string& name, std::string& value)
{
    // "a=b=3" gives name "a=b" and value "3". An empty name or value is refused, as in "=3" or
    // "gain=", and so is text without '='.
    const size_t at = text.rfind ('=');
    if (at == 0 || at == std::string::npos || at + 1 == text.size())
        return false;
    name = text.substr (0, at);
    value = text.substr (at + 1);
    return true;
}

// The plug-in calls this from inside its work(), and the answer goes straight on to its
// work_response(). The worker pointer is set here, as scheduleWork has checked it before passing
// this function on.
LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
    auto* p = static_cast<Plugin*> (handle);
    return p->worker->work_response (lilv_instance_get_handle (p->instance), size, data);
}

// Runs worker requests at once, in the audio call: good enough offline.
LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
{
    auto* p = static_cast<Plugin*> (handle);
    // Also refuses a request made during instantiation, when the interface has not been fetched
    // yet.
    if (p->worker == nullptr)
        return LV2_WORKER_ERR_UNKNOWN;
    // The work and its responses are finished before this returns, so their time counts as part of
    // the run() call that asked for them.
    return p->worker->work (lilv_instance_get_handle (p->instance), respond, p, size, data);
}
} // namespace

// Reads the options and the file, sets up every plug-in completely, and only then runs the rounds,
// so that no loading falls between timed passes. Returns 2 for wrong usage and 1 for a file,
// plug-in or setting that fails.
int main (int argc, char** argv)
{
    int block = 256, rounds = 5;
    bool once = false, badOption = false;
    std::vector<std::string> uris;
    std::vector<std::pair<std::string, float>> portValues;
    std::vector<std::pair<std::string, int32_t>> stateValues;
    const char* file = nullptr;
    // An option whose value is missing or malformed matches none of its own branches and falls
    // through to the "--" test, so "--block" as the last argument or "--set gain" ends in the
    // usage text.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        std::string name, value;
        if (arg == "--block" && i + 1 < argc)
            block = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max (3, std::atoi (argv[++i]));
        else if (arg == "--once")
            once = true;
        else if (arg == "--set" && i + 1 < argc && splitAssignment (argv[i + 1], name, value))
        {
            portValues.emplace_back (name, std::strtof (value.c_str(), nullptr));
            // The condition only looked ahead at the value; this steps over it so that it is not
            // taken for the file or a URI.
            ++i;
        }
        else if (arg == "--state" && i + 1 < argc && splitAssignment (argv[i + 1], name, value))
        {
            stateValues.emplace_back (name, (int32_t) std::strtol (value.c_str(), nullptr, 10));
            ++i;
        }
        else if (arg.rfind ("--", 0) == 0)
            badOption = true;
        else if (file == nullptr)
            file = argv[i];
        else
            uris.push_back (arg);
    }
    // Done after the loop so that --once wins over --rounds in whichever order they are given.
    if (once)
        rounds = 1;
    Audio audio;
    if (badOption || file == nullptr || uris.empty() || (once && uris.size() != 1))
    {
        std::fprintf (stderr, "usage: rx12-lv2-bench [--block N] [--rounds N] [--set SYMBOL=VALUE] [--state KEY=INT] IN.wav URI [URI ...]\n"
                              "       rx12-lv2-bench --once [--block N] [--set SYMBOL=VALUE] [--state KEY=INT] IN.wav URI\n");
        return 2;
    }
    if (! readWav (file, audio))
    {
        std::fprintf (stderr, "rx12-lv2-bench: cannot read %s as WAV\n", file);
        return 1;
    }
    const size_t frames = audio.samples[0].size();

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    const LilvPlugins* all = lilv_world_get_all_plugins (world);

    // One map serves the host and all plug-ins, so they agree on the number of each URI. It is
    // declared before the plug-ins and so outlives them.
    Urids urids;
    LV2_URID_Map map { &urids, Urids::map };
    LV2_URID_Unmap unmap { &urids, Urids::unmap };
    LV2_Log_Log log { nullptr, logPrintf, logVprintf };
    // The options below point at these variables instead of copying them, so they must live as
    // long as the plug-ins. The minimum is 1 because the last block of the file may be of any
    // shorter length; sequenceSize is also the size of each atom buffer.
    const int32_t minBlock = 1, maxBlock = block, sequenceSize = 65536;
    const float sampleRate = (float) audio.rate;
    // Ends with an all-zero entry. The nominal length equals the maximum, since every block but
    // possibly the last is full.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), Urids::map (&urids, LV2_ATOM__Int), &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), Urids::map (&urids, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), Urids::map (&urids, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), Urids::map (&urids, LV2_ATOM__Int), &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_PARAMETERS__sampleRate), sizeof (float), Urids::map (&urids, LV2_ATOM__Float), &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_URID sequenceType = Urids::map (&urids, LV2_ATOM__Sequence);
    const LV2_URID chunkType = Urids::map (&urids, LV2_ATOM__Chunk);

    std::vector<StateValue> state;
    for (const auto& [key, value] : stateValues)
        state.push_back ({ Urids::map (&urids, key.c_str()), value, Urids::map (&urids, LV2_ATOM__Int) });
    // Collected over all plug-ins and judged after the loop: a setting that only some of them have
    // is no error.
    std::vector<bool> portSet (portValues.size(), false);
    bool stateRestored = false;

    std::vector<std::unique_ptr<Plugin>> plugins;
    // Held by pointer, like the plug-ins, so that growing the vector does not move a schedule a
    // plug-in already has the address of.
    std::vector<std::unique_ptr<LV2_Worker_Schedule>> schedules;
    for (const auto& uri : uris)
    {
        auto p = std::make_unique<Plugin>();
        p->uri = uri;
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        p->plugin = lilv_plugins_get_by_uri (all, node);
        lilv_node_free (node);
        if (p->plugin == nullptr)
        {
            std::fprintf (stderr, "rx12-lv2-bench: no LV2 plug-in %s\n", uri.c_str());
            return 1;
        }
        schedules.push_back (std::make_unique<LV2_Worker_Schedule> (LV2_Worker_Schedule { p.get(), scheduleWork }));
        // These feature structs last for one pass of the loop, while the map, options, log and
        // schedule they point to last until the end of main.
        const LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap },
            optionsFeature { LV2_OPTIONS__options, (void*) options }, boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            logFeature { LV2_LOG__log, &log }, workerFeature { LV2_WORKER__schedule, schedules.back().get() };
        const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, &logFeature, &workerFeature, nullptr };
        p->instance = lilv_plugin_instantiate (p->plugin, audio.rate, features);
        if (p->instance == nullptr)
        {
            std::fprintf (stderr, "rx12-lv2-bench: cannot instantiate %s\n", uri.c_str());
            return 1;
        }
        p->worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (p->instance, LV2_WORKER__interface));

        const uint32_t numPorts = lilv_plugin_get_num_ports (p->plugin);
        std::vector<float> mins (numPorts), maxs (numPorts), defaults (numPorts);
        lilv_plugin_get_port_ranges_float (p->plugin, mins.data(), maxs.data(), defaults.data());
        // Both vectors get their final size here, before any port is connected to their elements.
        p->controls.assign (numPorts, 0.0f);
        p->atoms.resize (numPorts);
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        // Control and atom ports are connected once, here. Audio ports are only noted, and are
        // connected to the shared buffers before each run.
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (p->plugin, i);
            const bool input = lilv_port_is_a (p->plugin, port, inputClass);
            if (lilv_port_is_a (p->plugin, port, audioClass))
                (input ? p->audioIn : p->audioOut).push_back (i);
            else if (lilv_port_is_a (p->plugin, port, controlClass))
            {
                // A port without a stated default reports NaN, which must not reach the plug-in as
                // a value.
                p->controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (p->instance, i, &p->controls[i]);
            }
            else if (lilv_port_is_a (p->plugin, port, atomClass))
            {
                p->atoms[i].assign ((size_t) sequenceSize, 0);
                (input ? p->atomIn : p->atomOut).push_back (i);
                lilv_instance_connect_port (p->instance, i, p->atoms[i].data());
            }
            else
                lilv_instance_connect_port (p->instance, i, nullptr);
        }
        // Comes after the port loop, which would otherwise overwrite these values with the
        // defaults. If a symbol is given twice, the last value stays.
        for (size_t k = 0; k < portValues.size(); ++k)
        {
            LilvNode* symbol = lilv_new_string (world, portValues[k].first.c_str());
            const LilvPort* port = lilv_plugin_get_port_by_symbol (p->plugin, symbol);
            lilv_node_free (symbol);
            // An output control port of that name does not count as a match.
            if (port != nullptr && lilv_port_is_a (p->plugin, port, controlClass) && lilv_port_is_a (p->plugin, port, inputClass))
            {
                // The port is already connected to this element, so writing it is enough. The
                // value is not clamped to the port's range.
                p->controls[lilv_port_get_index (p->plugin, port)] = portValues[k].second;
                portSet[k] = true;
            }
        }
        lilv_node_free (audioClass);
        lilv_node_free (controlClass);
        lilv_node_free (atomClass);
        lilv_node_free (inputClass);
        // The settings go in before activation, so the plug-in starts with them.
        if (! state.empty())
            if (const auto* stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (p->instance, LV2_STATE__interface)))
            {
                const LV2_Feature* stateFeatures[] = { &mapFeature, &unmapFeature, &logFeature, nullptr };
                if (stateInterface->restore (lilv_instance_get_handle (p->instance), retrieveState, &state, 0, stateFeatures) != LV2_STATE_SUCCESS)
                {
                    std::fprintf (stderr, "rx12-lv2-bench: %s did not restore the state given with --state\n", uri.c_str());
                    return 1;
                }
                stateRestored = true;
            }
        lilv_instance_activate (p->instance);
        plugins.push_back (std::move (p));
    }

    for (size_t k = 0; k < portValues.size(); ++k)
        if (! portSet[k])
        {
            std::fprintf (stderr, "rx12-lv2-bench: no plug-in has a control input port \"%s\" (--set)\n", portValues[k].first.c_str());
            return 1;
        }
    if (! state.empty() && ! stateRestored)
    {
        std::fprintf (stderr, "rx12-lv2-bench: no plug-in has a state interface (--state)\n");
        return 1;
    }

    // Two channels shared by all plug-ins. The output is overwritten block after block and never
    // read here.
    std::vector<std::vector<float>> inputs (2, std::vector<float> ((size_t) block)), outputs (2, std::vector<float> ((size_t) block));
    // Rounds outside and plug-ins inside give the alternation. Plug-ins are not reset between
    // rounds, so each pass starts from the state the previous one left.
    for (int round = 0; round < rounds; ++round)
        for (auto& p : plugins)
        {
            double spent = 0;
            for (size_t start = 0; start < frames; start += (size_t) block)
            {
                // With 1000 frames and blocks of 256 the lengths are 256, 256, 256 and 232.
                const uint32_t n = (uint32_t) std::min<size_t> ((size_t) block, frames - start);
                for (size_t k = 0; k < p->audioIn.size() && k < 2; ++k)
                {
                    // The second input gets the second channel, or the first again when the file
                    // is mono.
                    const auto& source = audio.samples[std::min (k, audio.samples.size() - 1)];
                    std::copy_n (source.begin() + (long) start, n, inputs[k].begin());
                    lilv_instance_connect_port (p->instance, p->audioIn[k], inputs[k].data());
                }
                for (size_t k = 0; k < p->audioOut.size() && k < 2; ++k)
                    lilv_instance_connect_port (p->instance, p->audioOut[k], outputs[k].data());
                for (uint32_t i : p->atomIn)
                {
                    // An empty event sequence, written anew for each block. The atom's size leaves
                    // out its own header, so with no events it is just the size of the sequence
                    // body.
                    auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (p->atoms[i].data());
                    seq->atom = { sizeof (LV2_Atom_Sequence_Body), sequenceType };
                    seq->body = { 0, 0 };
                }
                for (uint32_t i : p->atomOut)
                {
                    auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (p->atoms[i].data());
                    // For an output the size field tells the plug-in how much room it has: 65536
                    // less the 8-byte atom header is 65528. The plug-in replaces it with what it
                    // wrote, so it must be set again before every run.
                    seq->atom = { (uint32_t) (sequenceSize - sizeof (LV2_Atom)), chunkType };
                }
                // Copying and connecting are done by now; the clock covers only run() and the
                // worker's end_run().
                const auto t0 = std::chrono::steady_clock::now();
                lilv_instance_run (p->instance, n);
                // end_run is optional in the worker interface, and belongs after run() once the
                // responses have been delivered.
                if (p->worker != nullptr && p->worker->end_run != nullptr)
                    p->worker->end_run (lilv_instance_get_handle (p->instance));
                spent += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            }
            p->seconds.push_back (spent);
        }

    const double audioSeconds = (double) frames / audio.rate;
    if (once)
    {
        std::printf ("%zu frames at %.0f Hz (%.2f s), block %d, once through %s\n", frames, audio.rate, audioSeconds, block, uris[0].c_str());
        // Ends the instances while the world still exists; left to the end of main, their
        // destructors would run after it was freed.
        plugins.clear();
        lilv_world_free (world);
        return 0;
    }
    std::vector<double> factors;
    std::printf ("%zu frames at %.0f Hz (%.2f s), block %d, %d rounds\n", frames, audio.rate, audioSeconds, block, rounds);
    for (auto& p : plugins)
    {
        std::sort (p->seconds.begin(), p->seconds.end());
        // With 5 rounds this is the third smallest time; with an even number it is the upper of
        // the two middle ones.
        const double median = p->seconds[p->seconds.size() / 2];
        // 10 s of audio with a median of 0.05 s gives a factor of 200.
        factors.push_back (audioSeconds / median);
        std::printf ("%-70s median run() %.4f s  realtime factor %.1f\n", p->uri.c_str(), median, factors.back());
    }
    // Each pair once, the earlier URI first: three plug-ins give 1/2, 1/3 and 2/3. The factors are
    // in the order of uris, because a plug-in that cannot be loaded ends the program. A ratio
    // above 1 means the first one is faster: 200 against 100 prints 2.00.
    for (size_t i = 0; i < factors.size(); ++i)
        for (size_t j = i + 1; j < factors.size(); ++j)
            std::printf ("ratio %s / %s: %.2f\n", uris[i].c_str(), uris[j].c_str(), factors[i] / factors[j]);

    plugins.clear();
    lilv_world_free (world);
    return 0;
}
