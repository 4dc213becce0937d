#include "shell/UserFolders.h"

#include <cstdlib>

namespace userfolders
{
namespace
{
juce::File fromEnvironment (const char* name, const char* fallbackUnderHome)
{
    // An unset, empty or relative value is to be ignored.
    const char* value = std::getenv (name);
    if (value != nullptr && juce::File::isAbsolutePath (value))
        return juce::File (juce::String::fromUTF8 (value));
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackUnderHome);
}
} // namespace

juce::File configHome() { return fromEnvironment ("XDG_CONFIG_HOME", ".config"); }

juce::File stateHome() { return fromEnvironment ("XDG_STATE_HOME", ".local/state"); }

juce::File adoptOldFile (const juce::File& old, const juce::File& now, const juce::File& oldRoot)
{
    if (now.exists() || ! old.existsAsFile())
        return now;
    // A rename when both sides share a file system, else a copy and delete.
    const bool moved = now.getParentDirectory().createDirectory().wasOk()
                       && (old.moveFileTo (now) || (old.copyFileTo (now) && old.deleteFile()));
    if (! moved)
        return now.existsAsFile() ? now : old;

    // Removing a folder fails while anything is left in it.
    for (auto folder = old.getParentDirectory(); folder.isAChildOf (oldRoot) && folder.deleteFile();
         folder = folder.getParentDirectory())
    {
    }
    return now;
}
} // namespace userfolders
