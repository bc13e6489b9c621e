/*
 * Provides the shared setup for the editor tests. EditorFixture creates a real processor and its
 * editor while a RecordingDesktop stands in for the desktop, so menus, links and dialogs end up in
 * lists that a test can inspect. MeterStub can be put in place of the processor's engine to feed
 * the overload lamp chosen values.
 */
#pragma once

#include "common/gui/BaseEditor.h"
#include "common/gui/DesktopActions.h"
#include "model/VandrelRX12Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <vector>

namespace rx12test
{
// Records what the editor asks of the desktop instead of doing it.
struct RecordingDesktop : Zanth::DesktopActions
{
    // Installs itself for its own lifetime and withdraws in the destructor, so no later request
    // reaches a destroyed recorder.
    RecordingDesktop() { set (this); }
    ~RecordingDesktop() override { set (nullptr); }

    void showMenu (const juce::PopupMenu& menu, std::function<void (int)> done) override
    {
        menus.push_back (menu);
        // The callback is kept, not called, so a test can decide when the user answers and with
        // which item; a further menu replaces it.
        pendingMenu = std::move (done);
    }
    void openUrl (const juce::URL& url) override { urls.add (url.toString (true)); }
    void openFile (const juce::File& file) override { files.add (file.getFullPathName()); }
    void showMessage (const juce::String& title, const juce::String& text, juce::Component*) override { messages.add (title + "|" + text); }
    void chooseFileToSave (const juce::String& title, const juce::File&, const juce::String& pattern,
                           std::function<void (const juce::File&)> done) override
    {
        saveDialogs.add (title + "|" + pattern);
        pendingSave = std::move (done);
    }

    void chooseFolder (const juce::String& title, const juce::File&, std::function<void (const juce::File&)> done) override
    {
        folderDialogs.add (title);
        pendingFolder = std::move (done);
    }

    std::vector<juce::PopupMenu> menus;
    std::function<void (const juce::File&)> pendingFolder;
    juce::StringArray folderDialogs;
    std::function<void (int)> pendingMenu;
    std::function<void (const juce::File&)> pendingSave;
    juce::StringArray urls, files, messages, saveDialogs;
};

// A processor whose editor reads a meter value that the test sets.
struct MeterStub : Zanth::BaseDsp
{
    MeterStub() : Zanth::BaseDsp (nullptr) {}
    void prepareToPlay (double, int, int, int) override {}
    void releaseResources() override {}
    void parameterChanged (int, float) override {}
    void processFloat (int, const float* const*, float* const*) override {}
    void processDouble (int, const double* const*, double* const*) override {}
    void processBypassedFloat (int, const float* const*, float* const*) override {}
    void processBypassedDouble (int, const double* const*, double* const*) override {}
    // Only index 0 carries the test's value; other meters read silence.
    double getMeterValue (int index) override { return index == 0 ? meter : 0.0; }
    double meter = 0.0;
};

juce::MouseEvent mouseEvent (juce::Component& target, juce::ModifierKeys mods);

// An editor for a fresh processor.
struct EditorFixture : ::testing::Test
{
    // The order of these members matters. The desktop is installed before the editor is built, and
    // destruction runs backwards, so the editor goes first, while the recorder and the processor
    // it refers to still exist.
    Zanth::VandrelRX12Processor processor;
    RecordingDesktop desktop;
    std::unique_ptr<Zanth::BaseEditor> editor { dynamic_cast<Zanth::BaseEditor*> (processor.createEditor()) };

    juce::Component* childWithId (const juce::String& id, int occurrence = 0) const;
    // The id must name a registered parameter, since the pointer is dereferenced unchecked.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }
};
} // namespace rx12test
