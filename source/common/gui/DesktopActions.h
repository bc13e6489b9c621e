#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace Zanth
{
// What the editor asks of the desktop: open a web page or a document, show a
// message box, ask for a file to save. One process-wide object; tests install
// their own to observe the requests without opening anything.
class DesktopActions
{
public:
    virtual ~DesktopActions() = default;

    // Opens a pop-up menu at the mouse; `done` receives the picked ID (0 when dismissed).
    virtual void showMenu (const juce::PopupMenu& menu, std::function<void (int)> done);
    virtual void openUrl (const juce::URL& url);
    virtual void openFile (const juce::File& file);
    virtual void showMessage (const juce::String& title, const juce::String& text, juce::Component* associatedComponent);

    // Opens a native save dialog; `done` receives the chosen file, or an empty
    // File when the user cancelled. Each dialog stays alive until it answers,
    // however many are open (from one editor or several), and is released then.
    virtual void chooseFileToSave (const juce::String& title, const juce::File& initialLocation, const juce::String& pattern,
                                   std::function<void (const juce::File&)> done);

    // Opens a native dialog to pick a folder; `done` as above.
    virtual void chooseFolder (const juce::String& title, const juce::File& initialLocation, std::function<void (const juce::File&)> done);

    // Dialogs that have not answered yet.
    int numOpenDialogs() const noexcept { return (int) choosers.size(); }

    static DesktopActions& get();
    // Replaces the process-wide object (nullptr restores the real one). The
    // caller keeps ownership.
    static void set (DesktopActions* replacement);

protected:
    // Shows the dialog; `answered` receives its result once, when it closes.
    // Tests override this to answer without showing anything.
    virtual void launch (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> answered);

private:
    void open (std::unique_ptr<juce::FileChooser> chooser, int flags, std::function<void (const juce::File&)> done);
    std::vector<std::unique_ptr<juce::FileChooser>> choosers;
};
} // namespace Zanth
