/*
 * Opens the settings file and the audio device, and runs the window that holds the app's content.
 * The window takes its last state from the settings, is fitted to the current screen once visible,
 * and writes its state back when destroyed, so the settings must outlive it. Closing goes through
 * the content, whose onQuit calls onClose.
 */
#include "app/lib/MainWindow.h"

#include "family/FamilyLookAndFeel.h"
#include "shell/UserFolders.h"

namespace hushlingapp
{
std::unique_ptr<juce::PropertiesFile> openAppSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Hushling";
    options.filenameSuffix = ".settings";
    options.folderName = "Hushling";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // The file is passed outright, so this path decides where the settings live, not the name and
    // folder options above.
    const auto file = userfolders::configHome().getChildFile ("Hushling").getChildFile ("Hushling.settings");
    file.getParentDirectory().createDirectory();
    return std::make_unique<juce::PropertiesFile> (file, options);
}

juce::String openAudioDevice (juce::AudioDeviceManager& devices, juce::PropertiesFile& settings)
{
    const auto saved = settings.getXmlValue ("audio");
    // No inputs and up to two outputs; the last argument lets JUCE fall back to a default device
    // when the saved one fails.
    auto error = devices.initialise (0, 2, saved.get(), true);

    // Nothing chosen yet: a running JACK server is where the user wants sound.
    if (saved == nullptr)
        for (auto* type : devices.getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
            {
                // A device type has to be scanned before its names can be asked for; an empty list
                // means there is no JACK to switch to.
                type->scanForDevices();
                if (! type->getDeviceNames (false).isEmpty())
                {
                    devices.setCurrentAudioDeviceType ("JACK", true);
                    error = {};
                }
            }

    // What counts is whether a device is open at the end: an error from initialise is dropped if a
    // fallback opened. The general text covers a failed switch to JACK, which cleared the error.
    if (devices.getCurrentAudioDevice() == nullptr)
        return error.isNotEmpty() ? error : juce::String ("no audio device could be opened");
    return {};
}

//==============================================================================
MainWindow::MainWindow (juce::AudioDeviceManager& devices, juce::PropertiesFile& s, const juce::String& deviceError)
    : juce::DocumentWindow ("Hushling", FamilyPalette::light().backgroundLow, juce::DocumentWindow::allButtons), settings (s)
{
    content = std::make_unique<MainComponent> (devices, settings, deviceError);
    // onClose is looked up when the content quits, so it can be set after the window is built.
    content->onQuit = [this] {
        if (onClose != nullptr)
            onClose();
    };
    setUsingNativeTitleBar (true);
    {
        // The window's icon: the mark the package's icon is drawn from.
        juce::Image icon (juce::Image::ARGB, 128, 128, true);
        juce::Graphics g (icon);
        // Maps the 26 unit square whose corner is at (25, 19) onto the 128 pixels: the point (38,
        // 32) moves to (13, 13) and lands on the centre, (64, 64).
        g.addTransform (juce::AffineTransform::translation (-25.0f, -19.0f).scaled (128.0f / 26.0f));
        family::drawMark (g, FamilyPalette::light(), false);
        setIcon (icon);
    }
    setContentNonOwned (content.get(), true);
    setResizable (true, false);
    // The window's bounds are its content's: the title bar is the system's.
    const auto least = MainComponent::minimumSize();
    setResizeLimits (least.x, least.y, 4000, 3000);

    const auto state = settings.getValue ("window");
    if (state.isEmpty() || ! restoreWindowStateFromString (state))
        centreWithSize (1000, 760);
    setVisible (true);
    fitOnScreen();
    content->grabKeyboardFocus();
}

void MainWindow::fitOnScreen()
{
    // A size kept from a larger screen (or one a session of many tracks
    // once needed) is made to fit this one, title bar and all.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect (getBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return;
    auto area = display->userArea;
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            area = frame->subtractedFrom (area);
    const auto least = MainComponent::minimumSize();
    // The upper limit never drops below the minimum, since jlimit needs its limits in order. With
    // a smaller minimum, a 2560 x 1400 window in a 1920 x 1040 area becomes 1920 x 1040, and is
    // then moved inside it.
    const auto fitted = getBounds().withSize (juce::jlimit (least.x, std::max (least.x, area.getWidth()), getWidth()),
                                              juce::jlimit (least.y, std::max (least.y, area.getHeight()), getHeight()))
                            .constrainedWithin (area);
    if (fitted != getBounds())
        setBounds (fitted);
}

MainWindow::~MainWindow()
{
    // The window lets go of the content before it is deleted, as it holds only a plain pointer to
    // it.
    settings.setValue ("window", getWindowStateAsString());
    settings.saveIfNeeded();
    clearContentComponent();
    content.reset();
}

void MainWindow::openFromOutside (const juce::Array<juce::File>& items)
{
    if (isMinimised())
        setMinimised (false);
    toFront (true);
    content->openFromOutside (items);
}

void MainWindow::closeButtonPressed()
{
    if (content->isExporting())
    {
        // The export ends first (nothing of it is kept); then the app quits.
        content->exportPanel.cancelRequested = true;
        // Comes back here every 200 ms until the export has ended; the safe pointer covers a
        // window deleted in the meantime.
        juce::Timer::callAfterDelay (200, [safe = juce::Component::SafePointer<MainWindow> (this)] {
            if (safe != nullptr)
                safe->closeButtonPressed();
        });
        return;
    }
    content->quit();
}
} // namespace hushlingapp
