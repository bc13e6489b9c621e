/*
 * Builds the Turtle texts of an LV2 bundle from a live processor and a model's description, and
 * returns them without writing to disk. describeBundle() binds the model's ports to parameters
 * once and hands them to the writers of the stereo, mono and preset files, while it writes the
 * manifest itself. Control defaults and preset values pass through portValueText(), so that they
 * convert back to exactly the processor's normalised values. A missing parameter, a malformed
 * version or a value that cannot be matched throws std::runtime_error, and no bundle is returned.
 */
#include "Lv2Description.h"

#include "Lv2Controls.h"

#include "../processor/BaseProcessor.h"
#include "../processor/ProductInfo.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace Zanth::Lv2
{
namespace
{
    const char* const prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                 "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                 "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                 "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                 "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                 "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                 "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                 "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                 "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                 "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

    // A Turtle string literal.
    std::string quoted (const juce::String& text)
    {
        // Only quotes and backslashes are escaped; other bytes, UTF-8 included, pass as they are.
        // The text must be a single line, since this form of literal cannot hold a line break.
        std::string out = "\"";
        for (const char c : text.toStdString())
        {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    }

    // A number as a Turtle decimal (always with a point).
    std::string decimal (const std::string& text)
    {
        // 5 becomes 5.0. A text with an exponent, such as 1e-05, is left alone because Turtle
        // already reads it as a number.
        return text.find_first_of (".eE") == std::string::npos ? text + ".0" : text;
    }

    std::string decimal (float value)
    {
        char text[32];
        // Takes the fewest digits that read back as the same float: 0.25 fails with one digit and
        // stops at two. Nine significant digits are enough for every finite float, so the last try
        // succeeds. 10 stops at one digit as 1e+01, which decimal() then leaves unchanged.
        for (int digits = 1; digits <= 9; ++digits)
        {
            std::snprintf (text, sizeof text, "%.*g", digits, (double) value);
            if (std::strtof (text, nullptr) == value)
                break;
        }
        return decimal (std::string (text));
    }

    // Holds its own copy of the port, while the parameter still belongs to the processor. A
    // continuous parameter has no items, so items.size() gives the 0 that the port conversions get
    // as their item count.
    struct Control
    {
        ControlPort port;
        juce::RangedAudioParameter* parameter = nullptr;
        juce::StringArray items; // a switch's choices
    };

    std::vector<Control> controlsOf (BaseProcessor& processor, const Model& model)
    {
        std::vector<Control> controls;
        for (const auto& bound : bindControls (processor, model))
        {
            // bindControls() passes a missing parameter on as null. Stopping here lets the writers
            // use the pointer without checking.
            if (bound.parameter == nullptr)
                throw std::runtime_error ("no parameter for the port " + std::string (bound.port->symbol));
            Control c { *bound.port, bound.parameter, {} };
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (bound.parameter))
                c.items = choice->choices;
            controls.push_back (c);
        }
        return controls;
    }

    std::string pluginTurtle (BaseProcessor& processor, const Model& model, const std::vector<Control>& controls,
                              const std::string& uri, const juce::String& name, int channels)
    {
        int minor = 0, micro = 0;
        lv2Version (ProductInfo::version, minor, micro);
        // The port indexes come from this layout, which depends on the channel and control counts.
        // The same control therefore can have another index in the mono plugin than in the stereo
        // one.
        const PortLayout layout { channels, (int) controls.size() };

        std::ostringstream out;
        out << prefixes;
        out << "<" << uri << ">\n"
            << "\ta lv2:Plugin, doap:Project" << (*model.classes != 0 ? std::string (", ") + model.classes : std::string()) << " ;\n"
            << "\tdoap:name " << quoted (name) << " ;\n"
            << "\tdoap:maintainer [\n\t\ta foaf:Organization ;\n\t\tfoaf:name " << quoted (ProductInfo::makerName)
            << " ;\n\t\tfoaf:homepage <" << ProductInfo::makerSite << "> ;\n\t] ;\n"
            << "\tlv2:minorVersion " << minor << " ;\n"
            << "\tlv2:microVersion " << micro << " ;\n"
            << "\tlv2:optionalFeature urid:map, lv2:hardRTCapable, opts:options, bufsz:boundedBlockLength ;\n"
            << "\topts:supportedOption bufsz:maxBlockLength, bufsz:nominalBlockLength ;\n"
            << "\tlv2:extensionData state:interface ;\n"
            << "\tui:ui <" << model.uiUri << "> ;\n"
            << "\tpg:mainInput <" << uri << "#in> ;\n"
            << "\tpg:mainOutput <" << uri << "#out> ;\n";

        // The audio ports as one input and one output group (stereo: left and
        // right; mono: centre), so that hosts see a stereo or a mono bus.
        std::vector<std::string> ports;
        // The whole text ends the port's symbol, and its second character is the number in the
        // visible name: audio_in_1 is Audio In 1 in stereo, but plain Audio In in mono. These
        // tables hold two entries, so channels must be 1 or 2.
        const char* const sides[] = { "_1", "_2" };
        const char* const roles[] = { channels > 1 ? "pg:left" : "pg:center", "pg:right" };
        for (int ch = 0; ch < channels; ++ch)
            ports.push_back ("\t\ta lv2:AudioPort, lv2:InputPort ;\n\t\tlv2:index " + std::to_string (layout.audioIn (ch))
                             + " ;\n\t\tlv2:symbol \"audio_in" + sides[ch] + "\" ;\n\t\tlv2:name \"Audio In" + (channels > 1 ? std::string (" ") + sides[ch][1] : std::string()) + "\" ;\n"
                             + "\t\tpg:group <" + uri + "#in> ;\n\t\tlv2:designation " + roles[ch] + " ;\n");
        for (int ch = 0; ch < channels; ++ch)
            ports.push_back ("\t\ta lv2:AudioPort, lv2:OutputPort ;\n\t\tlv2:index " + std::to_string (layout.audioOut (ch))
                             + " ;\n\t\tlv2:symbol \"audio_out" + sides[ch] + "\" ;\n\t\tlv2:name \"Audio Out" + (channels > 1 ? std::string (" ") + sides[ch][1] : std::string()) + "\" ;\n"
                             + "\t\tpg:group <" + uri + "#out> ;\n\t\tlv2:designation " + roles[ch] + " ;\n");
        for (size_t i = 0; i < controls.size(); ++i)
        {
            // Each entry carries its own lv2:index, so the order in which the list is filled does
            // not set the port numbers. The surrounding brackets are added when the list is
            // written out.
            const auto& c = controls[i];
            const int numItems = c.items.size();
            std::string text = "\t\ta lv2:ControlPort, lv2:InputPort ;\n\t\tlv2:index " + std::to_string (layout.control ((int) i))
                               + " ;\n\t\tlv2:symbol \"" + c.port.symbol + "\" ;\n\t\tlv2:name " + quoted (c.parameter->getName (100)) + " ;\n"
                               + "\t\tlv2:default " + decimal (portValueText (c.port, c.parameter->getDefaultValue(), numItems)) + " ;\n";
            switch (c.port.kind)
            {
                case ControlKind::continuous:
                    text += "\t\tlv2:minimum " + decimal (c.port.minimum) + " ;\n\t\tlv2:maximum " + decimal (c.port.maximum) + " ;\n";
                    break;
                case ControlKind::toggled:
                    text += "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n\t\tlv2:portProperty lv2:toggled ;\n";
                    break;
                case ControlKind::enumeration:
                    // The port's value is the item's index, so three items give a range from 0 to
                    // 2.
                    text += "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum " + decimal ((float) (numItems - 1)) + " ;\n"
                            + "\t\tlv2:portProperty lv2:integer, lv2:enumeration ;\n";
                    // The points form one Turtle list: the first item writes the predicate, the
                    // later ones follow a comma, and the semicolon after the loop closes it.
                    for (int item = 0; item < numItems; ++item)
                        text += std::string (item == 0 ? "\t\tlv2:scalePoint " : ", ") + "[ rdfs:label " + quoted (c.items[item])
                                + " ; rdf:value " + decimal ((float) item) + " ]";
                    text += " ;\n";
                    break;
            }
            ports.push_back (text);
        }
        // This port and the three after it exist in every model, whatever its controls. They are
        // marked connectionOptional, so a host may leave them unconnected and the running plugin
        // has to cope with that.
        ports.push_back ("\t\ta lv2:ControlPort, lv2:InputPort ;\n\t\tlv2:index " + std::to_string (layout.enabled())
                         + " ;\n\t\tlv2:symbol \"enabled\" ;\n\t\tlv2:name \"Enabled\" ;\n\t\tlv2:designation lv2:enabled ;\n"
                           "\t\tlv2:default 1.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n\t\tlv2:portProperty lv2:toggled, lv2:connectionOptional, pprop:notOnGUI ;\n");
        ports.push_back ("\t\ta lv2:ControlPort, lv2:InputPort ;\n\t\tlv2:index " + std::to_string (layout.freewheel())
                         + " ;\n\t\tlv2:symbol \"freewheel\" ;\n\t\tlv2:name \"Freewheel\" ;\n\t\tlv2:designation lv2:freeWheeling ;\n"
                           "\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n\t\tlv2:portProperty lv2:toggled, lv2:connectionOptional, pprop:notOnGUI ;\n");
        // The maximum is the latency the processor's dsp object holds at this moment, so that
        // object must exist before the description is made.
        ports.push_back ("\t\ta lv2:ControlPort, lv2:OutputPort ;\n\t\tlv2:index " + std::to_string (layout.latency())
                         + " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n\t\tlv2:designation lv2:latency ;\n"
                           "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum "
                         + decimal ((float) processor.dsp->latencySamples) + " ;\n\t\tlv2:portProperty lv2:reportsLatency, lv2:integer, lv2:connectionOptional, pprop:notOnGUI ;\n");
        // An event output rather than a value: through it the plugin can tell the host that its
        // state has changed.
        ports.push_back ("\t\ta atom:AtomPort, lv2:OutputPort ;\n\t\tlv2:index " + std::to_string (layout.notify())
                         + " ;\n\t\tlv2:symbol \"notify\" ;\n\t\tlv2:name \"Notify\" ;\n\t\tatom:bufferType atom:Sequence ;\n"
                           "\t\tatom:supports state:StateChanged ;\n\t\tlv2:portProperty lv2:connectionOptional, pprop:notOnGUI ;\n");

        // Continues the plugin's own statement, which the text above left open with a semicolon.
        // All ports become bracketed nodes of a single lv2:port list, and the full stop ends the
        // plugin.
        out << "\tlv2:port";
        for (size_t i = 0; i < ports.size(); ++i)
            out << (i == 0 ? " [\n" : ", [\n") << ports[i] << "\t]";
        out << " .\n\n";

        // Defines the two groups that the audio ports and the mainInput and mainOutput lines refer
        // to, so the #in and #out names must stay the same in all these places. pg:source ties the
        // output group to the input it is made from.
        const char* const group = channels > 1 ? "pg:StereoGroup" : "pg:MonoGroup";
        out << "<" << uri << "#in>\n\ta " << group << ", pg:InputGroup ;\n\tlv2:symbol \"in\" ;\n\tlv2:name \"Input\" .\n\n"
            << "<" << uri << "#out>\n\ta " << group << ", pg:OutputGroup ;\n\tlv2:symbol \"out\" ;\n\tlv2:name \"Output\" ;\n"
            << "\tpg:source <" << uri << "#in> .\n";
        return out.str();
    }

    std::string presetsTurtle (BaseProcessor& processor, const std::vector<Control>& controls, const std::vector<std::string>& uris)
    {
        std::ostringstream out;
        out << prefixes;
        // A preset applies to one plugin URI, so the whole set is written once for the stereo
        // plugin and once for the mono one.
        for (const auto& uri : uris)
            for (int p = 0; p < processor.numPresets; ++p)
            {
                const auto& preset = processor.presets[p];
                // Numbered from 1, and the same names are listed in the manifest; a change of the
                // pattern here has to be made there too.
                out << "<" << uri << "#preset-" << p + 1 << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n"
                    << "\trdfs:label " << quoted (preset.name) << " ;\n\tlv2:port";
                // A flag and not the loop index, because the first control may be skipped and the
                // opening must still come without a comma.
                bool first = true;
                for (const auto& c : controls)
                {
                    // A preset may hold fewer values than the model has parameters. Its missing
                    // ports are left out instead of being read past the end of its values.
                    if (c.port.parameterIndex >= preset.numValues)
                        continue;
                    out << (first ? " [\n" : ", [\n") << "\t\tlv2:symbol \"" << c.port.symbol << "\" ;\n\t\tpset:value "
                        << decimal (portValueText (c.port, preset.values[c.port.parameterIndex], c.items.size())) << " ;\n\t]";
                    first = false;
                }
                out << " .\n\n";
            }
        return out.str();
    }
} // namespace

// Returns the text of a port value that stands for the given normalised value, for defaults and
// presets alike.
std::string portValueText (const ControlPort& port, float normalised, int numItems)
{
    // A switch's value is the index of an item, so it needs no search.
    if (port.kind != ControlKind::continuous)
        return decimal (fromNormalised (port, normalised, numItems));

    // The nearest port values first, then their neighbours: the first whose
    // conversion gives the normalised value back exactly.
    const float start = fromNormalised (port, normalised, numItems);
    // Converting to the port's range and back can round, so the direct result may miss the wanted
    // value by a hair. The search goes outwards one float at a time: step 0 tries the start
    // itself, step 1 its two neighbours, and step 63 the floats 63 places away.
    float up = start, down = start;
    for (int step = 0; step < 64; ++step)
    {
        for (const float candidate : { up, down })
        {
            const std::string text = decimal (candidate);
            // Tests the number as parsed back from its text, as a reader of the file would get it,
            // so the check covers the writing as well as the conversion. The comparison is meant
            // to be exact.
            if (toNormalised (port, std::strtof (text.c_str(), nullptr), numItems) == normalised)
                return text;
        }
        up = std::nextafter (up, INFINITY);
        down = std::nextafter (down, -INFINITY);
    }
    // Refuses to describe a port with a value that is merely close, which would make a default or
    // preset differ slightly from the processor's.
    throw std::runtime_error ("no value of the port " + std::string (port.symbol) + " gives exactly " + std::to_string (normalised));
}

void lv2Version (const std::string& version, int& minor, int& micro)
{
    int major = 0, minorPart = 0, patch = 0;
    // All three numbers are required, so 1.2 throws; text after the third number is ignored.
    if (std::sscanf (version.c_str(), "%d.%d.%d", &major, &minorPart, &patch) != 3)
        throw std::runtime_error ("the version must be major.minor.patch, not " + version);
    minor = 2 * (100 * major + minorPart);
    micro = patch;
}

std::vector<TurtleFile> describeBundle (BaseProcessor& processor, const Model& model, const std::string& binaryName)
{
    const auto controls = controlsOf (processor, model);
    // The order counts: position 0 is stereo and 1 is mono, matching the file names below and the
    // channel counts in the returned list.
    const std::vector<std::string> uris { model.stereoUri, model.monoUri };
    const juce::String name = processor.getName();

    std::string binary;
    // A file called My Amp.so is written as My%20Amp.so; other characters are copied unchanged.
    for (const char c : binaryName) // a relative IRI: spaces escaped
        binary += c == ' ' ? std::string ("%20") : std::string (1, c);

    std::ostringstream manifest;
    manifest << prefixes;
    const char* const files[] = { "stereo.ttl", "mono.ttl" };
    // The manifest is what a host reads first, so it holds just the binary and a pointer to the
    // file with the full description. Both plugins and the panel name the same binary.
    for (size_t i = 0; i < uris.size(); ++i)
        manifest << "<" << uris[i] << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <" << files[i] << "> .\n\n";
    // The panel: the processor's editor, which reaches the instance directly
    // and needs the host's window and idle calls; fixed in size.
    manifest << "<" << model.uiUri << ">\n\ta ui:X11UI ;\n\tui:binary <" << binary << "> ;\n"
             << "\tlv2:requiredFeature ui:idleInterface, ui:parent, <http://lv2plug.in/ns/ext/instance-access> ;\n"
             << "\tlv2:optionalFeature ui:resize, ui:noUserResize, ui:touch ;\n"
             << "\tlv2:extensionData ui:idleInterface .\n\n";
    // Announces each preset under both URIs, so that a host can find them all here and open
    // presets.ttl for the values.
    for (const auto& uri : uris)
        for (int p = 0; p < processor.numPresets; ++p)
            manifest << "<" << uri << "#preset-" << p + 1 << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri
                     << "> ;\n\trdfs:seeAlso <presets.ttl> .\n\n";

    // Both plugins share one set of controls; they differ in URI, channel count and the suffix
    // that tells the mono one apart by name.
    return {
        { "manifest.ttl", manifest.str() },
        { files[0], pluginTurtle (processor, model, controls, uris[0], name, 2) },
        { files[1], pluginTurtle (processor, model, controls, uris[1], name + model.monoNameSuffix, 1) },
        { "presets.ttl", presetsTurtle (processor, controls, uris) },
    };
}
} // namespace Zanth::Lv2
