/*
 * Drives the editor's settings menu and checks what each command leaves behind: knob style and
 * drag distance, the desktop scale, the settings file, and the addresses, messages and dialogs
 * that the recording desktop captures. A test prepares the file on disk, opens an editor, which
 * reads it, and then sends item ids through dispatch(). Menus and file dialogs do not block: their
 * callbacks are stored and the test answers them later, even after the editor is gone. The
 * settings file and the global scale factor outlive an editor, so tests depend on the fixture
 * resetting both.
 */
#include "EditorTestSupport.h"

using namespace rx12test;

namespace
{
juce::File settingsFile()
{
    return juce::File (Zanth::Menu::settingsFilePath());
}

// Members are destroyed after a test body's local editors, so the processor and the desktop are
// still there when an editor closes. Some tests call SetUp() again in mid-test to get back to a
// state with no settings.
struct Menu : ::testing::Test
{
    void SetUp() override
    {
        // Removes the whole folder and not just the file, because tests also need the case where
        // the folder is missing. It also clears a directory or plain file that a test put in the
        // way.
        settingsFile().getParentDirectory().deleteRecursively();
        // The scale belongs to the Desktop singleton, so a size picked in one test would otherwise
        // carry over into the next.
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }
    void TearDown() override { settingsFile().getParentDirectory().deleteRecursively(); }

    // createEditor() hands over ownership as a base-class pointer. The cast gives access to the
    // knobs and the menu, and the unique_ptr deletes the editor.
    std::unique_ptr<Zanth::BaseEditor> openEditor() { return std::unique_ptr<Zanth::BaseEditor> (dynamic_cast<Zanth::BaseEditor*> (processor.createEditor())); }

    Zanth::VandrelRX12Processor processor;
    RecordingDesktop desktop;
};

// Compared character for character, so the CRLF line ends, the two-space indent, the key order and
// the missing final newline are all part of the expected format.
const char* const writtenCircular = "{\r\n  \"knob_mode\": \"circular\",\r\n  \"knob_sensitivity\": \"normal\",\r\n  \"gui_size\": \"m\"\r\n}";
} // namespace

// Each key falls back on its own: "size only" gets scale 1.5 while style and drag distance keep
// their defaults. Values must match exactly, so "XL" in capitals counts as unusable and leaves the
// scale at 1.0.
TEST_F (Menu, SettingsAreReadWithDefaultsForAnythingUnusable)
{
    // A null content means that no file is written, which differs from the empty file of the
    // "empty" case. The drag value is the distance in pixels for a knob's full range, so a lower
    // sensitivity has a larger number: 215, 290, 370.
    const struct { const char* name; const char* content; bool directory; juce::Slider::SliderStyle style; int drag; float scale; } cases[] = {
        { "no file", nullptr, false, juce::Slider::RotaryHorizontalVerticalDrag, 215, 1.0f },
        { "directory at the path", nullptr, true, juce::Slider::RotaryHorizontalVerticalDrag, 215, 1.0f },
        { "all three", "{\"knob_mode\": \"circular\", \"knob_sensitivity\": \"low\", \"gui_size\": \"s\"}", false, juce::Slider::Rotary, 370, 0.9f },
        { "size only", "{\"gui_size\": \"xl\"}", false, juce::Slider::RotaryHorizontalVerticalDrag, 215, 1.5f },
        { "medium, any order", "{\"gui_size\": \"xxl\", \"knob_sensitivity\": \"medium\"}", false, juce::Slider::RotaryHorizontalVerticalDrag, 290, 2.0f },
        { "upper case and a number", "{\"gui_size\": \"XL\", \"knob_mode\": 2}", false, juce::Slider::RotaryHorizontalVerticalDrag, 215, 1.0f },
        { "top-level array", "[\"circular\", \"low\", \"xl\"]", false, juce::Slider::RotaryHorizontalVerticalDrag, 215, 1.0f },
        { "not JSON", "knob_mode = circular", false, juce::Slider::RotaryHorizontalVerticalDrag, 215, 1.0f },
        { "empty", "", false, juce::Slider::RotaryHorizontalVerticalDrag, 215, 1.0f },
        { "truncated", "{\"knob_mode\": \"circ", false, juce::Slider::RotaryHorizontalVerticalDrag, 215, 1.0f },
    };
    for (const auto& c : cases)
    {
        // The cases share one test body, so the file and the scale of the previous case have to go
        // first. Its editor was already destroyed at the end of the iteration.
        SetUp();
        const auto file = settingsFile();
        // createDirectory() also makes missing parents, so the directory case needs no extra step,
        // whereas a text file can be written only once its folder exists.
        if (c.directory)
            file.createDirectory();
        else if (c.content != nullptr)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (c.content);
        }

        auto editor = openEditor();
        for (auto* knob : editor->knobs)
        {
            EXPECT_EQ (knob->getSliderStyle(), c.style) << c.name;
            EXPECT_EQ (knob->getMouseDragSensitivity(), c.drag) << c.name;
        }
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), c.scale) << c.name;

        // Opening the editor never writes the file.
        if (c.content != nullptr)
            EXPECT_EQ (file.loadFileAsString(), c.content) << c.name;
        else
            EXPECT_EQ (file.existsAsFile(), false) << c.name;
    }
}

