/*
 * Shows and switches the practice chain that the processor owns. The buttons change the chain, and
 * updateButtons() then reads captions and toggle states back from it, so the chain holds the truth
 * and the bar only mirrors it. tick() has to keep coming: it carries the tuner's reading to the
 * display, picks up a recorder's problem and advances the recording time. Starting a recording
 * also writes a text note with the panel's values beside the audio files.
 */
#include "PracticeBar.h"

#include "../processor/ProductInfo.h"
#include "../processor/StandalonePractice.h"
#include "DesktopActions.h"

// The Standalone's holder, which the framework defines in this header.
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <charconv>
#include <cmath>
#include <iostream>

namespace Zanth
{
// With no Standalone holder the answer is false, so the tuner then shows its reading as usual.
bool standaloneInputMuted()
{
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        return (bool) holder->getMuteInputValue().getValue();
    return false;
}

// Dereferences p.practice, so the processor must already have its practice chain. The bar keeps
// references to both, and they must outlive it.
PracticeBar::PracticeBar (BaseProcessor& p)
    : processor (p),
      chain (*p.practice)
{
    addAndMakeVisible (tuner);
    addAndMakeVisible (gateButton);
    addAndMakeVisible (recordButton);
    for (auto* b : { &gateButton, &recordButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff202020));
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::lightgrey);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }
    gateButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2d5a2d));
    recordButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff8a1c1c));
    gateButton.setTooltip ("Noise gate before the amplifier (threshold in the settings menu)");
    gateButton.onClick = [this] { toggleGate(); };
    recordButton.onClick = [this] { toggleRecording(); };
    // Switched on here and off in the destructor, so the tuner works for as long as a bar exists.
    chain.tuner.setActive (true);
    // A recording cut off by a crash or a kill last time becomes playable.
    const auto folder = StandalonePractice::recordingFolder();
    // Without the folder there is nothing to repair. The path goes through u8path because JUCE's
    // toStdString() gives UTF-8, which a plain narrow path need not be read as on every platform.
    if (folder.isDirectory())
        Practice::Recorder::repairFolder (std::filesystem::u8path (folder.getFullPathName().toStdString()));
    updateButtons();
}

PracticeBar::~PracticeBar()
{
    chain.tuner.setActive (false);
}

void PracticeBar::resized()
{
    // Fixed columns with gaps of 6 pixels: the tuner ends at 230, the gate runs from 236 to 340,
    // and the record button takes the rest from 346. A bar 520 wide leaves it 174.
    const int h = getHeight();
    tuner.setBounds (0, 0, 230, h);
    gateButton.setBounds (236, 3, 104, h - 6);
    recordButton.setBounds (346, 3, getWidth() - 346, h - 6);
}

void PracticeBar::toggleGate()
{
    // Flips the chain's state, not the button's: a click does not toggle the button by itself, so
    // updateButtons() has to follow. The gate is saved on each switch.
    chain.gate.setEnabled (! chain.gate.isEnabled());
    StandalonePractice::saveGate (chain.gate);
    updateButtons();
}

void PracticeBar::toggleRecording()
{
    auto& recorder = chain.recorder;
    if (recorder.isRecording())
    {
        recorder.stop();
        std::cerr << ProductInfo::pluginName << ": recorded " << juce::String (recorder.secondsRecorded(), 1) << " s" << std::endl;
        updateButtons();
        return;
    }
    const auto folder = StandalonePractice::recordingFolder();
    // Only the stereo input choice gives a dry recording of two channels; any other choice gives
    // one.
    const int dryChannels = processor.getStandaloneInput() == InputChoice::stereo ? 2 : 1;
    // Filled by start() when it returns false, and shown to the user as the reason.
    std::string error;
    if (! recorder.start (std::filesystem::u8path (folder.getFullPathName().toStdString()), dryChannels, 2, processor.getLatencySamples(), error))
        tell ("The recording could not start: " + juce::String (error));
    else
    {
        // The note comes after a successful start because it takes its name and folder from the
        // recorder's dry file.
        std::cerr << ProductInfo::pluginName << ": recording into " << recorder.dryFile().u8string() << " and " << recorder.ampFile().u8string() << std::endl;
        writeReampNote();
    }
    updateButtons();
}

