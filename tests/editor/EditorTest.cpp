/*
 * Tests the whole editor against a fresh processor: layout, binding between controls and
 * parameters, the overload lamp, the about overlay and the menus. Each test gets its own
 * processor, recording desktop and editor from EditorFixture, so changes do not carry over.
 * Handlers are called directly instead of through real mouse input or a running message loop, and
 * requests to the desktop are read back from the recorder.
 */
#include "EditorTestSupport.h"

#include "model/VandrelRX12Editor.h"

using namespace rx12test;

TEST_F (EditorFixture, SizeAndLayout)
{
    // Stops the test here if createEditor returned some other editor, since the numbers below
    // belong to this panel.
    ASSERT_NE (dynamic_cast<Zanth::VandrelRX12Editor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 932, 551));
    EXPECT_EQ (editor->background.getBounds(), juce::Rectangle<int> (0, 0, 932, 522)); // the bar is y 522 to 550
    EXPECT_EQ (editor->bannerButton.getBounds(), juce::Rectangle<int> (2, 524, 171, 27));
    EXPECT_EQ (editor->settingsButton.getBounds(), juce::Rectangle<int> (886, 523, 23, 27));
    EXPECT_EQ (editor->aboutButton.getBounds(), juce::Rectangle<int> (115, 105, 75, 75));
    EXPECT_EQ (editor->about.getBounds(), juce::Rectangle<int> (0, 0, 932, 522));

    // Two controls carry the id Power: occurrence 0 is the switch and occurrence 1 the lamp, which
    // the editor adds after it.
    const struct { const char* id; int occurrence; juce::Rectangle<int> bounds; } controls[] = {
        { "Gain", 0, { 486, 204, 97, 132 } },  { "Tone", 0, { 581, 204, 97, 132 } },    { "Volume", 0, { 675, 204, 97, 132 } },
        { "Power", 0, { 223, 210, 70, 115 } }, { "Output", 0, { 299, 210, 70, 115 } }, { "Cabinet", 0, { 373, 210, 70, 115 } },
        { "Power", 1, { 685, 114, 76, 76 } },
    };
    for (const auto& c : controls)
    {
        auto* child = childWithId (c.id, c.occurrence);
        ASSERT_NE (child, nullptr) << c.id;
        EXPECT_EQ (child->getBounds(), c.bounds) << c.id;
        EXPECT_TRUE (child->isVisible());
    }
    ASSERT_EQ (editor->lamps.size(), 1);
    EXPECT_EQ (editor->lamps[0]->getBounds(), juce::Rectangle<int> (770, 244, 39, 39));
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 41);

    // A host resize request snaps back.
    editor->setSize (600, 400);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 932, 551));

    // Stacking: the closed overlay lies behind the panel picture.
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->about), 0);
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->background), 1);
}

// Covers both directions: a parameter change must move its control, and a control change must
// reach its parameter. Frames are read straight after each change with no message loop in between,
// so the binding has to act synchronously.
TEST_F (EditorFixture, DefaultStateAndBindingBothWays)
{
    // Knob and Toggle each have their own getFrameIndex, so the child is cast to one and then the
    // other; the id must belong to one of the two.
    auto frameOf = [this] (const char* id, int occurrence = 0)
    {
        auto* child = childWithId (id, occurrence);
        if (auto* knob = dynamic_cast<Zanth::Knob*> (child))
            return knob->getFrameIndex();
        return dynamic_cast<Zanth::Toggle*> (child)->getFrameIndex();
    };
    EXPECT_EQ (frameOf ("Gain"), 50);
    EXPECT_EQ (frameOf ("Tone"), 50);
    EXPECT_EQ (frameOf ("Volume"), 50);
    EXPECT_EQ (frameOf ("Power"), 0);    // lever up
    EXPECT_EQ (frameOf ("Cabinet"), 0);  // lever up
    EXPECT_EQ (frameOf ("Output"), 1);   // lever down (Low)
    EXPECT_EQ (frameOf ("Power", 1), 1); // the lamp's lit picture

    parameter ("Gain").setValueNotifyingHost (1.0f);
    EXPECT_EQ (frameOf ("Gain"), 100);
    parameter ("Gain").setValueNotifyingHost (0.0f);
    EXPECT_EQ (frameOf ("Gain"), 0);

    // Automating Output flips only the Output switch.
    parameter ("Output").setValueNotifyingHost (1.0f);
    EXPECT_EQ (frameOf ("Output"), 0);
    EXPECT_EQ (frameOf ("Power"), 0);
    EXPECT_EQ (frameOf ("Cabinet"), 0);
    EXPECT_EQ (frameOf ("Power", 1), 1);
    EXPECT_EQ (frameOf ("Tone"), 50);

    // Clicking the power lamp switches the power off; the switch follows.
    // (A click on a toggle is this state change with its click notification.)
    dynamic_cast<Zanth::Toggle*> (childWithId ("Power", 1))->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("Power")->load(), 0.0f);
    EXPECT_EQ (frameOf ("Power"), 1);
    EXPECT_EQ (frameOf ("Power", 1), 0);

    // A knob turned by the user reaches the parameter.
    dynamic_cast<Zanth::Knob*> (childWithId ("Volume"))->setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("Volume")->load(), 0.3f);
}