TEST_F (Menu, ChoosingASettingWritesAllThreeInAFixedLayout)
{
    settingsFile().getParentDirectory().createDirectory();
    // Seeds one known key and one unknown one. After a single pick the file must hold the picked
    // mode, the size "l" that was read from here, and the default sensitivity.
    settingsFile().replaceWithText ("{\"extra\": true, \"gui_size\": \"l\"}");
    auto editor = openEditor();
    editor->menu.dispatch (Zanth::KnobModeCircular);
    // The quotes in the search text matter: a bare m would also match inside "knob_mode" and
    // "normal".
    EXPECT_EQ (settingsFile().loadFileAsString(), juce::String (writtenCircular).replace ("\"m\"", "\"l\"")); // the extra key is gone
    for (auto* knob : editor->knobs)
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::Rotary);

    SetUp(); // no file, no folder: the first change creates both
    auto fresh = openEditor();
    fresh->menu.dispatch (Zanth::KnobModeCircular);
    juce::MemoryBlock bytes;
    // Reads raw bytes because loadFileAsString() drops a byte order mark, which would then go
    // unnoticed.
    settingsFile().loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), writtenCircular);

    // Two picks in a row: the second write must still contain the first one's "low", which shows
    // that every write starts from the current state of all three settings.
    fresh->menu.dispatch (Zanth::SensitivityLow);
    fresh->menu.dispatch (Zanth::UiSizeXS);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 0.8f);
    EXPECT_EQ (fresh->knobs[0]->getMouseDragSensitivity(), 370);
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("\"knob_sensitivity\": \"low\",\r\n  \"gui_size\": \"xs\""));

    // A plain file where the maker's folder should be: nothing written, no crash, settings applied.
    SetUp();
    // SetUp() has just removed the folder, so its path is free to become a plain file. The
    // settings file then cannot be created below it.
    settingsFile().getParentDirectory().replaceWithText ("in the way");
    auto blocked = openEditor();
    blocked->menu.dispatch (Zanth::UiSizeL);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.1f);
    EXPECT_EQ (settingsFile().getParentDirectory().loadFileAsString(), "in the way");
    settingsFile().getParentDirectory().deleteFile();
}

