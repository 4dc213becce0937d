// The per-user options files: defaults, the theme's fallback file, the window
// size limits and the help flag's cache. HOME is a fresh temporary folder for
// this program, and every test starts without any options file.
#include "shell/UserOptions.h"

#include <gtest/gtest.h>

namespace
{
juce::PropertiesFile::Options fallbackThemeFile() { return ThemeState::options ("Brisel", "Brisel"); }

// Saves at once, so the value is on disk before a test reads it through another PropertiesFile. A
// failed save ends only this helper; the test itself goes on.
void write (const juce::PropertiesFile::Options& o, const juce::String& key, const juce::var& value)
{
    juce::PropertiesFile file (o);
    file.setValue (key, value);
    ASSERT_TRUE (file.save());
}

// Opens the file anew, so it sees the disk and not a cached value. A missing key gives a void var,
// which keeps it apart from a stored false. Found values are text, which juce::var converts when a
// test compares it with a bool or an int.
juce::var readBack (const juce::PropertiesFile::Options& o, const juce::String& key)
{
    juce::PropertiesFile file (o);
    return file.containsKey (key) ? juce::var (file.getValue (key)) : juce::var();
}

class UserOptions : public ::testing::Test
{
protected:
    void SetUp() override { removeFiles(); }
    void TearDown() override { removeFiles(); }

    // The tests share these files, but the help flag also lives in a cache that deleting files
    // does not reset; freshTime() gets past it.
    static void removeFiles()
    {
        for (const auto& o : { family::helpSettingsOptions(), quorbledefaults::options(), fallbackThemeFile() })
            o.getDefaultFile().deleteFile();
    }

    // A time far enough ahead of every earlier read that the help cache must
    // go back to the file.
    static juce::uint32 freshTime()
    {
        // The step outlives the single test: the first call gives now + 10,000,000 ms, the second
        // now + 20,000,000, so each lies far beyond the times used before, in whatever order the
        // tests run.
        static juce::uint32 step = 0;
        return juce::Time::getMillisecondCounter() + 10000000u * ++step;
    }
};
} // namespace

