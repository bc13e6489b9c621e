/*
 * Builds the settings menu afresh each time it is shown and turns the picked ID into an action.
 * Knob mode, sensitivity and size are user-wide: their setters apply the choice and record it in
 * `settings`, and saveSettings() writes that object as JSON. Oversampling belongs to the processor
 * and the host's project, while the Standalone's input and practice choices are saved through
 * their own helpers. build() and dispatch() have to agree on the ID ranges, since the ID is all
 * that passes between them.
 */
#include "Menu.h"

#include "../processor/StandaloneInput.h"
#include "../processor/StandalonePractice.h"

#include "../processor/ProductInfo.h"
#include "About.h"
#include "BaseEditor.h"
#include "DesktopActions.h"

#include <charconv>

namespace Zanth
{
namespace
{
    // These are the property names in the settings file; after a renaming, existing files would
    // fall back to the defaults.
    const char* const knobModeKey = "knob_mode";
    const char* const sensitivityKey = "knob_sensitivity";
    const char* const sizeKey = "gui_size";

    // `text` is stored in the settings file, `label` is shown in the menu and `scale` goes to the
    // desktop.
    struct SizeEntry
    {
        MenuChoice choice;
        const char* text;
        const char* label;
        float scale;
    };

    // setUiSize() takes the entry at index 2 as its fallback, so M has to stay third.
    const SizeEntry sizes[] = {
        { UiSizeXS, "xs", "XS (80%)", 0.8f }, { UiSizeS, "s", "S (90%)", 0.9f },     { UiSizeM, "m", "M (100%)", 1.0f },
        { UiSizeL, "l", "L (110%)", 1.1f },   { UiSizeXL, "xl", "XL (150%)", 1.5f }, { UiSizeXXL, "xxl", "XXL (200%)", 2.0f },
    };

    // The shortest text that reads back to the parameter's value (a float),
    // in the C locale's form.
    juce::String formatValue (double value)
    {
        char text[32];
        // The cast to float keeps the text short: 0.1f prints as 0.1, while its value as a double
        // would print many more digits. to_chars() writes no terminator, so the length comes from
        // the end pointer.
        const auto end = std::to_chars (text, text + sizeof text, (float) value).ptr;
        return juce::String (text, (size_t) (end - text));
    }
} // namespace

// Settings are not loaded here: the setters walk the editor's knobs, and that array is declared
// after the menu and does not exist yet. loadSettings() has to follow once the knobs are
// registered.
Menu::Menu (BaseEditor& owner)
    : editor (owner),
      settings (new juce::DynamicObject()),
      settingsPath (settingsFilePath())
{
}

juce::String Menu::settingsFilePath()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName() + "/"
           + ProductInfo::makerName + "/settings.json";
}

juce::Array<juce::File> Menu::manualPlaces()
{
    const auto name = juce::String (ProductInfo::pluginName) + ".pdf";
    // The order is the order of preference, because findManual() returns the first file that
    // exists.
    juce::Array<juce::File> places;
#if JUCE_LINUX || JUCE_BSD
    // The package's documentation folder, the portable archive's system-wide
    // install's (/usr/local), then the per-user install's (tools/install-user.sh
    // and the archive's install.sh: the data folder, XDG_DATA_HOME or ~/.local/share).
    places.add (juce::File ("/usr/share/doc/vandrel-rx12").getChildFile (name));
    places.add (juce::File ("/usr/local/share/doc/vandrel-rx12").getChildFile (name));
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An unset, empty or relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
    const auto data = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome)
                                                            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    places.add (data.getChildFile ("doc/vandrel-rx12").getChildFile (name));
#endif
    // Added on every platform and last, so on Linux and BSD the documentation folders come first.
    places.add (juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                    .getChildFile (ProductInfo::makerName)
                    .getChildFile ("Manuals")
                    .getChildFile (name));
    return places;
}

juce::File Menu::findManual (const juce::Array<juce::File>& places)
{
    for (const auto& place : places)
        if (place.existsAsFile())
            return place;
    // An empty File tells dispatch() to open the web manual instead.
    return {};
}

