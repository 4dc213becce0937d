// The document archive: every track's settings, saved with the host's project.
#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"
#include "shell/Log.h"

namespace quorbleara
{
bool QuorbleDocumentController::doStoreObjectsToStream (arakit::ARAOutputStream& stream, const arakit::StoreObjectsFilter*)
{
    std::map<std::string, quorble::Settings> copy;
    {
        const juce::ScopedLock lock (settingsLock);
        copy = settings;
    }

    quorblelog::write ("the host saves the settings of " + juce::String ((int) copy.size()) + " tracks in the project");

    if (! stream.writeInt (1) || ! stream.writeInt ((int) copy.size()))
        return false;

    for (const auto& [id, s] : copy)
    {
        if (! stream.writeString (juce::String::fromUTF8 (id.c_str()))
            || ! stream.writeInt ((int) s.drum)
            || ! stream.writeFloat (s.focusHz)
            || ! stream.writeFloat (s.sensitivityDb)
            || ! stream.writeFloat (s.tailMs)
            || ! stream.writeFloat (s.depthDb)
            || ! stream.writeFloat (s.cleanPercent))
            return false;
    }
    return true;
}

bool QuorbleDocumentController::doRestoreObjectsFromStream (arakit::ARAInputStream& stream, const arakit::RestoreObjectsFilter*)
{
    const int version = stream.readInt();
    if (version != 1)
        return version > 1; // a newer format is accepted and ignored

    const int count = stream.readInt();
    std::map<std::string, quorble::Settings> restored;

    for (int i = 0; i < count && ! stream.failed(); ++i)
    {
        const auto id = stream.readString().toStdString();
        // Names are written as plain UTF-8; anything else is a damaged
        // archive (and would be written back cut off, the archive with it).
        if (! isPlainUtf8 (id))
            return false;
        quorble::Settings s;
        s.drum = quorble::clampDrum (stream.readInt());
        s.focusHz = stream.readFloat();
        s.sensitivityDb = stream.readFloat();
        s.tailMs = stream.readFloat();
        s.depthDb = stream.readFloat();
        s.cleanPercent = stream.readFloat();
        if (stream.failed())
            break;
        restored[id] = s;
    }

    // A truncated archive must not leave half the settings restored.
    if (stream.failed())
        return false;

    quorblelog::write ("the host gives back the settings of " + juce::String ((int) restored.size()) + " tracks");
    {
        const juce::ScopedLock lock (settingsLock);
        settings.swap (restored);
    }
    settingsRevision.fetch_add (1);
    return true;
}
} // namespace quorbleara
