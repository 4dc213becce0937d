#pragma once

// The signals that ask a program to end (SIGTERM from a session manager or
// `kill`, SIGINT from Ctrl+C in its terminal, SIGHUP when that terminal
// closes), turned into a call on the message thread, where the app can quit
// as Ctrl+Q does instead of dying mid-way.

#include <juce_events/juce_events.h>

#include <functional>

namespace hushlingapp
{
class QuitSignals
{
public:
    /** Catches the signals for its lifetime; `onSignal` runs on the message
        thread with the signal's number. */
    explicit QuitSignals (std::function<void (int)> onSignal);
    ~QuitSignals();

private:
    int pipe[2] = { -1, -1 };
    std::function<void (int)> callback;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
} // namespace hushlingapp
