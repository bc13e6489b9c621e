#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdio>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

// Option parsing shared by the command-line tools.
namespace Zanth::CommandLine
{
// A bad option or value; an empty message asks for the usage text.
struct UsageError
{
    juce::String message;
};

// The value after option args[i]; advances i past it.
inline juce::String takeValue (const juce::StringArray& args, int& i)
{
    if (i + 1 >= args.size())
        throw UsageError { args[i] + " needs a value" };
    return args[++i];
}

// A knob value as a host sets it: a number from 0 to 1.
inline float parseKnob (const juce::String& option, const juce::String& text)
{
    const auto trimmed = text.trim();
    const double value = trimmed.getDoubleValue();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE") || ! (value >= 0.0 && value <= 1.0))
        throw UsageError { option + " needs a number from 0 to 1, not \"" + text + "\"" };
    return (float) value;
}

// A two-position switch given by name: 0 for `offWord`, 1 for `onWord`.
inline float parseSwitch (const juce::String& option, const juce::String& text, const char* offWord, const char* onWord)
{
    if (text == offWord)
        return 0.0f;
    if (text == onWord)
        return 1.0f;
    throw UsageError { option + " takes " + offWord + " or " + onWord + ", not \"" + text + "\"" };
}

// Runs a tool's body with JUCE initialised and its arguments as strings:
// --help prints the usage (exit 0), a usage error prints the message and the
// usage (exit 2); otherwise the body's exit code.
template <typename Body>
int runTool (int argc, char** argv, const char* toolName, const char* usageText, Body&& body)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
#if JUCE_WINDOWS
    // Windows hands main() the arguments in the local code page, which cannot
    // spell every file name: the wide command line can. Messages go out as UTF-8.
    juce::ignoreUnused (argc, argv);
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));
        LocalFree (wide);
    }
    SetConsoleOutputCP (CP_UTF8);
#else
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
#endif
    try
    {
        return body (args);
    }
    catch (const UsageError& e)
    {
        if (e.message.isEmpty())
        {
            std::fputs (usageText, stdout);
            return 0;
        }
        std::fprintf (stderr, "%s: %s\n\n%s", toolName, e.message.toRawUTF8(), usageText);
        return 2;
    }
}
} // namespace Zanth::CommandLine
