// rx12-snapshot: writes a PNG of the plug-in window for given parameter values.
// It renders off-screen: the editor is never put on a desktop.

#include "common/gui/BaseEditor.h"
#include "../CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

namespace
{
const char* const usageText =
    "Usage: rx12-snapshot OUT.png [--gain X] [--tone X] [--volume X] [--power on|off]\n"
    "                     [--output low|high] [--cabinet on|off] [--about] [--overload]\n"
    "\n"
    "Writes a 932 x 551 picture of the Vandrel RX-12 window. Knob values are 0 to 1;\n"
    "--about shows the about overlay open, --overload lights the overload lamp.\n";

using Zanth::CommandLine::parseKnob;
using Zanth::CommandLine::parseSwitch;
using Zanth::CommandLine::UsageError;

// Applies the options from left to right to the processor's parameters, then builds the editor
// from that state, paints it and stores the PNG. Bad arguments leave by UsageError; a file error
// prints its own message and returns 1.
int run (const juce::StringArray& args)
{
    // Declared before the editor and so destroyed after it, as locals go in reverse order.
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    auto& processor = dynamic_cast<Zanth::BaseProcessor&> (*plugin);
    bool openAbout = false, overload = false;
    juce::String outPath;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Called just in the branches whose option takes a value, so --about and --overload leave
        // the next argument alone. It captures i by reference and so works at the loop's present
        // position.
        auto value = [&] { return Zanth::CommandLine::takeValue (args, i); };
        auto set = [&processor] (const char* id, float v) { processor.parameters.getParameter (id)->setValueNotifyingHost (v); };

        if (arg == "--help" || arg == "-h")
            throw UsageError {};
        else if (arg == "--gain")
            set ("Gain", parseKnob (arg, value()));
        else if (arg == "--tone")
            set ("Tone", parseKnob (arg, value()));
        else if (arg == "--volume")
            set ("Volume", parseKnob (arg, value()));
        else if (arg == "--power")
            set ("Power", parseSwitch (arg, value(), "off", "on"));
        else if (arg == "--output")
            set ("Output", parseSwitch (arg, value(), "low", "high"));
        else if (arg == "--cabinet")
            set ("Cabinet", parseSwitch (arg, value(), "off", "on"));
        else if (arg == "--about")
            openAbout = true;
        else if (arg == "--overload")
            overload = true;
        else if (arg.startsWith ("--") || outPath.isNotEmpty())
            throw UsageError { "unexpected argument " + arg };
        else
            outPath = arg;
    }
    if (outPath.isEmpty())
        throw UsageError { "expected the output file" };

    // A relative name is resolved against the working directory and an absolute one is kept:
    // out.png run from /tmp becomes /tmp/out.png.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);
    if (! target.getParentDirectory().isDirectory())
    {
        std::fprintf (stderr, "rx12-snapshot: cannot write %s: the folder does not exist\n", target.getFullPathName().toRawUTF8());
        return 1;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& frame = dynamic_cast<Zanth::BaseEditor&> (*editor);
    // Stopped before the overlay and lamps are set by hand, so that no timer callback comes
    // between them and the picture.
    frame.stopTimer();
    if (openAbout)
        frame.about.toFront (false);
    if (overload)
        for (juce::HashMap<int, Zanth::ClipLamp*>::Iterator lamp (frame.lamps); lamp.next();)
            lamp.getValue()->lit = true;

    const auto image = frame.createComponentSnapshot (frame.getLocalBounds(), true, 1.0f);

    // The picture goes to a hidden file beside the target first, so a failed write leaves an
    // existing picture as it was.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the replacement; Windows, for one, can refuse
        // to move a file that is still open.
        juce::FileOutputStream out (temporary.getFile());
        juce::PNGImageFormat png;
        // flush() runs before the status is read, since the stream buffers its output and a full
        // disk may show up just then.
        if (! out.openedOk() || ! png.writeImageToStream (image, out) || (out.flush(), ! out.getStatus().wasOk()))
        {
            std::fprintf (stderr, "rx12-snapshot: cannot write %s\n", target.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        std::fprintf (stderr, "rx12-snapshot: cannot replace %s\n", target.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    return Zanth::CommandLine::runTool (argc, argv, "rx12-snapshot", usageText, run);
}