juce::String Menu::manualUrl()
{
    return juce::String (ProductInfo::makerSite) + "/files/content/products/vandrel_rx-12/"
           + juce::URL::addEscapeChars (juce::String (ProductInfo::makerName) + "_" + ProductInfo::pluginName + "_Manual.pdf", false);
}

juce::String Menu::updatesUrl()
{
    return juce::String (ProductInfo::makerSite) + "/products/vandrel_rx-12/updates";
}

//==============================================================================
// Settings

Menu::Settings Menu::parseSettings (const juce::String& fileText)
{
    // Text that is not valid JSON, or whose top level is not an object, gives no object below, and
    // every setting takes its fallback.
    const auto parsed = juce::JSON::parse (fileText);
    auto text = [&parsed] (const char* key, const char* fallback)
    {
        if (auto* object = parsed.getDynamicObject())
            if (object->hasProperty (key))
                return object->getProperty (key).toString();
        return juce::String (fallback);
    };

    const auto mode = text (knobModeKey, "linear");
    const auto sensitivity = text (sensitivityKey, "normal");
    const auto size = text (sizeKey, "m");

    // Unknown words count as the default: a sensitivity of "fast" gives Normal.
    Settings result { mode == "circular" ? KnobModeCircular : KnobModeLinear,
                      sensitivity == "medium" ? SensitivityMedium : sensitivity == "low" ? SensitivityLow : SensitivityNormal,
                      UiSizeM };
    // A size that matches no entry leaves the M set above.
    for (const auto& entry : sizes)
        if (size == entry.text)
            result.uiSize = entry.choice;
    return result;
}

void Menu::loadSettings()
{
    const juce::File file (settingsPath);
    const auto loaded = file.existsAsFile() ? parseSettings (file.loadFileAsString())
                                            : Settings { KnobModeLinear, SensitivityNormal, UiSizeM };
    // Going through the setters also fills `settings` with all three keys, so a later save writes
    // a complete file even if only one choice changed.
    setKnobMode (loaded.knobMode);
    setKnobSensitivity (loaded.knobSensitivity);
    setUiSize (loaded.uiSize);
}

void Menu::setKnobMode (MenuChoice choice)
{
    knobMode = choice;
    for (auto* knob : editor.knobs)
    {
        // Vertical sliders keep their style, since the mode concerns rotary dragging only.
        if (knob == nullptr || knob->getSliderStyle() == juce::Slider::LinearVertical)
            continue;
        knob->setSliderStyle (choice == KnobModeCircular ? juce::Slider::Rotary : juce::Slider::RotaryHorizontalVerticalDrag);
    }
    settings->setProperty (knobModeKey, choice == KnobModeCircular ? "circular" : "linear");
}

void Menu::setKnobSensitivity (MenuChoice choice)
{
    knobSensitivity = choice;
    // The distance is the mouse travel in pixels for the full range, so a larger number means
    // finer control. Any choice other than Medium or Low gets 215.
    const int distance = choice == SensitivityMedium ? 290 : choice == SensitivityLow ? 370 : 215;
    for (auto* knob : editor.knobs)
        if (knob != nullptr)
            knob->setMouseDragSensitivity (distance);
    settings->setProperty (sensitivityKey, choice == SensitivityMedium ? "medium" : choice == SensitivityLow ? "low" : "normal");
}

void Menu::setUiSize (MenuChoice choice)
{
    uiSize = choice;
    // A choice missing from the table falls back to M, both for the scale and for the stored text.
    const SizeEntry* entry = &sizes[2];
    for (const auto& e : sizes)
        if (e.choice == choice)
            entry = &e;
    // The factor belongs to the shared Desktop object, so it rescales every JUCE window that uses
    // it, not just this editor.
    juce::Desktop::getInstance().setGlobalScaleFactor (entry->scale);
    settings->setProperty (sizeKey, entry->text);
}

void Menu::saveSettings()
{
    const juce::File file (settingsPath);
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    file.deleteFile(); // the stream appends to an existing file
    juce::FileOutputStream out (file, 32768);
    // A folder that could not be created also shows up here as a stream that did not open, and
    // nothing is written.
    if (! out.openedOk())
        return;
    juce::JSON::writeToStream (out, juce::var (settings.get()), false);
}