TEST_F (Menu, ItemsAndTicks)
{
    auto editor = openEditor();
    // The setters are called directly, without dispatch(), so this test depends only on how
    // build() turns the current state into ticks.
    editor->menu.setKnobMode (Zanth::KnobModeCircular);
    editor->menu.setKnobSensitivity (Zanth::SensitivityMedium);
    editor->menu.setUiSize (Zanth::UiSizeL);

    juce::StringArray entries;
    juce::Array<int> ticked;
    const auto menu = editor->menu.build();
    // The true makes the iterator descend into submenus. A submenu's own row comes before its
    // children, which is why "Knob Mode" precedes "Linear=1".
    for (juce::PopupMenu::MenuItemIterator i (menu, true); i.next();)
    {
        const auto& item = i.getItem();
        // Submenu titles have item id 0, the value JUCE also reports for a dismissed menu, so they
        // are listed without a number.
        entries.add (item.isSeparator ? "-" : item.text + (item.itemID != 0 ? "=" + juce::String (item.itemID) : ""));
        if (item.isTicked)
            ticked.add (item.itemID);
    }
    // Pins the ids together with the order and the texts. Separators and titles take no id, so the
    // selectable items run from 1 to 20 without a gap.
    EXPECT_EQ (entries.joinIntoString (","),
               "Knob Mode,Linear=1,Circular=2,Knob Sensitivity,Normal=3,Medium=4,Low=5,GUI Size,XS (80%)=6,S (90%)=7,"
               "M (100%)=8,L (110%)=9,XL (150%)=10,XXL (200%)=11,-,Check for Updates...=12,Open Manual...=13,About...=14,-,"
               "Plugin/DAW Info...=15,Save Preset...=16,-,Oversampling,Standard=17,High (4x, more CPU)=18,"
               "Ultra (8x, much more CPU)=19,-,Ultra When Rendering Offline=20");
    // One tick for each group of alternatives: 2, 4 and 9 come from the three setters above, and
    // 17 is the oversampling default. Item 20 is a switch of its own and starts unticked.
    EXPECT_EQ (ticked, juce::Array<int> ({ 2, 4, 9, 17 }));
}

TEST_F (Menu, OversamplingChoicesBelongToTheInstance)
{
    auto editor = openEditor();
    // Builds a new menu on every call, since ticks are fixed when a menu is built. The id limit
    // leaves out the knob and size groups, whose ticks would otherwise be in the list too.
    auto tickedOf = [&editor]
    {
        juce::Array<int> ticked;
        const auto menu = editor->menu.build();
        for (juce::PopupMenu::MenuItemIterator i (menu, true); i.next();)
            if (i.getItem().isTicked && i.getItem().itemID >= Zanth::OversamplingStandard)
                ticked.add (i.getItem().itemID);
        return ticked;
    };
    editor->menu.dispatch (Zanth::OversamplingUltra);
    editor->menu.dispatch (Zanth::UltraWhenOffline);
    EXPECT_EQ (processor.getOversampling(), 2);
    EXPECT_TRUE (processor.getUltraWhenOffline());
    EXPECT_EQ (tickedOf(), juce::Array<int> ({ Zanth::OversamplingUltra, Zanth::UltraWhenOffline }));
    editor->menu.dispatch (Zanth::OversamplingHigh);
    // The second dispatch of this item turns it off again, while the oversampling items replace
    // one another. Only High is left ticked.
    editor->menu.dispatch (Zanth::UltraWhenOffline);
    EXPECT_EQ (tickedOf(), juce::Array<int> ({ Zanth::OversamplingHigh }));
    EXPECT_FALSE (settingsFile().exists()); // not a user setting: nothing written there

    // Another instance keeps its own.
    Zanth::VandrelRX12Processor other;
    // Declared after its processor so that it is destroyed before it. The first instance is at
    // High by now, so a shared setting would show up as something other than 0.
    std::unique_ptr<Zanth::BaseEditor> otherEditor (dynamic_cast<Zanth::BaseEditor*> (other.createEditor()));
    EXPECT_EQ (other.getOversampling(), 0);
}

