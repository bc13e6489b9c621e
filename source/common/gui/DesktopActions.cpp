/*
 * Carries out the editor's desktop requests through JUCE, without blocking, behind virtual methods
 * that a replacement object can override. Both file dialogs go through open(), which keeps the
 * chooser alive in `choosers`, and launch(), which shows it and passes on the result. The answer
 * first removes the chooser and then calls the requester.
 */
#include "DesktopActions.h"

#include <algorithm>

namespace Zanth
{
namespace
{
    DesktopActions* current = nullptr;
} // namespace

void DesktopActions::showMenu (const juce::PopupMenu& menu, std::function<void (int)> done)
{
    // showMenuAsync() is not const, so it runs on a copy.
    juce::PopupMenu (menu).showMenuAsync (juce::PopupMenu::Options(), std::move (done));
}

void DesktopActions::openUrl (const juce::URL& url)
{
    url.launchInDefaultBrowser();
}

void DesktopActions::openFile (const juce::File& file)
{
    file.startAsProcess();
}

void DesktopActions::showMessage (const juce::String& title, const juce::String& text, juce::Component* associatedComponent)
{
    juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, text, associatedComponent, nullptr);
}

void DesktopActions::chooseFileToSave (const juce::String& title, const juce::File& initialLocation, const juce::String& pattern,
                                       std::function<void (const juce::File&)> done)
{
    open (std::make_unique<juce::FileChooser> (title, initialLocation, pattern, true, false, nullptr),
          juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
              | juce::FileBrowserComponent::warnAboutOverwriting,
          std::move (done));
}

void DesktopActions::chooseFolder (const juce::String& title, const juce::File& initialLocation, std::function<void (const juce::File&)> done)
{
    open (std::make_unique<juce::FileChooser> (title, initialLocation, juce::String(), true, false, nullptr),
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
          std::move (done));
}

void DesktopActions::open (std::unique_ptr<juce::FileChooser> made, int flags, std::function<void (const juce::File&)> done)
{
    // Stored before launch(), because an override may answer at once. The raw pointer stays valid
    // when the vector grows, since only the owning pointers move.
    auto* chooser = choosers.emplace_back (std::move (made)).get();
    launch (*chooser, flags,
            [this, chooser, done = std::move (done)] (const juce::File& file)
            {
                // The chooser touches nothing of its own after its callback.
                choosers.erase (std::remove_if (choosers.begin(), choosers.end(), [chooser] (const auto& c) { return c.get() == chooser; }),
                                choosers.end());
                // Called after the removal, so numOpenDialogs() no longer counts this dialog when
                // the requester looks.
                done (file);
            });
}

void DesktopActions::launch (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> answered)
{
    // A cancelled dialog yields an empty File here.
    chooser.launchAsync (flags, [answered = std::move (answered)] (const juce::FileChooser& fc) { answered (fc.getResult()); });
}

DesktopActions& DesktopActions::get()
{
    static DesktopActions real;
    return current != nullptr ? *current : real;
}

void DesktopActions::set (DesktopActions* replacement)
{
    // Only the pointer is kept, so a replacement has to be unset before it is destroyed.
    current = replacement;
}
} // namespace Zanth
