// The Standalone's practice tools in the window: the bar and the menu items
// exist in the Standalone only, drive the tuner, the gate and the recorder,
// and keep their settings.
#include "EditorTestSupport.h"

#include "common/gui/PracticeBar.h"
#include "common/processor/StandalonePractice.h"
#include "../common/PrivateHome.h"

namespace
{
using namespace rx12test;

// Searches submenus too, where choices such as "A4 = 432 Hz" may sit, and compares the whole text,
// case included.
bool hasItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator i (menu, true); i.next();)
        if (i.getItem().text == text)
            return true;
    return false;
}
} // namespace

TEST (PracticeBar, OnlyTheStandaloneHasIt)
{
    PrivateHome home;
    RecordingDesktop desktop;
    Zanth::VandrelRX12Processor plugin;
    std::unique_ptr<Zanth::BaseEditor> editor (dynamic_cast<Zanth::BaseEditor*> (plugin.createEditor()));
    EXPECT_EQ (editor->practiceBar, nullptr);
    EXPECT_FALSE (hasItem (editor->menu.build(), "Noise Gate"));
    EXPECT_FALSE (hasItem (editor->menu.build(), "Recording Folder..."));
}

TEST (PracticeBar, TheMenuAndTheBarDriveTheToolsAndKeepTheirSettings)
{
    PrivateHome home;
    RecordingDesktop desktop;
    // The wrapper type is read when an AudioProcessor is constructed, so it must be set just
    // before. It is set back right after, or processors created later would take themselves for
    // Standalones too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    Zanth::VandrelRX12Processor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor.prepareToPlay (48000.0, 256);
    std::unique_ptr<Zanth::BaseEditor> editor (dynamic_cast<Zanth::BaseEditor*> (processor.createEditor()));
    ASSERT_NE (editor->practiceBar, nullptr);
    auto& bar = *editor->practiceBar;
    auto& practice = *processor.practice;

    const auto menu = editor->menu.build();
    for (const auto* item : { "Noise Gate", "Tuner Reference", "Recording Folder...", "Show Recordings", "A4 = 432 Hz", "Threshold -45 dB" })
        EXPECT_TRUE (hasItem (menu, item)) << item;

    // Gate: a threshold from the menu switches it on; the bar's button switches it off.
    EXPECT_EQ (bar.gateButton.getButtonText(), "Gate off");
    // The threshold items have consecutive ids, so the offset selects the entry. One dispatch both
    // sets the threshold and enables the gate.
    editor->menu.dispatch (Zanth::GateThresholdFirst + 7); // -45 dB
    // Called by hand because no message loop is running that would fire the timer; the button's
    // text is checked after this update.
    editor->timerCallback();
    EXPECT_TRUE (practice.gate.isEnabled());
    EXPECT_EQ (practice.gate.getThresholdDb(), -45.0);
    EXPECT_EQ (bar.gateButton.getButtonText(), "Gate -45 dB");
    // Calls the handler directly, without a simulated mouse click. Switching off must leave the
    // threshold alone, as the new processor further down shows with -45 dB.
    bar.gateButton.onClick();
    EXPECT_FALSE (practice.gate.isEnabled());

    // The tuner's reference.
    editor->menu.dispatch (Zanth::TunerReferenceFirst + 2);
    EXPECT_EQ (practice.tuner.getReference(), 432.0);

    // The recording folder, chosen in a dialog and shown on request.
    const auto folder = home.home.getChildFile ("takes");
    editor->menu.dispatch (Zanth::ChooseRecordingFolder);
    ASSERT_TRUE (desktop.pendingFolder);
    desktop.pendingFolder (folder);
    // The folder is asked for without an instance, so it is not tied to this processor.
    EXPECT_EQ (Zanth::StandalonePractice::recordingFolder(), folder);
    editor->menu.dispatch (Zanth::ShowRecordings);
    EXPECT_EQ (desktop.files, juce::StringArray (folder.getFullPathName()));
    // The test itself never creates this folder, so it must have been made by the time it is
    // shown.
    EXPECT_TRUE (folder.isDirectory());

    // All of it in the settings a new Standalone starts with.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    // Created while the first processor still exists, so the settings must be stored when they
    // change and not when a processor is destroyed.
    Zanth::VandrelRX12Processor next;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_FALSE (next.practice->gate.isEnabled());
    EXPECT_EQ (next.practice->gate.getThresholdDb(), -45.0);
    EXPECT_EQ (next.practice->tuner.getReference(), 432.0);

    // The record button: a take of two files and the note on re-amping it.
    bar.recordButton.onClick();
    ASSERT_TRUE (practice.recorder.isRecording()) << desktop.messages.joinIntoString ("\n");
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;
    // Twenty blocks of 256 samples make 5120 samples, about 107 ms at 48 kHz, so the take has some
    // content before the second click ends it.
    for (int i = 0; i < 20; ++i)
        processor.processBlock (block, midi);
    bar.recordButton.onClick();
    EXPECT_FALSE (practice.recorder.isRecording());
    EXPECT_EQ (bar.recordButton.getButtonText(), "Record");
    const auto takes = folder.findChildFiles (juce::File::findFiles, false, "*");
    // The two files of the take plus the settings note.
    EXPECT_EQ (takes.size(), 3);
    const auto note = folder.findChildFiles (juce::File::findFiles, false, "*_settings.txt");
    ASSERT_EQ (note.size(), 1);
    // No parameter was changed, so the command line lists the defaults.
    EXPECT_TRUE (note[0].loadFileAsString().contains ("rx12-render --gain 0.5 --tone 0.5 --volume 0.5 --power on --output low --cabinet on --oversampling standard"))
        << note[0].loadFileAsString();
    EXPECT_TRUE (desktop.messages.isEmpty()) << desktop.messages.joinIntoString ("\n");
}

TEST (PracticeBar, TheTunerSaysTheNoteAndTheCents)
{
    Zanth::PracticeBar::TunerDisplay tuner;
    // The second field is a MIDI note number: 69 is A4 and 40 is E2. Cents are rounded to whole
    // numbers with a sign, so 12.6 becomes +13, but 0.2 becomes a plain 0. A reading whose flag is
    // false shows "Tuner" whatever its note says.
    const std::pair<Zanth::Practice::TunerReading, const char*> cases[] = {
        { { true, 40, -3.2, 82.2 }, "E2 -3 cents" },
        { { true, 69, 12.6, 443.2 }, "A4 +13 cents" },
        { { true, 35, 0.2, 61.7 }, "B1 0 cents" },
        { { false, 40, 0.0, 0.0 }, "Tuner" },
    };
    for (const auto& [reading, text] : cases)
    {
        tuner.show (reading, false);
        EXPECT_EQ (tuner.text(), text);
    }
    // The reading is valid, so this shows that the muted state takes precedence over the note.
    tuner.show ({ true, 40, 1.0, 82.5 }, true);
    EXPECT_EQ (tuner.text(), "Input muted");
}