TEST_F (Menu, CommandsAndAsynchronousPicks)
{
    auto editor = openEditor();
    editor->menu.show();
    // Must stop the test here, because calling an empty std::function throws.
    ASSERT_TRUE (desktop.pendingMenu);
    desktop.pendingMenu (0); // dismissed
    EXPECT_TRUE (desktop.urls.isEmpty());
    EXPECT_FALSE (settingsFile().exists());

    editor->menu.dispatch (Zanth::CheckForUpdates);
    ASSERT_EQ (desktop.urls.size(), 1);
    EXPECT_TRUE (desktop.urls[0].startsWith ("https://quillfen.com/"));

    editor->menu.dispatch (Zanth::ShowAbout);
    // JUCE draws the last child on top, so the highest index means that the About panel covers
    // everything else in the editor.
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->about), editor->getNumChildComponents() - 1);
    editor->menu.dispatch (Zanth::ShowInfo);
    ASSERT_EQ (desktop.messages.size(), 1);
    // The part after the bar opens with the same line that InformationText expects from
    // infoText().
    EXPECT_TRUE (desktop.messages[0].startsWith ("Vandrel RX-12|Plugin: Vandrel RX-12\n"));
    editor->menu.dispatch (Zanth::SavePreset);
    EXPECT_EQ (desktop.saveDialogs, juce::StringArray ("Save Preset...|*.h"));
    EXPECT_FALSE (settingsFile().exists()); // only the settings items write the file

    // A pick that arrives after the editor has gone is ignored.
    editor->menu.show();
    editor.reset();
    // Had the pick been carried out, the scale would be 2.0 and the file would exist, so the two
    // checks below cover both effects.
    desktop.pendingMenu (Zanth::UiSizeXXL);
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
}

TEST_F (Menu, InformationText)
{
    auto editor = openEditor();
    processor.numInputChannels = 2;
    processor.numOutputChannels = 2;
    processor.blockSize = 512;
    // The fraction shows that the rate is cut off and not rounded: 44100.9 must appear as 44100.
    processor.sampleRate = 44100.9;
    const auto text = editor->menu.infoText();
    // Operating system and host differ between machines, so only the text around them is checked.
    // The format is "Undefined" because no plugin wrapper created this processor.
    EXPECT_TRUE (text.startsWith ("Plugin: Vandrel RX-12\nVersion: 3.0.0 BUILD 336\nFormat: Undefined\n\nOS: ")) << text;
    EXPECT_TRUE (text.contains (")\n\nHost: ")) << text;
    EXPECT_TRUE (text.endsWith ("\n\nChannel Config: 2-2\nBlocksize: 512 Samples\nSamplerate: 44100 Hz")) << text;
}

TEST_F (Menu, PresetExport)
{
    auto editor = openEditor();
    // Lies beside the settings folder, out of reach of the fixture's clean-up, so the test has to
    // delete it itself.
    const auto folder = settingsFile().getParentDirectory().getSiblingFile ("presets");
    folder.createDirectory();
    const auto target = folder.getChildFile ("mine.h");

    // The command only opens the dialog; the file is written when the stored callback gets its
    // answer. An empty File stands for a cancelled dialog.
    auto save = [&] (const juce::File& file)
    {
        editor->menu.dispatch (Zanth::SavePreset);
        desktop.pendingSave (file);
    };
    auto setValue = [this] (const char* id, float v) { processor.parameters.getParameter (id)->setValueNotifyingHost (v); };

    save ({}); // cancelled
    EXPECT_FALSE (target.exists());

    target.replaceWithText ("an older, much longer file that must not survive in any part of the new one");
    setValue ("Gain", 0.5f);
    setValue ("Tone", 0.25f);
    // Has more digits than a float can hold, to pin the number format: it is written as
    // 0.12345679, while 0.5 gets no trailing zeros.
    setValue ("Volume", 0.123456789f);
    save (target);
    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), "Preset for Vandrel RX-12\r\n\r\nGain: 0.5\r\nTone: 0.25\r\nVolume: 0.12345679\r\nPower: 1 On\r\n"
                                 "Output: 0 Low\r\nCabinet: 1 On\r\nPower: 1 On\r\n");

    // The opposite ends of the ranges: whole numbers lose their decimal point, a very small value
    // takes exponent form, and both Power lines follow the one parameter.
    setValue ("Gain", 1.0f);
    setValue ("Tone", 0.0f);
    setValue ("Volume", 0.00005f);
    setValue ("Power", 0.0f);
    setValue ("Output", 1.0f);
    save (target);
    EXPECT_EQ (target.loadFileAsString(), "Preset for Vandrel RX-12\r\n\r\nGain: 1\r\nTone: 0\r\nVolume: 5e-05\r\nPower: 0 Off\r\n"
                                          "Output: 1 High\r\nCabinet: 1 On\r\nPower: 0 Off\r\n");

    // A dialog answered after the editor closed writes nothing.
    editor->menu.dispatch (Zanth::SavePreset);
    editor.reset();
    desktop.pendingSave (folder.getChildFile ("late.h"));
    EXPECT_FALSE (folder.getChildFile ("late.h").exists());
    folder.deleteRecursively();
}

