#pragma once

// A Hushling project (.hushling): the plug-in's document archive, which holds
// every track's settings, with the document archive ID it was written with,
// and the track files, stored relative to the project's folder so a project
// moved together with its audio still opens. The app saves and opens it;
// `hushling gate --project` reads and writes it.
//
// Projects written before the file named its tracks are the bare archive;
// they are still read (with no tracks). Projects written before the file kept
// the archive's ID hold an archive of the plug-in's first and so far only ID.

#include "host/DocumentArchive.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace arahost
{
class ScriptedHost;
}

namespace quorble
{
struct ProjectFile
{
    arahost::DocumentArchive archive;
    juce::Array<juce::File> tracks;   // in track order, as full paths

    /** Reads a project. Fails (with a one-line reason) for an unreadable or
        empty file, or one that is neither a project nor a bare archive. */
    static std::optional<ProjectFile> read (const juce::File& file, juce::String& error);

    /** The file's bytes, with the tracks relative to `projectFile`'s folder
        where they can be (absolute otherwise, e.g. on another drive). */
    juce::MemoryBlock toBytes (const juce::File& projectFile) const;

    /** The extension of a project file, with its dot. */
    static constexpr const char* extension = ".hushling";
};
/** Restores a document archive (a project's settings) into an in-process
    Hushling document. False when it was refused or taken as nothing: the
    host refuses an archive ID the plug-in does not read, and the plug-in
    ignores an archive of a newer version, which only its count of settings
    changes shows. */
bool restoreSettingsArchive (arahost::ScriptedHost& host, const arahost::DocumentArchive& archive);
} // namespace quorble
