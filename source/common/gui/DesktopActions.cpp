#include "DesktopActions.h"

namespace Zanth
{
namespace
{
    DesktopActions* current = nullptr;
} // namespace

void DesktopActions::showMenu (const juce::PopupMenu& menu, std::function<void (int)> done)
{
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
    // A new dialog replaces (and closes) one still open.
    chooser = std::make_unique<juce::FileChooser> (title, initialLocation, pattern, true, false, nullptr);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [done] (const juce::FileChooser& fc) { done (fc.getResult()); });
}

DesktopActions& DesktopActions::get()
{
    static DesktopActions real;
    return current != nullptr ? *current : real;
}

void DesktopActions::set (DesktopActions* replacement)
{
    current = replacement;
}
} // namespace Zanth