TEST_F (Menu, EverySaveDialogWritesItsOwnFile)
{
    // The real desktop's bookkeeping, with dialogs that answer when told.
    struct Dialogs : Zanth::DesktopActions
    {
        // Replaces only the launching and keeps the base class's count of open dialogs, which is
        // what this test is about. Callbacks are kept in the order of the dialogs, so index 1
        // belongs to the other editor.
        void launch (juce::FileChooser&, int, std::function<void (const juce::File&)> answered) override { pending.push_back (std::move (answered)); }
        std::vector<std::function<void (const juce::File&)>> pending;
    } dialogs;
    Zanth::DesktopActions::set (&dialogs);

    Zanth::VandrelRX12Processor other;
    std::unique_ptr<Zanth::BaseEditor> otherEditor (dynamic_cast<Zanth::BaseEditor*> (other.createEditor()));
    auto editor = openEditor();
    const auto folder = settingsFile().getParentDirectory().getSiblingFile ("presets");
    folder.createDirectory();

    // Makes the two instances distinguishable: the other one stays at its default of 0.5, so the
    // Gain line of a file tells which processor wrote it.
    processor.parameters.getParameter ("Gain")->setValueNotifyingHost (0.25f);
    editor->menu.dispatch (Zanth::SavePreset);
    otherEditor->menu.dispatch (Zanth::SavePreset);
    editor->menu.dispatch (Zanth::SavePreset);
    ASSERT_EQ (dialogs.pending.size(), 3u);
    EXPECT_EQ (dialogs.numOpenDialogs(), 3);

    dialogs.pending[0] (folder.getChildFile ("first.h"));
    dialogs.pending[1] (folder.getChildFile ("other.h"));
    // Two of the three dialogs have been answered. A cancelled one must be released as well, so
    // the count reaches 0 after the third.
    EXPECT_EQ (dialogs.numOpenDialogs(), 1);
    dialogs.pending[2] ({}); // cancelled
    EXPECT_EQ (dialogs.numOpenDialogs(), 0); // released as each answers

    EXPECT_TRUE (folder.getChildFile ("first.h").loadFileAsString().contains ("Gain: 0.25\r\n"));
    EXPECT_TRUE (folder.getChildFile ("other.h").loadFileAsString().contains ("Gain: 0.5\r\n"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
    folder.deleteRecursively();
    // The local object is about to be destroyed, so the fixture's desktop has to be put back
    // before the function ends.
    Zanth::DesktopActions::set (&desktop);
}

// "Open Manual..." opens the first local copy of the manual it finds - on
// Linux the package's, then a system-wide or a per-user install's, then the maker's folder as
// on other systems (where the Windows installer puts it) - and the online
// manual when there is none. The package test, and on Windows the installer's
// test, run this with RX12_SYSTEM_MANUAL=1 after installing: then the
// installed copy must be the one that opens.
TEST_F (Menu, OpenManualOpensTheInstalledDocumentElseTheOnlineOne)
{
    const auto places = Zanth::Menu::manualPlaces();
#if JUCE_WINDOWS
    ASSERT_EQ (places.size(), 1);
    EXPECT_EQ (places[0], juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                              .getChildFile ("Quillfen").getChildFile ("Manuals").getChildFile ("Vandrel RX-12.pdf"));
#else
    ASSERT_EQ (places.size(), 4);
    EXPECT_EQ (places[0].getFullPathName(), "/usr/share/doc/vandrel-rx12/Vandrel RX-12.pdf");
    EXPECT_EQ (places[1].getFullPathName(), "/usr/local/share/doc/vandrel-rx12/Vandrel RX-12.pdf");
    // main() points this variable into the run's private folder, so the copy written further down
    // never lands in the user's own data folder.
    const auto perUser = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}))
                             .getChildFile ("doc/vandrel-rx12/Vandrel RX-12.pdf");
    EXPECT_EQ (places[2], perUser);
    EXPECT_TRUE (places[3].getFullPathName().endsWith ("/Quillfen/Manuals/Vandrel RX-12.pdf"));
    EXPECT_FALSE (places[3].existsAsFile()); // nothing installs it on Linux