TEST_F (UserOptions, FilesLiveInTheirFoldersWithTheSettingsSuffix)
{
    EXPECT_EQ (family::helpSettingsOptions().getDefaultFile().getFileName(), "Plugins.settings");
    EXPECT_EQ (family::helpSettingsOptions().getDefaultFile().getParentDirectory().getFileName(), "Zandrel");
    EXPECT_EQ (quorbledefaults::options().getDefaultFile().getFileName(), "Quorble.settings");
    EXPECT_EQ (quorbledefaults::options().getDefaultFile().getParentDirectory().getFileName(), "Zandrel");
    EXPECT_EQ (fallbackThemeFile().getDefaultFile().getFileName(), "Brisel.settings");

    const auto o = quorbledefaults::options();
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_EQ (o.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (o.processLock, nullptr);
}

TEST_F (UserOptions, NoFilesMeanLightThemeHelpOnAndDefaultWindow)
{
    juce::ValueTree state ("QUORBLESTATE");
    ThemeState theme (state);

    EXPECT_FALSE (theme.isDark());
    EXPECT_EQ (state.getNumProperties(), 0) << "the tree gets no theme until the user picks one";
    EXPECT_TRUE (family::helpOnAt (freshTime()));
    EXPECT_EQ (quorbledefaults::windowSize(), juce::Point<int> (800, 696));
}

TEST_F (UserOptions, FallbackThemeFileDecidesUntilTheUserPicks)
{
    write (fallbackThemeFile(), "darkMode", true);

    juce::ValueTree state ("QUORBLESTATE");
    ThemeState theme (state);
    EXPECT_TRUE (theme.isDark());

    theme.setDark (false);
    EXPECT_FALSE (theme.isDark());
    EXPECT_EQ (readBack (family::helpSettingsOptions(), "darkMode"), juce::var (false));
    EXPECT_EQ (readBack (fallbackThemeFile(), "darkMode"), juce::var (true)) << "the fallback file is never written";

    // A tree without darkMode, so the files decide: the family file now says light and the
    // fallback still says dark.
    juce::ValueTree otherState ("QUORBLESTATE");
    EXPECT_FALSE (ThemeState (otherState).isDark()) << "the family file's choice beats the fallback";
}

TEST_F (UserOptions, StateTreeThemeWinsOverTheUsersFile)
{
    // File and tree disagree, so the answer shows which one was asked.
    write (family::helpSettingsOptions(), "darkMode", false);

    juce::ValueTree saved ("QUORBLESTATE");
    saved.setProperty ("darkMode", true, nullptr);
    EXPECT_TRUE (ThemeState (saved).isDark()) << "a project saved dark opens dark";

    juce::ValueTree fresh ("QUORBLESTATE");
    EXPECT_FALSE (ThemeState (fresh).isDark()) << "a new instance follows the user's file";
}

TEST_F (UserOptions, SetDarkReachesTreeListenersAndTheFamilyFile)
{
    struct Heard : juce::ValueTree::Listener
    {
        juce::Identifier property;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { property = id; }
    } heard;

    juce::ValueTree state ("QUORBLESTATE");
    state.addListener (&heard);
    ThemeState theme (state);
    theme.setDark (true);

    EXPECT_EQ (heard.property.toString(), "darkMode");
    EXPECT_TRUE ((bool) state.getProperty ("darkMode"));
    // setDark has three places to update: the tree, the object's own flag and the family file.
    EXPECT_TRUE (theme.dark);
    EXPECT_EQ (readBack (family::helpSettingsOptions(), "darkMode"), juce::var (true));
    state.removeListener (&heard);
}

TEST_F (UserOptions, WindowSizeIsClampedIntoTheEditorLimits)
{
    struct Case
    {
        int storedWidth, storedHeight;
        juce::Point<int> expected;
    };
    // Width and height are limited separately, to 640-2400 and 560-1600: 9000 x 100 comes out as
    // 2400 x 560. The last pair lies inside both ranges and must pass unchanged.
    const Case cases[] = {
        { 300, 696, { 640, 696 } },
        { 800, 5000, { 800, 1600 } },
        { 9000, 100, { 2400, 560 } },
        { 1234, 777, { 1234, 777 } },
    };
    for (const auto& c : cases)
    {
        quorbledefaults::saveSize ({ c.storedWidth, c.storedHeight });
        EXPECT_EQ (quorbledefaults::windowSize(), c.expected) << c.storedWidth << " x " << c.storedHeight;
    }
    // The file still holds the last case, the one pair that needs no limiting, so stored and
    // returned size agree here.
    EXPECT_EQ (readBack (quorbledefaults::options(), "windowWidth"), juce::var (1234));
    EXPECT_EQ (readBack (quorbledefaults::options(), "windowHeight"), juce::var (777));
}

TEST_F (UserOptions, HelpFlagIsReadAtMostEvery500Ms)
{
    write (family::helpSettingsOptions(), "help", true);
    const auto t0 = freshTime();
    EXPECT_TRUE (family::helpOnAt (t0));

    // Written past setHelpOn, so the cache hears nothing of it.
    write (family::helpSettingsOptions(), "help", false);
    EXPECT_TRUE (family::helpOnAt (t0 + 400)) << "400 ms later the cached value stands";
    EXPECT_FALSE (family::helpOnAt (t0 + 600)) << "600 ms after the last read the file is read again";

    write (family::helpSettingsOptions(), "help", true);
    // The read at t0 + 600 started a new 500 ms span: t0 + 1000 is 400 ms into it and still gives
    // false, while t0 + 1101 is 501 ms after that read and finds true.
    EXPECT_FALSE (family::helpOnAt (t0 + 1000));
    EXPECT_TRUE (family::helpOnAt (t0 + 1101));
}

TEST_F (UserOptions, SetHelpOnWritesTheFileAndTheCacheAtOnce)
{
    write (family::helpSettingsOptions(), "help", true);
    ASSERT_TRUE (family::helpOn());

    family::setHelpOn (false);
    EXPECT_FALSE (family::helpOn()) << "no wait for the cache to expire";
    EXPECT_EQ (readBack (family::helpSettingsOptions(), "help"), juce::var (false));

    // Back on as well, since a cache stuck at off would pass the first half.
    family::setHelpOn (true);
    EXPECT_TRUE (family::helpOn());
}
