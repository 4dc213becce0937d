#include "shell/UserOptions.h"
#include "shell/UserFolders.h"

namespace
{
const juce::Identifier darkModeKey ("darkMode");

juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

/** The options of a ".settings" file. On Linux JUCE would put it in the
    home folder itself (~/folder/name.settings); an absolute folder name puts
    it under $XDG_CONFIG_HOME instead. A file an earlier version left at the
    old place is moved there first when `adoptOld`, else read where it is
    while the new place has none. */
juce::PropertiesFile::Options optionsFor (const juce::String& folder, const juce::String& name, bool adoptOld)
{
    juce::PropertiesFile::Options o;
    o.applicationName = name;
    o.folderName = folder;
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
   #if JUCE_LINUX || JUCE_BSD
    const auto old = home().getChildFile (folder).getChildFile (name + ".settings");
    auto now = userfolders::configHome().getChildFile (folder).getChildFile (name + ".settings");
    if (adoptOld)
        now = userfolders::adoptOldFile (old, now, home());
    else if (! now.existsAsFile() && old.existsAsFile())
        now = old;
    o.folderName = now.getParentDirectory().getFullPathName();
   #else
    juce::ignoreUnused (adoptOld);
   #endif
    return o;
}

juce::PropertiesFile::Options familyFile() { return optionsFor ("Zandrel", "Plugins", true); }
// Another product's file, which is only read here: it is never moved.
juce::PropertiesFile::Options fallbackThemeFile() { return optionsFor ("Brisel", "Brisel", false); }

// Process-wide cache of the help flag; message thread only.
struct HelpCache
{
    bool known = false;
    bool on = true;
    juce::uint32 readAtMs = 0;
};

HelpCache& helpCache()
{
    static HelpCache cache;
    return cache;
}
} // namespace

ThemeState::ThemeState (juce::ValueTree& stateTree)
    : state (&stateTree), dark (initialDark())
{
}

juce::PropertiesFile::Options ThemeState::options (const juce::String& folder, const juce::String& name)
{
    return optionsFor (folder, name, true);
}

bool ThemeState::initialDark()
{
    const bool fallback = juce::PropertiesFile (fallbackThemeFile()).getBoolValue (darkModeKey.toString(), false);
    return juce::PropertiesFile (familyFile()).getBoolValue (darkModeKey.toString(), fallback);
}

bool ThemeState::isDark() const
{
    if (state != nullptr && state->hasProperty (darkModeKey))
        return (bool) state->getProperty (darkModeKey);
    return dark;
}

void ThemeState::setDark (bool d)
{
    if (state != nullptr)
        state->setProperty (darkModeKey, d, nullptr);
    dark = d;

    juce::PropertiesFile file (familyFile());
    file.setValue (darkModeKey.toString(), d);
    file.save();
}

namespace quorbledefaults
{
juce::PropertiesFile::Options options() { return ThemeState::options ("Zandrel", "Quorble"); }

void saveSize (juce::Point<int> size)
{
    juce::PropertiesFile file (options());
    file.setValue ("windowWidth", size.x);
    file.setValue ("windowHeight", size.y);
    file.save();
}

juce::Point<int> windowSize()
{
    juce::PropertiesFile file (options());
    const int w = file.getIntValue ("windowWidth", defaultWidth);
    const int h = file.getIntValue ("windowHeight", defaultHeight);
    return { juce::jlimit (minWidth, maxWidth, w), juce::jlimit (minHeight, maxHeight, h) };
}
} // namespace quorbledefaults

namespace family
{
juce::PropertiesFile::Options helpSettingsOptions() { return familyFile(); }

bool helpOn() { return helpOnAt (juce::Time::getMillisecondCounter()); }

bool helpOnAt (juce::uint32 nowMs)
{
    auto& cache = helpCache();
    // Unsigned difference, so the counter's wrap-around after ~49 days is harmless.
    if (! cache.known || nowMs - cache.readAtMs > 500)
    {
        cache.on = juce::PropertiesFile (helpSettingsOptions()).getBoolValue ("help", true);
        cache.readAtMs = nowMs;
        cache.known = true;
    }
    return cache.on;
}

void setHelpOn (bool on)
{
    {
        juce::PropertiesFile file (helpSettingsOptions());
        file.setValue ("help", on);
        file.save();
    }
    auto& cache = helpCache();
    cache.on = on;
    cache.readAtMs = juce::Time::getMillisecondCounter();
    cache.known = true;
}
} // namespace family
