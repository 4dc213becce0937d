#include "app/lib/AppDialogs.h"

#include "app/lib/AboutPanel.h"

namespace hushlingapp
{
namespace
{
/** Centres a dialog that has just opened over the window, on the window's
    screen. Left to itself, a window manager puts a new window where its own
    rule says (a corner, the middle of the screen), and JUCE's chooser
    centres on whichever window was last active. The dialog is moved there
    in two steps because JUCE passes a place on to the window manager only
    when it changes: the last step goes as the place the dialog asks for. */
void placeOver (juce::Component& dialog, const juce::Component& owner)
{
    const auto window = owner.getScreenBounds();
    auto bounds = dialog.getBounds().withCentre (window.getCentre());
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window))
        bounds = bounds.constrainedWithin (display->userArea.reduced (12));
    dialog.setBounds (bounds.translated (1, 0));
    dialog.setBounds (bounds);
}

/** JUCE's own file chooser, not the system's (zenity, kdialog): the Open
    chooser picks files and folders alike, which the system's offers only one
    at a time; it takes the theme; and it opens over the window. */
constexpr bool useSystemChooser = false;
} // namespace

AppDialogs::AppDialogs (juce::Component& w, const BarLook& l) : window (w), look (l) {}

AppDialogs::~AppDialogs()
{
    closeAll();
}

void AppDialogs::choose (const juce::String& title, const juce::File& start, const juce::String& patterns, int flags,
                         std::function<void (const juce::FileChooser&)> then)
{
    chooser = std::make_unique<juce::FileChooser> (title, start, patterns, useSystemChooser);
    chooser->launchAsync (flags, std::move (then));
    placeNewest();
}

void AppDialogs::ask (const juce::String& title, const juce::String& message, const juce::String& first,
                      const juce::String& second, const juce::String& third, std::function<void (int)> then)
{
    juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, first, second, third, &window,
                                           juce::ModalCallbackFunction::create (std::move (then)));
    placeNewest();
}

void AppDialogs::askToReplace (const juce::File& folder, const AppSession::ExportClash& clash, std::function<void (int)> then)
{
    auto names = [] (const juce::StringArray& list) {
        auto shown = list;
        if (shown.size() > 4)
            shown.removeRange (3, shown.size()), shown.add ("...");
        return shown.joinIntoString (", ");
    };
    juce::String message = "'" + folder.getFullPathName() + "' holds files this export writes or an earlier export's.";
    if (! clash.replaced.isEmpty())
        message << " Replaced: " << names (clash.replaced) << ".";
    if (! clash.stale.isEmpty())
        message << " Removed, as this export does not write them: " << names (clash.stale) << ".";
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace these files?", message, "Replace",
                                        "Cancel", &window, juce::ModalCallbackFunction::create (std::move (then)));
    placeNewest();
}

juce::DialogWindow* AppDialogs::launch (juce::Component* content, const juce::String& title)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content);
    options.dialogTitle = title;
    options.dialogBackgroundColour = look.getPalette().panel;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = &window;
    auto* dialog = options.launchAsync();
    placeNewest();
    return dialog;
}

void AppDialogs::showAbout()
{
    if (aboutDialog != nullptr)
        return aboutDialog->toFront (true);
    aboutDialog = launch (new AboutPanel(), "About Hushling");
}

void AppDialogs::showAudioSettings (juce::AudioDeviceManager& devices, std::function<void()> whenClosed)
{
    if (audioDialog != nullptr)
        return audioDialog->toFront (true);
    auto* selector = new juce::AudioDeviceSelectorComponent (devices, 0, 0, 1, 2, false, false, true, false);
    selector->setSize (500, 380);
    audioDialog = launch (selector, "Audio settings");
    if (auto* dialog = audioDialog.getComponent())
        juce::ModalComponentManager::getInstance()->attachCallback (
            dialog, juce::ModalCallbackFunction::create ([whenClosed = std::move (whenClosed)] (int) { whenClosed(); }));
}

void AppDialogs::placeNewest()
{
    // The dialog just opened is the topmost modal component.
    auto* dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    if (dialog != nullptr && dialog->isOnDesktop() && dialog != window.getTopLevelComponent())
        placeOver (*dialog, window);
}

void AppDialogs::leaveUnanswered()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    chooser.reset();
}

void AppDialogs::closeAll()
{
    chooser.reset();
    delete audioDialog.getComponent();   // it shows the devices, which may go next
    delete aboutDialog.getComponent();
}
} // namespace hushlingapp
