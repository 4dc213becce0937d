#pragma once

// The work kept for the next start. While the user works, what the open
// tracks have that no project holds (every setting and hand edit, with the
// track files) is written to the user's state folder a moment after each
// change, so an app that is killed, crashes or loses its power leaves it
// behind; a signal to quit keeps it at once. The next start offers it back.
// A save, a clean quit, or tracks back as they were opened or saved leave
// nothing behind.
//
// Two project files: the copy the running app keeps as it goes
// (Unsaved.hushling), and the one kept for a start to offer
// (Recovered.hushling). A start that finds the first left over takes it for
// the second, as its app ended without clearing it; the newest work wins
// over work offered before and left for later. Only the app that is its
// user's one (OneInstance) keeps or takes either: a later start hands its
// files over and ends before it could, and an app opened beside one that does
// not answer never takes the work of one that may still run.

#include "app/lib/AppSession.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace hushlingapp
{
/** What is kept for a start to offer: $XDG_STATE_HOME/Hushling/Recovered.hushling. */
juce::File recoveryFile();
/** The running app's copy as it goes: $XDG_STATE_HOME/Hushling/Unsaved.hushling. */
juce::File workingCopyFile();

/** The kept work opened as a session of its own: every setting counts as
    unsaved, and saving goes to the project it came from. The kept copy is
    used up. Null, and `outcome` says why, when it does not open. */
std::unique_ptr<AppSession> reopenRecovery (juce::AudioDeviceManager& devices, juce::PropertiesFile& settings,
                                            OpenOutcome& outcome);
/** Forgets the kept work. */
void discardRecovery (juce::PropertiesFile& settings);

/** Keeps the open session's unsaved work as the user goes. Message thread
    only: it stores the document's archive and writes files. */
class WorkKeeper
{
public:
    explicit WorkKeeper (juce::PropertiesFile& settings) : settings (settings) {}

    /** From now on this app keeps its work; first a copy its last run left
        behind becomes the work a start offers. */
    void start();
    bool isKeeping() const { return keeping; }

    /** Called often (the window's timer): a moment after a change, the
        session's unsaved work is written, or the copy removed when nothing
        is unsaved. */
    void keepAsItGoes (AppSession& session);
    /** The window opened another session (or none): it is looked at afresh. */
    void sessionReplaced();
    /** A signal to quit: the session's unsaved work is kept for the next
        start at once. */
    void keepForNextStart (AppSession& session);
    /** The app ends cleanly: nothing is left for the next start but what it
        was offered and left for later. */
    void endCleanly();

    /** No more than one write in this time: a knob dragged writes once. */
    static constexpr juce::uint32 writeEveryMs = 1000;

private:
    /** Writes the session's work to `file` (under a temporary name, renamed
        into place), and the project it belongs to under `fromKey` in the
        settings; false when it could not be written. */
    bool write (AppSession& session, const juce::File& file, const char* fromKey);

    juce::PropertiesFile& settings;
    bool keeping = false;
    juce::int64 keptRevision = -1;   // the session's revision last kept
    juce::uint32 writtenAt = 0;
};
} // namespace hushlingapp