#endif

    // Depends on the machine: a package may or may not be installed, so the expectations below
    // branch on it.
    const bool systemCopy = places[0].existsAsFile();
    if (juce::SystemStats::getEnvironmentVariable ("RX12_SYSTEM_MANUAL", {}) == "1")
    {
        ASSERT_TRUE (systemCopy) << "the package did not install " << places[0].getFullPathName();
    }

    auto editor = openEditor();
    // Clears the records first, so each check sees the result of one command only.
    const auto open = [&] {
        desktop.files.clear();
        desktop.urls.clear();
        editor->menu.dispatch (Zanth::OpenManual);
    };
    open();
    if (systemCopy)
        EXPECT_EQ (desktop.files, juce::StringArray (places[0].getFullPathName()));
    else
    {
        EXPECT_TRUE (desktop.files.isEmpty());
        EXPECT_EQ (desktop.urls, juce::StringArray ("https://quillfen.com/files/content/products/vandrel_rx-12/Quillfen_Vandrel%20RX-12_Manual.pdf"));
    }

#if ! JUCE_WINDOWS
    // A per-user install opens when the package's copy is absent.
    ASSERT_TRUE (perUser.getParentDirectory().createDirectory());
    ASSERT_TRUE (perUser.replaceWithText ("%PDF-1.4"));
    open();
    // The package's copy comes first in the list and still wins if it is there; otherwise the file
    // just created must open.
    EXPECT_EQ (desktop.files, juce::StringArray ((systemCopy ? places[0] : perUser).getFullPathName()));
    EXPECT_TRUE (desktop.urls.isEmpty());
    perUser.deleteFile();
#endif

    // The order, on folders of the test's own.
    const auto folder = juce::File::createTempFile ("rx12-manual-places");
    ASSERT_TRUE (folder.createDirectory());
    const juce::Array<juce::File> mine { folder.getChildFile ("a.pdf"), folder.getChildFile ("b.pdf"), folder.getChildFile ("c.pdf") };
    EXPECT_EQ (Zanth::Menu::findManual (mine), juce::File());
    // The files appear from the back of the list to the front, so each new one must take over from
    // the one before: c, then b. The content is not a PDF, so the choice rests on a file being
    // there.
    mine[2].replaceWithText ("c");
    EXPECT_EQ (Zanth::Menu::findManual (mine), mine[2]);
    mine[1].replaceWithText ("b");
    EXPECT_EQ (Zanth::Menu::findManual (mine), mine[1]);
    mine[1].deleteFile();
    ASSERT_TRUE (mine[1].createDirectory()); // a folder of that name is not the document
    EXPECT_EQ (Zanth::Menu::findManual (mine), mine[2]);
    folder.deleteRecursively();
}
