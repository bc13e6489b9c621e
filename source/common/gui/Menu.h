#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zanth::Practice
{
class PracticeChain;
}

namespace Zanth
{
class BaseEditor;

// Item IDs of the settings menu; 1 to 11 are also the stored setting values.
enum MenuChoice
{
    KnobModeLinear = 1,
    KnobModeCircular = 2,
    SensitivityNormal = 3,
    SensitivityMedium = 4,
    SensitivityLow = 5,
    UiSizeXS = 6,
    UiSizeS = 7,
    UiSizeM = 8,
    UiSizeL = 9,
    UiSizeXL = 10,
    UiSizeXXL = 11,
    CheckForUpdates = 12,
    OpenManual = 13,
    ShowAbout = 14,
    ShowInfo = 15,
    SavePreset = 16,
    // The Oversampling sub-menu, after the items above.
    OversamplingStandard = 17,
    OversamplingHigh = 18,
    OversamplingUltra = 19,
    UltraWhenOffline = 20,
    // The Standalone's Input sub-menu (InputRouting.h), in the choices' order.
    InputFirst = 21,
    InputSecond = 22,
    InputStereo = 23,
    // The Standalone's practice tools: the noise gate, its threshold from
    // -80 to -30 dB in steps of 5, the recording folder, and the tuner's
    // reference pitch from 430 to 450 Hz.
    NoiseGateOn = 24,
    GateThresholdFirst = 25, // -80 dB
    GateThresholdLast = 35,  // -30 dB
    ChooseRecordingFolder = 36,
    ShowRecordings = 37,
    TunerReferenceFirst = 40, // 430 Hz
    TunerReferenceLast = 60   // 450 Hz
};

// The editor's settings and its settings menu. The three user settings (knob
// mode, knob sensitivity, window size) live in settings.json in the maker's
// folder of the per-user application-data folder; the file is only written
// when the user changes a setting in the menu.
class Menu
{
public:
    explicit Menu (BaseEditor& owner);
    virtual ~Menu() = default;

    // Builds the menu with the current ticks and opens it asynchronously at
    // the mouse. A pick that arrives after the editor has gone is ignored.
    void show();
    juce::PopupMenu build() const;
    void dispatch (int id);
    void dispatchPractice (Practice::PracticeChain& practice, int id);

    // The three settings a settings file's text gives, each falling back to its
    // default when the text is not JSON, not an object, or lacks a valid value.
    struct Settings
    {
        MenuChoice knobMode, knobSensitivity, uiSize;
    };
    static Settings parseSettings (const juce::String& text);

    void loadSettings();
    void setKnobMode (MenuChoice choice);
    void setKnobSensitivity (MenuChoice choice);
    void setUiSize (MenuChoice choice);
    void saveSettings();

    // Asks for a file and writes the current control values to it as text.
    void savePreset();
    juce::String presetText() const;
    juce::String infoText() const;

    static juce::String settingsFilePath();
    static juce::String manualUrl();
    static juce::String updatesUrl();
    // Where "Open Manual..." looks for the local document, in order: on Linux
    // the package's documentation folder and the per-user install's, then (on
    // every system) the maker's "Manuals" folder in the system-wide
    // applications folder. The first that exists opens; with none, the online
    // manual does.
    static juce::Array<juce::File> manualPlaces();
    // The first of `places` that is a file, or an empty File.
    static juce::File findManual (const juce::Array<juce::File>& places);

    BaseEditor& editor;
    MenuChoice knobMode = KnobModeLinear;
    MenuChoice knobSensitivity = SensitivityNormal;
    MenuChoice uiSize = UiSizeM;
    juce::DynamicObject::Ptr settings; // reference-counted: a var made from it shares it
    juce::String settingsPath;
};
} // namespace Zanth
