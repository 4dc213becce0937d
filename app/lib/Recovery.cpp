#include "app/lib/Recovery.h"

#include "shell/UserFolders.h"

namespace hushlingapp
{
namespace
{
// The project each file's work belongs to, in the app's settings.
constexpr const char* recoveredFromKey = "recoveredFrom";
constexpr const char* unsavedFromKey = "unsavedFrom";
} // namespace

juce::File recoveryFile()
{
    return userfolders::stateHome().getChildFile ("Hushling/Recovered.hushling");
}

juce::File workingCopyFile()
{
    return userfolders::stateHome().getChildFile ("Hushling/Unsaved.hushling");
}

std::unique_ptr<AppSession> reopenRecovery (juce::AudioDeviceManager& devices, juce::PropertiesFile& settings,
                                            OpenOutcome& outcome)
{
    auto fresh = std::make_unique<AppSession> (&devices);
    outcome = fresh->openProject (recoveryFile());
    if (outcome.failed())
        return nullptr;
    const auto from = settings.getValue (recoveredFromKey);
    fresh->markRecovered (from.isNotEmpty() && juce::File::isAbsolutePath (from) ? juce::File (from) : juce::File());
    discardRecovery (settings);
    return fresh;
}

void discardRecovery (juce::PropertiesFile& settings)
{
    recoveryFile().deleteFile();
    settings.removeValue (recoveredFromKey);
    settings.saveIfNeeded();
}

//==============================================================================
void WorkKeeper::start()
{
    if (keeping)
        return;
    keeping = true;
    // A copy left behind: its app ended without clearing it (killed,
    // crashed, its power cut). It is the newest work there is.
    const auto left = workingCopyFile();
    if (left.existsAsFile() && left.moveFileTo (recoveryFile()))
    {
        settings.setValue (recoveredFromKey, settings.getValue (unsavedFromKey));
        settings.removeValue (unsavedFromKey);
        settings.saveIfNeeded();
    }
}

bool WorkKeeper::write (AppSession& session, const juce::File& file, const char* fromKey)
{
    juce::String error;
    if (! session.saveCopy (file, error))
        return false;
    // Settings are written a while after a change: what a crash must find
    // is written now.
    const auto from = session.projectFile().getFullPathName();
    if (settings.getValue (fromKey) != from || ! settings.containsKey (fromKey))
    {
        settings.setValue (fromKey, from);
        settings.saveIfNeeded();
    }
    return true;
}

void WorkKeeper::keepAsItGoes (AppSession& session)
{
    if (! keeping)
        return;
    const auto revision = session.revision();
    if (revision == keptRevision)
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (now - writtenAt < writeEveryMs)
        return;
    writtenAt = now;
    // A copy that could not be written is tried again after the next pause;
    // the last one written stays meanwhile.
    if (! session.hasUnsavedChanges())
        workingCopyFile().deleteFile();
    else if (! write (session, workingCopyFile(), unsavedFromKey))
        return;
    keptRevision = revision;
}

void WorkKeeper::sessionReplaced()
{
    keptRevision = -1;
}

void WorkKeeper::keepForNextStart (AppSession& session)
{
    if (! keeping)
        return;
    // The working copy stays when the work could not be kept otherwise.
    if (! session.hasUnsavedChanges() || write (session, recoveryFile(), recoveredFromKey))
        workingCopyFile().deleteFile();
    keeping = false;
}

void WorkKeeper::endCleanly()
{
    if (! keeping)
        return;
    workingCopyFile().deleteFile();
    keeping = false;
}
} // namespace hushlingapp
