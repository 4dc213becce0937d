// Where the per-user files live on Linux: options under $XDG_CONFIG_HOME,
// the log under $XDG_STATE_HOME, each with its default under the home folder
// when the variable is unset or not absolute; and files an earlier version
// left in the home folder read once and moved.
#include "shell/Log.h"
#include "shell/UserFolders.h"
#include "shell/UserOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

/** Sets (or with no value, unsets) an environment variable for one scope. */
class ScopedEnv
{
public:
    ScopedEnv (const char* n, std::optional<juce::String> value) : name (n)
    {
        if (const char* old = std::getenv (n))
            before = std::string (old);
        if (value.has_value())
            ::setenv (n, value->toRawUTF8(), 1);
        else
            ::unsetenv (n);
    }
    ~ScopedEnv()
    {
        if (before.has_value())
            ::setenv (name, before->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> before;
};

void writeOption (const juce::File& file, const juce::String& key, const juce::var& value)
{
    juce::PropertiesFile f (file, ThemeState::options ("x", "x"));
    f.setValue (key, value);
    ASSERT_TRUE (f.save());
}
} // namespace

TEST (UserFolders, XdgVariablesWhenAbsoluteElseTheDefaultsUnderHome)
{
    const auto base = home().getChildFile ("xdg-places");
    const struct
    {
        std::optional<juce::String> value;
        juce::File config, state;
    } cases[] = {
        { base.getFullPathName(), base, base },
        { juce::String(), home().getChildFile (".config"), home().getChildFile (".local/state") },
        { juce::String ("relative/dir"), home().getChildFile (".config"), home().getChildFile (".local/state") },
        { std::nullopt, home().getChildFile (".config"), home().getChildFile (".local/state") },
    };
    for (const auto& c : cases)
    {
        ScopedEnv config ("XDG_CONFIG_HOME", c.value), state ("XDG_STATE_HOME", c.value);
        const auto label = c.value.value_or ("(unset)");
        EXPECT_EQ (userfolders::configHome(), c.config) << label;
        EXPECT_EQ (userfolders::stateHome(), c.state) << label;
        EXPECT_EQ (quorbledefaults::options().getDefaultFile(), c.config.getChildFile ("Zandrel/Quorble.settings")) << label;
        EXPECT_EQ (family::helpSettingsOptions().getDefaultFile(), c.config.getChildFile ("Zandrel/Plugins.settings")) << label;
        EXPECT_EQ (quorblelog::logFile(), c.state.getChildFile ("Quorble/quorble.log")) << label;
    }

    // What is written goes there.
    ScopedEnv config ("XDG_CONFIG_HOME", base.getChildFile ("config").getFullPathName());
    ScopedEnv state ("XDG_STATE_HOME", base.getChildFile ("state").getFullPathName());
    quorbledefaults::saveSize ({ 900, 700 });
    quorblelog::write ("hello");
    EXPECT_TRUE (base.getChildFile ("config/Zandrel/Quorble.settings").loadFileAsString().contains ("windowWidth"));
    EXPECT_TRUE (base.getChildFile ("state/Quorble/quorble.log").loadFileAsString().endsWith ("  hello\r\n"));
    EXPECT_FALSE (home().getChildFile ("Zandrel").exists());
    EXPECT_FALSE (home().getChildFile ("Library").exists());
    base.deleteRecursively();
}

TEST (UserFolders, FilesAtTheOldPlacesAreReadOnceAndMoved)
{
    const auto base = home().getChildFile ("xdg-moves");
    ScopedEnv config ("XDG_CONFIG_HOME", base.getChildFile ("config").getFullPathName());
    ScopedEnv state ("XDG_STATE_HOME", base.getChildFile ("state").getFullPathName());

    // As earlier versions left them: options in ~/Zandrel (beside a file of
    // the user's own), the log in ~/Library/Logs.
    const auto oldFamily = home().getChildFile ("Zandrel/Plugins.settings");
    const auto oldProduct = home().getChildFile ("Zandrel/Quorble.settings");
    const auto oldLog = home().getChildFile ("Library/Logs/Quorble/quorble.log");
    const auto usersOwn = home().getChildFile ("Library/notes.txt");
    writeOption (oldFamily, "darkMode", true);
    writeOption (oldProduct, "windowWidth", 1111);
    oldLog.getParentDirectory().createDirectory();
    oldLog.replaceWithText ("9:00:00  an old line\r\n");
    usersOwn.replaceWithText ("mine");

    juce::ValueTree tree ("QUORBLESTATE");
    EXPECT_TRUE (ThemeState (tree).isDark());
    EXPECT_EQ (quorbledefaults::windowSize().x, 1111);
    quorblelog::write ("a new line");

    EXPECT_FALSE (oldFamily.exists());
    EXPECT_FALSE (oldProduct.exists());
    EXPECT_FALSE (home().getChildFile ("Zandrel").exists()) << "the emptied old folder goes too";
    EXPECT_TRUE (base.getChildFile ("config/Zandrel/Plugins.settings").existsAsFile());
    EXPECT_TRUE (base.getChildFile ("config/Zandrel/Quorble.settings").existsAsFile());
    const auto log = base.getChildFile ("state/Quorble/quorble.log").loadFileAsString();
    EXPECT_TRUE (log.startsWith ("9:00:00  an old line\r\n")) << log;
    EXPECT_TRUE (log.endsWith ("  a new line\r\n")) << log;
    EXPECT_FALSE (oldLog.getParentDirectory().exists());
    EXPECT_TRUE (usersOwn.existsAsFile()) << "folders holding anything else stay";

    // Once moved, the new files are the ones used: a stale file reappearing
    // at the old place changes nothing and is left alone.
    writeOption (oldProduct, "windowWidth", 2000);
    EXPECT_EQ (quorbledefaults::windowSize().x, 1111);
    EXPECT_TRUE (oldProduct.existsAsFile());

    // The fallback theme file is another product's: read where it is, never moved.
    const auto brisel = home().getChildFile ("Brisel/Brisel.settings");
    writeOption (brisel, "darkMode", true);
    base.getChildFile ("config/Zandrel/Plugins.settings").deleteFile();
    juce::ValueTree fresh ("QUORBLESTATE");
    EXPECT_TRUE (ThemeState (fresh).isDark());
    EXPECT_TRUE (brisel.existsAsFile());

    home().getChildFile ("Zandrel").deleteRecursively();
    home().getChildFile ("Brisel").deleteRecursively();
    home().getChildFile ("Library").deleteRecursively();
    base.deleteRecursively();
}