// These are the host's numbers, in the order createParameters registers them, not the
// ParameterIndex values: Gain is 3 here but 0 in the enum. Both Power controls report the same
// index, and components bound to no parameter report -1.
TEST_F (EditorFixture, ControlParameterIndexForTheHost)
{
    EXPECT_EQ (editor->getControlParameterIndex (*childWithId ("Gain")), 3);
    EXPECT_EQ (editor->getControlParameterIndex (*childWithId ("Volume")), 5);
    EXPECT_EQ (editor->getControlParameterIndex (*childWithId ("Power")), 0);
    EXPECT_EQ (editor->getControlParameterIndex (*childWithId ("Power", 1)), 0);
    EXPECT_EQ (editor->getControlParameterIndex (*childWithId ("Output")), 1);
    EXPECT_EQ (editor->getControlParameterIndex (editor->background), -1);
    EXPECT_EQ (editor->getControlParameterIndex (editor->settingsButton), -1);
    EXPECT_EQ (editor->getControlParameterIndex (*editor), -1);
}

// The lamp lights at 1.0 and above, with no hold: 0.999 right after 1.0 turns it off on the next
// tick. NaN fails the comparison and leaves it dark, while infinity lights it.
TEST_F (EditorFixture, OverloadLampFollowsTheMeter)
{
    MeterStub meter;
    auto* engine = processor.dsp;
    processor.dsp = &meter;
    auto* lamp = editor->lamps[0];
    const struct { double value; bool lit; } cases[] = {
        { 0.0, false }, { 1.0, true }, { 0.999, false }, { 3.5, true }, { std::nan (""), false }, { INFINITY, true },
    };
    for (const auto& c : cases)
    {
        meter.meter = c.value;
        // Calling the callback by hand makes the test independent of the 41 ms timer.
        editor->timerCallback();
        EXPECT_EQ (lamp->lit, c.lit) << c.value;
        EXPECT_EQ (lamp->getFrameIndex(), c.lit ? 1 : 0);
    }
    // The processor's destructor deletes whatever dsp points to. The stub lives on the stack, so
    // the real engine must be back in place before the test ends.
    processor.dsp = engine;
}

// Open and closed are a matter of stacking order: the overlay is the last child, in front of
// everything, when open, and child 0, behind the panel picture, when closed.
TEST_F (EditorFixture, AboutOverlayOpensAndCloses)
{
    auto& about = editor->about;
    EXPECT_EQ (about.versionText, "VERSION 3.0.0 BUILD 336");
    EXPECT_EQ (about.versionLabel.getText(), about.versionText);
    EXPECT_EQ (about.versionLabel.getHeight(), 14);
    EXPECT_GT (about.versionLabel.getWidth(), about.versionLabel.getFont().getStringWidth (about.versionText));
    // The label keeps 115 pixels from the right edge and from the top, whatever its width: a label
    // 200 wide would start at 932 - 200 - 115 = 617.
    EXPECT_EQ (about.versionLabel.getPosition(), juce::Point<int> (932 - about.versionLabel.getWidth() - 115, 115));

    editor->aboutButton.onClick();
    EXPECT_EQ (editor->getIndexOfChildComponent (&about), editor->getNumChildComponents() - 1);
    about.toFront (true); // opening twice changes nothing
    EXPECT_EQ (editor->getIndexOfChildComponent (&about), editor->getNumChildComponents() - 1);

    // A right click on the picture closes it as a left click does, and opens no menu.
    about.aboutImage.mouseUp (mouseEvent (about.aboutImage, juce::ModifierKeys::rightButtonModifier));
    // Direct calls bypass JUCE's event dispatch, so the picture's handler and the overlay's are
    // each called in turn with the same event.
    about.mouseUp (mouseEvent (about.aboutImage, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (editor->getIndexOfChildComponent (&about), 0);
    EXPECT_TRUE (desktop.menus.empty());
}

// A left click on the panel must leave the menu closed. The recorder's list only grows, so the
// right click brings it to 1 and the settings button to 2.
TEST_F (EditorFixture, RightClickOnThePanelOpensTheMenu)
{
    editor->mouseUp (mouseEvent (editor->background, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (desktop.menus.empty());
    editor->mouseUp (mouseEvent (editor->background, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (desktop.menus.size(), 1u);

    editor->settingsButton.onClick();
    EXPECT_EQ (desktop.menus.size(), 2u);

    editor->bannerButton.onClick();
    EXPECT_EQ (desktop.urls, juce::StringArray ("https://quillfen.com"));
}

TEST_F (EditorFixture, SnapshotShowsThePanel)
{
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 932);
    EXPECT_EQ (image.getHeight(), 551);
    // The banner ends at x 173 and the gear starts at x 886, so x 400 hits bare bar; y 540 lies
    // below the panel picture, which ends at 522.
    EXPECT_EQ (image.getPixelAt (400, 540).getBrightness(), 0.0f); // the black bar (between banner and gear)
    EXPECT_GT (image.getPixelAt (500, 100).getAlpha(), 0);
}
