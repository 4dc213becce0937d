// The Hushling app: its own ARA host for a whole drum multitrack.
//
//   Hushling [FILE... | FOLDER | PROJECT.hushling]

#include "app/lib/MainWindow.h"
#include "app/lib/OneInstance.h"
#include "app/lib/QuitSignals.h"
#include "shell/LargeBuffers.h"

#include <cstdlib>
#include <iostream>

namespace
{
const char* usage =
    "usage: Hushling [FILE... | FOLDER | PROJECT.hushling]\n"
    "       Hushling --version\n"
    "Opens drum tracks (wav, flac, aiff, ogg) in kit order, every audio file of a folder, or a Hushling\n"
    "project, with one Hushling instance per track: every lane, each drum's settings, playback and export.\n";

bool hasDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return false;
    // Set, but no X server answers there: no screen is found.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
#else
    return true;
#endif
}

class HushlingApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Hushling"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    // JUCE's own one-instance rule is one per machine and cannot hand files
    // over on Linux: OneInstance below keeps one app per user instead.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        quorble::setUpMemoryForWholeTakes();
        const auto args = getCommandLineParameterArray();
        if (args.contains ("--help") || args.contains ("-h"))
        {
            std::cout << usage;
            setApplicationReturnValue (0);
            quit();
            return;
        }
        if (args.contains ("--version"))
        {
            std::cout << "Hushling " << JucePlugin_VersionString << "\n";
            setApplicationReturnValue (0);
            quit();
            return;
        }

        // Without a display (a shell over ssh without X forwarding) JUCE
        // would go on and crash at the first window: say so and stop.
        if (! hasDisplay())
        {
            std::cerr << "Hushling: no display to open its window on"
                      << (std::getenv ("DISPLAY") == nullptr || *std::getenv ("DISPLAY") == 0 ? " (DISPLAY is not set)" : "")
                      << ". The app needs one; `hushling gate` gates drum tracks without one (hushling --help).\n";
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // One app per user: what a second start opens (a project from the
        // file manager) goes to the window that runs, which asks about
        // unsaved changes as its own Open does.
        juce::Array<juce::File> items;
        for (const auto& a : args)
            items.add (juce::File::getCurrentWorkingDirectory().getChildFile (a));
        oneInstance = std::make_unique<hushlingapp::OneInstance>();
        oneInstance->onHandedOver = [this] (const juce::StringArray& paths) {
            if (window == nullptr)
                return;
            juce::Array<juce::File> handed;
            for (const auto& p : paths)
                if (juce::File::isAbsolutePath (p))
                    handed.add (juce::File (p));
            window->openFromOutside (handed);
        };
        const bool theOne = oneInstance->becomeTheOne();
        if (! theOne)
        {
            juce::StringArray paths;
            for (const auto& f : items)
                paths.add (f.getFullPathName());
            if (oneInstance->handOver (paths))
            {
                std::cout << "Hushling: " << (paths.isEmpty() ? "the window that runs is brought to the front"
                                                              : "opened in the Hushling window that runs")
                          << "\n";
                setApplicationReturnValue (0);
                quit();
                return;
            }
            std::cerr << "Hushling: the Hushling that runs does not answer; this one opens a window of its own.\n";
        }

        settings = hushlingapp::openAppSettings();
        const auto deviceError = hushlingapp::openAudioDevice (devices, *settings);
        window = std::make_unique<hushlingapp::MainWindow> (devices, *settings, deviceError);
        window->onClose = [] { quit(); };
        // A signal to end quits as Ctrl+Q does, without waiting for answers.
        signals = std::make_unique<hushlingapp::QuitSignals> ([this] (int) {
            if (window != nullptr)
                window->getContent().quitOnSignal();
            else
                quit();
        });

        // Only the user's one app keeps its work and offers what the last one
        // left: one beside an app that does not answer might take the work of
        // one that still runs.
        if (theOne)
            window->getContent().keepWork();
        if (! items.isEmpty())
            window->getContent().open (items);
        if (theOne)
            window->getContent().offerRecovery();
    }

    void shutdown() override
    {
        // A start from now on finds no app and opens its own window.
        oneInstance.reset();
        window.reset();
        signals.reset();
        devices.closeAudioDevice();
        settings.reset();
    }

    void systemRequestedQuit() override
    {
        // Takes the same way as the window's close button, unlike a signal, which goes through
        // quitOnSignal.
        if (window != nullptr)
            window->closeButtonPressed();
        else
            quit();
    }

    void anotherInstanceStarted (const juce::String&) override {}

private:
    juce::AudioDeviceManager devices;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<hushlingapp::MainWindow> window;
    std::unique_ptr<hushlingapp::QuitSignals> signals;
    std::unique_ptr<hushlingapp::OneInstance> oneInstance;
};
} // namespace

START_JUCE_APPLICATION (HushlingApplication)