//==============================================================================
// The menu

juce::PopupMenu Menu::build() const
{
    // The ticks are read from the current state on each call, so a change made elsewhere appears
    // the next time the menu opens.
    juce::PopupMenu knobModeMenu;
    knobModeMenu.addItem (KnobModeLinear, "Linear", true, knobMode == KnobModeLinear);
    knobModeMenu.addItem (KnobModeCircular, "Circular", true, knobMode == KnobModeCircular);

    juce::PopupMenu sensitivityMenu;
    sensitivityMenu.addItem (SensitivityNormal, "Normal", true, knobSensitivity == SensitivityNormal);
    sensitivityMenu.addItem (SensitivityMedium, "Medium", true, knobSensitivity == SensitivityMedium);
    sensitivityMenu.addItem (SensitivityLow, "Low", true, knobSensitivity == SensitivityLow);

    juce::PopupMenu sizeMenu;
    for (const auto& entry : sizes)
        sizeMenu.addItem (entry.choice, entry.label, true, uiSize == entry.choice);

    juce::PopupMenu menu;
    menu.addSubMenu ("Knob Mode", knobModeMenu);
    menu.addSubMenu ("Knob Sensitivity", sensitivityMenu);
    menu.addSubMenu ("GUI Size", sizeMenu);
    menu.addSeparator();
    menu.addItem (CheckForUpdates, "Check for Updates...");
    menu.addItem (OpenManual, "Open Manual...");
    menu.addItem (ShowAbout, "About...");
    menu.addSeparator();
    menu.addItem (ShowInfo, "Plugin/DAW Info...");
    menu.addItem (SavePreset, "Save Preset...");

    // Per instance, kept with the host's project: oversampling buys cleaner
    // high notes at high gain for more CPU.
    const auto& p = editor.baseProcessor;
    juce::PopupMenu oversamplingMenu;
    // The setting's values 0, 1 and 2 follow the order of the IDs; dispatch() recovers them by
    // subtracting OversamplingStandard.
    oversamplingMenu.addItem (OversamplingStandard, "Standard", true, p.getOversampling() == 0);
    oversamplingMenu.addItem (OversamplingHigh, "High (4x, more CPU)", true, p.getOversampling() == 1);
    oversamplingMenu.addItem (OversamplingUltra, "Ultra (8x, much more CPU)", true, p.getOversampling() == 2);
    oversamplingMenu.addSeparator();
    oversamplingMenu.addItem (UltraWhenOffline, "Ultra When Rendering Offline", true, p.getUltraWhenOffline());
    menu.addSeparator();
    menu.addSubMenu ("Oversampling", oversamplingMenu);

    // The Standalone's own routing: which input of the interface feeds the
    // amplifier (a guitar on input 1 is heard in both ears).
    if (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        juce::PopupMenu inputMenu;
        // The ID carries the input's index as an offset from InputFirst, which dispatch()
        // subtracts again.
        for (int i = 0; i < numInputChoices; ++i)
            inputMenu.addItem (InputFirst + i, StandaloneInput::describe (inputChoiceFrom (i)), true, (int) p.getStandaloneInput() == i);
        menu.addSubMenu ("Input", inputMenu);
    }
    if (p.practice != nullptr)
    {
        const auto& gate = p.practice->gate;
        juce::PopupMenu gateMenu;
        gateMenu.addItem (NoiseGateOn, "On", true, gate.isEnabled());
        gateMenu.addSeparator();
        for (int id = GateThresholdFirst; id <= GateThresholdLast; ++id)
        {
            // Steps of 5 dB from -80: the first ID gives -80, the fourth -65. dispatchPractice()
            // repeats this formula, so the two have to change together.
            const int dB = -80 + 5 * (id - GateThresholdFirst);
            // Rounding keeps the tick when the stored threshold is off by a fraction; one between
            // the steps, such as -62, ticks no item.
            gateMenu.addItem (id, "Threshold " + juce::String (dB) + " dB", true, std::lround (gate.getThresholdDb()) == dB);
        }
        menu.addSubMenu ("Noise Gate", gateMenu);

        juce::PopupMenu tunerMenu;
        const double reference = p.practice->tuner.getReference();
        for (int id = TunerReferenceFirst; id <= TunerReferenceLast; ++id)
        {
            // One ID per hertz: the first stands for 430 and the eleventh for 440, with the same
            // formula in dispatchPractice().
            const int hz = 430 + id - TunerReferenceFirst;
            tunerMenu.addItem (id, "A4 = " + juce::String (hz) + " Hz", true, std::lround (reference) == hz);
        }
        menu.addSubMenu ("Tuner Reference", tunerMenu);

        menu.addItem (ChooseRecordingFolder, "Recording Folder...");
        menu.addItem (ShowRecordings, "Show Recordings");
    }
    return menu;
}

