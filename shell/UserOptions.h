#pragma once

// The choices that belong to the user rather than to a project: light or dark
// theme, pop-up help, and the editor's window size. They live in small
// per-user properties files shared by every instance. Files are opened, used
// and closed on each call; nothing keeps one open, so instances in this and
// other processes see each other's changes (the last save wins).

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

/** Light or dark mode of one processor. The processor's state tree wins when
    it carries a theme (a project saved in dark mode opens dark); otherwise the
    theme read from the user's files when the processor was made. */
class ThemeState
{
public:
    /** Binds to the processor's "QUORBLESTATE" tree, which must outlive this,
        and reads the user's initial theme. The tree gets no property here. */
    explicit ThemeState (juce::ValueTree& stateTree);

    /** The options shared by every file: ".settings" files under the user's
        own "Application Support", saved 3 s after a change unless saved
        explicitly, XML, case-sensitive keys, no inter-process lock. */
    static juce::PropertiesFile::Options options (const juce::String& folder, const juce::String& name);

    /** The family file's "darkMode", defaulting to the fallback theme file's
        "darkMode", whose own default is light. */
    static bool initialDark();

    bool isDark() const;

    /** Sets the tree's "darkMode" (its listeners hear it), remembers it, and
        writes it to the family file at once. */
    void setDark (bool d);

    juce::ValueTree* state;
    bool dark = false;
};

namespace quorbledefaults
{
constexpr int defaultWidth = 800;
constexpr int defaultHeight = 696;
constexpr int minWidth = 640;
constexpr int minHeight = 560;
constexpr int maxWidth = 2400;
constexpr int maxHeight = 1600;

/** The product file: the editor's window size. */
juce::PropertiesFile::Options options();

/** Stores the editor's size in the product file and saves it at once. */
void saveSize (juce::Point<int> size);

/** The stored window size, each side clamped into the editor's limits. */
juce::Point<int> windowSize();
} // namespace quorbledefaults

namespace family
{
/** The family file: theme and pop-up help, shared with sibling products. */
juce::PropertiesFile::Options helpSettingsOptions();

/** Whether pop-up help is on. Read from the family file at most every
    500 ms and cached for the whole process: it is asked on every paint of
    the help button and on every tip, and a change made by another instance
    or process only needs to show within about half a second. */
bool helpOn();

/** helpOn() at a given reading of the millisecond counter. */
bool helpOnAt (juce::uint32 nowMs);

/** Writes "help" to the family file, saves it, and puts the value into the
    cache at once, so the next helpOn() already answers it. */
void setHelpOn (bool on);
} // namespace family
