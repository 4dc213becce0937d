#pragma once

// The app's dialogs: its file choosers (JUCE's own, in the app's theme), the
// questions it asks, About and Audio settings. Each opens over the app's
// window, wherever the window manager would have put it, and follows the
// editor's theme through the app's look.

#include "app/lib/AppSession.h"
#include "app/lib/BarLook.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace hushlingapp
{
class AppDialogs
{
public:
    AppDialogs (juce::Component& window, const BarLook& look);
    ~AppDialogs();

    /** A file chooser with the FileBrowserComponent `flags`; `then` is given
        it once the user chose or cancelled. One chooser at a time: a new one
        replaces the last. */
    void choose (const juce::String& title, const juce::File& start, const juce::String& patterns, int flags,
                 std::function<void (const juce::FileChooser&)> then);
    /** A question with three answers: `then` gets 1 for the first, 2 for
        the second and 0 for the third (and for closing it). */
    void ask (const juce::String& title, const juce::String& message, const juce::String& first, const juce::String& second,
              const juce::String& third, std::function<void (int)> then);
    /** Whether an export into `folder` may replace the files it would and
        remove an earlier export's it would not write again: `then` gets 1
        for Replace, 0 for Cancel. */
    void askToReplace (const juce::File& folder, const AppSession::ExportClash& clash, std::function<void (int)> then);

    void showAbout();
    /** The audio device chooser; `whenClosed` runs when the user closes it. */
    void showAudioSettings (juce::AudioDeviceManager& devices, std::function<void()> whenClosed);

    /** Nobody is there to answer now (the app was told to quit): every open
        question and chooser goes unanswered. */
    void leaveUnanswered();
    /** Closes every dialog, before what they show goes. */
    void closeAll();

private:
    /** Puts the dialog that has just opened over the window. */
    void placeNewest();
    juce::DialogWindow* launch (juce::Component* content, const juce::String& title);

    juce::Component& window;
    const BarLook& look;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component::SafePointer<juce::DialogWindow> audioDialog;   // deletes itself when closed
    juce::Component::SafePointer<juce::DialogWindow> aboutDialog;

    JUCE_DECLARE_NON_COPYABLE (AppDialogs)
};
} // namespace hushlingapp
