/*
 * Sorts a mixed list of files and folders into one project or a list of audio files. The first
 * thing that cannot be opened ends the sorting with a problem text. Files gathered before that
 * stay in the result, so a caller has to look at problem first.
 */
#include "app/lib/OpenRequest.h"

#include "tool/lib/KitOrder.h"
#include "tool/lib/ProjectFile.h"

namespace hushlingapp
{
namespace
{
juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

const juce::StringArray& audioExtensions()
{
    static const juce::StringArray list { ".wav", ".wave", ".bwf", ".flac", ".aif", ".aiff", ".aifc", ".ogg" };
    return list;
}

bool isAudioName (const juce::File& f)
{
    // Case is ignored, so "KICK.WAV" counts as audio.
    return audioExtensions().contains (f.getFileExtension(), true);
}
} // namespace

OpenRequest OpenRequest::from (const juce::Array<juce::File>& items)
{
    OpenRequest r;
    for (const auto& item : items)
    {
        // Tested before the folder check, so the extension alone makes an item a project.
        if (item.hasFileExtension (quorble::ProjectFile::extension))
        {
            if (items.size() > 1)
                return (r.problem = quoted (item) + ": a project opens on its own, not together with other files"), r;
            r.project = item;
            return r;
        }
        if (item.isDirectory())
        {
            // Every audio file in the folder (not its subfolders).
            int added = 0;
            for (const auto& f : item.findChildFiles (juce::File::findFiles, false))
                if (isAudioName (f) && ! f.isHidden())
                    r.audioFiles.add (f), ++added;
            if (added == 0)
                return (r.problem = quoted (item) + ": the folder holds no audio files (wav, flac, aiff, ogg)"), r;
            continue;
        }
        // A file named directly is taken whatever its extension; only a folder's contents are
        // filtered. A file given both by itself and through its folder is added twice.
        r.audioFiles.add (item);
    }
    if (r.audioFiles.isEmpty())
        r.problem = "nothing to open";
    // Kit order, whichever way the files came: a file dialog or a shell
    // lists a session's files alphabetically (Floor Tom first).
    quorble::sortIntoKitOrder (r.audioFiles);
    return r;
}

juce::String OpenRequest::audioWildcard()
{
    juce::StringArray patterns;
    for (const auto& e : audioExtensions())
        patterns.add ("*" + e);
    return patterns.joinIntoString (";");
}
} // namespace hushlingapp