void Menu::show()
{
    // The answer arrives later, when the editor may be closed. This menu is a member of the
    // editor, so checking the editor covers both.
    juce::Component::SafePointer<BaseEditor> safeEditor (&editor);
    DesktopActions::get().showMenu (build(), [safeEditor] (int id)
    {
        if (safeEditor != nullptr)
            safeEditor->menu.dispatch (id);
    });
}

void Menu::dispatch (int id)
{
    // The range tests need each group's IDs to stay consecutive and in order in the enum. An ID
    // that fits no branch does nothing.
    if (id >= KnobModeLinear && id <= KnobModeCircular)
    {
        setKnobMode ((MenuChoice) id);
        saveSettings();
    }
    else if (id >= SensitivityNormal && id <= SensitivityLow)
    {
        setKnobSensitivity ((MenuChoice) id);
        saveSettings();
    }
    else if (id >= UiSizeXS && id <= UiSizeXXL)
    {
        setUiSize ((MenuChoice) id);
        saveSettings();
    }
    else if (id == CheckForUpdates)
        DesktopActions::get().openUrl (juce::URL (updatesUrl()));
    else if (id == OpenManual)
    {
        // An installed manual is preferred; the web copy is used only when none of the places has
        // one.
        const auto local = findManual (manualPlaces());
        if (local.existsAsFile())
            DesktopActions::get().openFile (local);
        else
            DesktopActions::get().openUrl (juce::URL (manualUrl()));
    }
    else if (id == ShowAbout)
        editor.about.toFront (true);
    else if (id == ShowInfo)
        DesktopActions::get().showMessage (ProductInfo::pluginName, infoText(), &editor);
    else if (id == SavePreset)
        savePreset();
    else if (id >= OversamplingStandard && id <= UltraWhenOffline)
    {
        auto& p = editor.baseProcessor;
        // This entry flips a flag, while the other three IDs in the range select level 0, 1 or 2.
        if (id == UltraWhenOffline)
            p.setUltraWhenOffline (! p.getUltraWhenOffline());
        else
            p.setOversampling (id - OversamplingStandard);
        // The project holds the choice: the host should offer to save it.
        p.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }
    else if (id >= InputFirst && id <= InputStereo)
    {
        const auto choice = inputChoiceFrom (id - InputFirst);
        editor.baseProcessor.setStandaloneInput (choice);
        // Saved separately because this choice belongs to the Standalone and is not among the keys
        // in `settings`.
        StandaloneInput::save (choice);
    }
    else if (auto* practice = editor.baseProcessor.practice.get(); practice != nullptr && id >= NoiseGateOn && id <= TunerReferenceLast)
        dispatchPractice (*practice, id);
}

