// Writes the LV2 bundle's Turtle, made from the processor's own tables, into a
// folder. Run by the build after the plug-in's binary is linked.
//
//   rx12-lv2-turtle BUNDLE_DIR BINARY_NAME

#include "common/lv2/Lv2Description.h"
#include "model/VandrelRX12Processor.h"

#include <cstdio>
#include <exception>
#include <fstream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: rx12-lv2-turtle BUNDLE_DIR BINARY_NAME\n");
        return 2;
    }
    try
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Zanth::VandrelRX12Processor processor;
        for (const auto& file : Zanth::Lv2::describeBundle (processor, Zanth::Lv2::model(), argv[2]))
        {
            const std::string path = std::string (argv[1]) + "/" + file.name;
            std::ofstream out (path, std::ios::binary);
            out << file.text;
            if (! out.flush())
            {
                std::fprintf (stderr, "rx12-lv2-turtle: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "rx12-lv2-turtle: %s\n", e.what());
        return 1;
    }
    return 0;
}