void PracticeBar::writeReampNote()
{
    // Beside the two files: how to re-amp the dry one with the panel as it is
    // now, the same numbers rx12-render takes.
    const juce::File dry (juce::String::fromUTF8 (chain.recorder.dryFile().u8string().c_str()));
    // The other names are built on this stem: take1_dry.wav gives take1, and the note becomes
    // take1_settings.txt in the same folder.
    const auto stem = dry.getFileNameWithoutExtension().dropLastCharacters (4); // "_dry"
    // Gives the parameter's normalised value. to_chars writes the shortest text that reads back as
    // the same float and ignores the locale, so the decimal sign is a point. It adds no
    // terminating zero, hence the length taken from the end pointer.
    auto knob = [this] (const char* id)
    {
        char text[32];
        const auto end = std::to_chars (text, text + sizeof text, processor.parameters.getParameter (id)->getValue()).ptr;
        return juce::String (text, (size_t) (end - text));
    };
    // A two-way switch is normalised to 0 or 1, so 0.5 separates its positions.
    auto on = [this] (const char* id, const char* off, const char* onText) { return processor.parameters.getParameter (id)->getValue() >= 0.5f ? onText : off; };
    juce::String text;
    text << ProductInfo::pluginName << " recording " << stem << ", " << (juce::int64) processor.getSampleRate() << " Hz\n"
         << stem << "_dry.wav: the guitar as it reached the amplifier; " << stem << "_amp.wav: the amplifier.\n\n"
         << "The panel when the recording started, to re-amp the dry file:\n\n"
         << "rx12-render --gain " << knob ("Gain") << " --tone " << knob ("Tone") << " --volume " << knob ("Volume")
         << " --power " << on ("Power", "off", "on") << " --output " << on ("Output", "low", "high")
         << " --cabinet " << on ("Cabinet", "off", "on") << " --oversampling " << BaseProcessor::oversamplingNames[processor.getOversampling()]
         << " \"" << stem << "_dry.wav\" \"" << stem << "_reamped.wav\"\n";
    dry.getSiblingFile (stem + "_settings.txt").replaceWithText (text);
}

void PracticeBar::tick()
{
    tuner.show (chain.tuner.reading(), standaloneInputMuted());
    // The recorder's problems are polled, so one that stops a recording is reported at the next
    // tick, and the button falls back to Record below.
    const auto problem = chain.recorder.takeProblem();
    if (! problem.empty())
        tell (juce::String (problem));
    updateButtons();
}

void PracticeBar::tell (const juce::String& message)
{
    // Also on standard error, for a terminal or a log.
    std::cerr << ProductInfo::pluginName << ": " << message << std::endl;
    DesktopActions::get().showMessage (ProductInfo::pluginName, message, this);
}

void PracticeBar::updateButtons()
{
    gateButton.setButtonText (StandalonePractice::describeGate (chain.gate));
    // dontSendNotification matters here: a notified change would run the click handler and toggle
    // again what is only being displayed.
    gateButton.setToggleState (chain.gate.isEnabled(), juce::dontSendNotification);

    const bool recording = chain.recorder.isRecording();
    recordButton.setToggleState (recording, juce::dontSendNotification);
    if (recording)
    {
        // Whole seconds, cut off rather than rounded: 125.7 s shows as 2:05. Minutes do not roll
        // over into hours, so 3725 s shows as 62:05.
        const int seconds = (int) chain.recorder.secondsRecorded();
        recordButton.setButtonText (juce::String::formatted ("Stop  %d:%02d", seconds / 60, seconds % 60));
    }
    else
        recordButton.setButtonText ("Record");
    recordButton.setTooltip ((recording ? "Recording into " : "Records the dry guitar and the amplifier into ")
                             + StandalonePractice::recordingFolder().getFullPathName());
}