void Menu::dispatchPractice (Practice::PracticeChain& practice, int id)
{
    if (id == NoiseGateOn || (id >= GateThresholdFirst && id <= GateThresholdLast))
    {
        // Picking On again switches the gate off.
        if (id == NoiseGateOn)
            practice.gate.setEnabled (! practice.gate.isEnabled());
        else
        {
            // Choosing a threshold switches the gate on.
            practice.gate.setThresholdDb (-80.0 + 5.0 * (id - GateThresholdFirst));
            practice.gate.setEnabled (true);
        }
        // One save covers both branches, so the threshold and the on state are stored together.
        StandalonePractice::saveGate (practice.gate);
    }
    else if (id >= TunerReferenceFirst && id <= TunerReferenceLast)
    {
        // The inverse of the menu's labels: ten IDs past the first gives 440 Hz.
        const double hz = 430.0 + (id - TunerReferenceFirst);
        practice.tuner.setReference (hz);
        StandalonePractice::saveTunerReference (hz);
    }
    else if (id == ChooseRecordingFolder)
        DesktopActions::get().chooseFolder ("Recording Folder", StandalonePractice::recordingFolder(), [] (const juce::File& folder)
        {
            // Cancelling delivers an empty File, which leaves the folder as it was. The callback
            // captures nothing, so it needs no check that the editor still exists.
            if (folder != juce::File())
                StandalonePractice::setRecordingFolder (folder);
        });
    else if (id == ShowRecordings)
    {
        const auto folder = StandalonePractice::recordingFolder();
        // Created first, so that there is a folder to show even before anything has been recorded.
        folder.createDirectory();
        DesktopActions::get().openFile (folder);
    }
}

juce::String Menu::infoText() const
{
    // The channel counts, block size and sample rate are separate atomic reads, so they describe
    // the moment the text is built.
    const auto& p = editor.baseProcessor;
    juce::String text;
    text << "Plugin: " << ProductInfo::pluginName;
    text << "\nVersion: " << ProductInfo::version << " BUILD " << ProductInfo::buildNumber;
    text << "\nFormat: " << juce::AudioProcessor::getWrapperTypeDescription (p.wrapperType);
    text << "\n\nOS: " << juce::SystemStats::getOperatingSystemName();
    text << " (" << juce::SystemStats::getCpuModel() << " " << juce::SystemStats::getCpuVendor() << ")";
    text << "\n\nHost: " << juce::PluginHostType().getHostDescription();
    text << "\n\nChannel Config: " << p.numInputChannels.load() << "-" << p.numOutputChannels.load();
    text << "\nBlocksize: " << p.blockSize.load() << " Samples";
    // The cast drops the decimals: 44100.0 is shown as 44100.
    text << "\nSamplerate: " << (juce::int64) p.sampleRate.load() << " Hz";
    return text;
}

//==============================================================================
// Preset export

juce::String Menu::presetText() const
{
    // Each control gives one line under the heading: a knob as its ID and value, such as "id:
    // 0.5", a toggle as its ID, 0 or 1, and the name of that choice.
    juce::String text;
    text << "Preset for " << ProductInfo::pluginName << "\n\n";
    for (auto* knob : editor.knobs)
        if (knob != nullptr)
            text << knob->getComponentID() << ": " << formatValue (knob->getValue()) << "\n";
    for (auto* toggle : editor.toggles)
    {
        if (toggle == nullptr)
            continue;
        // The state doubles as the index into the parameter's choices, so off names the first and
        // on the second.
        const int state = toggle->getToggleState() ? 1 : 0;
        // Stays empty when the parameter is not a choice; the line then ends after the number and
        // a space.
        juce::String choiceName;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (editor.baseProcessor.parameters.getParameter (toggle->getComponentID())))
            choiceName = choice->choices[state];
        text << toggle->getComponentID() << ": " << state << " " << choiceName << "\n";
    }
    return text;
}

void Menu::savePreset()
{
    // The dialog can outlive the editor, so the callback holds a guarded pointer. The preset text
    // is built only when the dialog answers and therefore includes knob moves made while it was
    // open.
    juce::Component::SafePointer<BaseEditor> safeEditor (&editor);
    DesktopActions::get().chooseFileToSave ("Save Preset...",
                                            juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                            "*.h",
                                            [safeEditor] (const juce::File& file)
                                            {
                                                // Either the editor has closed or the user
                                                // cancelled, and nothing is written.
                                                if (safeEditor == nullptr || file == juce::File())
                                                    return;
                                                // One replacing write (through a temporary file beside the
                                                // target): the file is either complete or untouched.
                                                file.replaceWithText (safeEditor->menu.presetText());
                                            });
}
} // namespace Zanth