void PracticeBar::TunerDisplay::show (const Practice::TunerReading& reading, bool inputMuted)
{
    // Repaints only for a visible change, with cents compared in tenths: 3.01 to 3.04 stays at 30
    // tenths, 3.06 makes 31. Storing the skipped readings too loses nothing, as a slow drift still
    // repaints when it crosses into the next tenth.
    const bool changed = reading.valid != shown.valid || reading.note != shown.note
                         || std::lround (reading.cents * 10.0) != std::lround (shown.cents * 10.0) || inputMuted != muted;
    shown = reading;
    muted = inputMuted;
    if (changed)
        repaint();
}

juce::String PracticeBar::TunerDisplay::text() const
{
    // Muting wins over a valid reading, which may be left from before the mute.
    if (muted)
        return "Input muted";
    if (! shown.valid)
        return "Tuner";
    const int cents = (int) std::lround (shown.cents);
    // A negative number brings its own sign, and -0.4 rounds to a plain 0.
    return juce::String (Practice::PitchTracker::noteName (shown.note)) + " " + (cents > 0 ? "+" : "") + juce::String (cents) + " cents";
}

void PracticeBar::TunerDisplay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colours::lightgrey);
    if (muted || ! shown.valid)
    {
        g.setColour (juce::Colours::grey);
        g.setFont (14.0f);
        g.drawText (text(), area, juce::Justification::centred);
        return;
    }

    // Note and octave on the left, cents on the right, the needle between.
    const bool inTune = std::abs (shown.cents) < 3.0;
    // The colour follows the unrounded cents: 2.9 is in tune and 3.0 is not, though both are
    // labelled +3. The needle shares it.
    const auto noteColour = inTune ? juce::Colour (0xff6fdc6f) : juce::Colours::white;
    g.setColour (noteColour);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText (Practice::PitchTracker::noteName (shown.note), area.withWidth (44.0f), juce::Justification::centred);

    const int cents = (int) std::lround (shown.cents);
    g.setFont (13.0f);
    g.setColour (juce::Colours::lightgrey);
    g.drawText ((cents > 0 ? "+" : "") + juce::String (cents) + " c", area.withTrimmedLeft (area.getWidth() - 44.0f),
                juce::Justification::centred);

    // Keeps 50 pixels clear on each side for the 44-pixel texts; a display 230 wide leaves a scale
    // of 130.
    const auto scale = area.withTrimmedLeft (50.0f).withTrimmedRight (50.0f).reduced (0.0f, 8.0f);
    g.setColour (juce::Colour (0xff404040));
    g.fillRect (scale.withHeight (2.0f).withY (scale.getCentreY() - 1.0f));
    // Marks at -50, -25, 0, 25 and 50 cents, the middle one at full height. -25 lands a quarter of
    // the way along.
    for (int c = -50; c <= 50; c += 25)
    {
        const float x = scale.getX() + scale.getWidth() * (float) (c + 50) / 100.0f;
        const float tick = c == 0 ? scale.getHeight() : scale.getHeight() * 0.5f;
        g.fillRect (x - 0.5f, scale.getCentreY() - tick / 2.0f, 1.0f, tick);
    }
    // Clamped so that the needle stops at the scale's end: 60 cents draws like 50. On a scale of
    // 130 pixels, -10 cents lies 52 from its left edge.
    const float x = scale.getX() + scale.getWidth() * (float) (juce::jlimit (-50.0, 50.0, shown.cents) + 50.0) / 100.0f;
    g.setColour (noteColour);
    g.fillRect (x - 1.5f, area.getY() + 4.0f, 3.0f, area.getHeight() - 8.0f);
}
} // namespace Zanth
