/*
 * Checks how the words of a command line become options, or else a one-line error that names the
 * problem. The tests mostly write a line as text, split it with words and pass it to
 * parseCommandLine; the values of --set and --size also go straight to parseTrackSetting and
 * parseEditorSize, where their limits are tried one by one. applyTrackSetting is then checked for
 * how a parsed setting changes what a track already has. The last two tests compare texts that
 * must agree: the man page with the help, and the version output with the plug-in's own factory.
 */
#include "tool/lib/ToolOptions.h"
#include "tool/ToolRun.h"

#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace quorble;

namespace
{
// Splits a line roughly as a shell would: a quoted stretch stays in one word, spaces and all. Only
// quotes at the two ends of a word are taken off, so a test line has to quote the whole word, as
// in "Kick In:depth=30".
juce::StringArray words (const char* commandLine)
{
    juce::StringArray a;
    a.addTokens (commandLine, " ", "\"");
    a.trim();
    // Leaves no words at all for an empty line, which is what the "no command" case relies on.
    a.removeEmptyStrings();
    for (auto& s : a)
        s = s.unquoted();
    return a;
}
} // namespace

TEST (ToolOptions, GoodCommandLines)
{
    {
        const auto p = parseCommandLine (words ("gate -o out --listen --quiet --strict --allow-incomplete --hits h.csv --midi k.mid --project p.qp a.wav b.flac"));
        ASSERT_TRUE (p.options.has_value()) << p.error;
        const auto& o = *p.options;
        EXPECT_EQ (o.command, ToolOptions::Command::gate);
        EXPECT_EQ (o.outDir, "out");
        EXPECT_TRUE (o.listen);
        EXPECT_TRUE (o.quiet);
        EXPECT_TRUE (o.strict);
        EXPECT_TRUE (o.allowIncomplete);
        EXPECT_EQ (o.hitsFile, "h.csv");
        EXPECT_EQ (o.midiFile, "k.mid");
        EXPECT_EQ (o.projectFile, "p.qp");
        EXPECT_EQ (o.inputs, juce::StringArray ({ "a.wav", "b.flac" }));
    }
    {
        // The same options with the value after an equals sign. Only the first one splits:
        // --set=Tom:drum=tom has the value Tom:drum=tom. After a bare -- the rest are files, even
        // one that starts with a dash.
        const auto p = parseCommandLine (words ("gate --out=o2 --set \"Kick In:depth=30,tail=250ms\" --set=Tom:drum=tom -- -odd.wav"));
        ASSERT_TRUE (p.options.has_value()) << p.error;
        const auto& o = *p.options;
        EXPECT_EQ (o.outDir, "o2");
        EXPECT_FALSE (o.listen);
        EXPECT_FALSE (o.strict);
        EXPECT_FALSE (o.allowIncomplete);
        EXPECT_EQ (o.inputs, juce::StringArray ({ "-odd.wav" }));
        // ASSERT rather than EXPECT, since the lines below index both elements.
        ASSERT_EQ (o.settings.size(), 2u);
        EXPECT_EQ (o.settings[0].track, "Kick In");
        EXPECT_EQ (o.settings[0].depthDb, 30.0f);
        EXPECT_EQ (o.settings[0].tailMs, 250.0f);
        // A key that was not given stays empty instead of taking a default, so that applying the
        // setting can leave the track's own value alone.
        EXPECT_FALSE (o.settings[0].drum.has_value());
        EXPECT_EQ (o.settings[1].drum, Drum::tom);
    }
    {
        const auto p = parseCommandLine (words ("demo"));
        ASSERT_TRUE (p.options.has_value());
        EXPECT_EQ (p.options->command, ToolOptions::Command::demo);
        EXPECT_TRUE (p.options->inputs.isEmpty());
    }
    {
        // With --png alone the other picture options have their defaults: no track named, the
        // light theme and 800x696.
        const auto p = parseCommandLine (words ("gate --png k.png a.wav"));
        ASSERT_TRUE (p.options.has_value()) << p.error;
        EXPECT_EQ (p.options->pngFile, "k.png");
        EXPECT_TRUE (p.options->pngTrack.isEmpty());
        EXPECT_FALSE (p.options->dark);
        EXPECT_EQ (p.options->pngWidth, 800);
        EXPECT_EQ (p.options->pngHeight, 696);
    }
    {
        // The size may be written with a capital X, and 2400x1600 is the largest that is still
        // accepted.
        const auto p = parseCommandLine (words ("demo kit --png=k.png --png-track \"Snare Top\" --dark --size 2400X1600"));
        ASSERT_TRUE (p.options.has_value()) << p.error;
        EXPECT_EQ (p.options->pngTrack, "Snare Top");
        EXPECT_TRUE (p.options->dark);
        EXPECT_EQ (p.options->pngWidth, 2400);
        EXPECT_EQ (p.options->pngHeight, 1600);
    }
    // Asking for help lifts the other demands: "gate" without a file is an error, yet "gate
    // --help" is not. The request also counts when it comes last, after files and settings.
    for (const char* help : { "--help", "-h", "help", "gate --help", "demo -h", "gate a.wav --set K:depth=3 --help" })
    {
        const auto p = parseCommandLine (words (help));
        ASSERT_TRUE (p.options.has_value()) << help;
        EXPECT_EQ (p.options->command, ToolOptions::Command::help) << help;
    }
    for (const char* version : { "--version", "gate a.wav --version", "demo --version" })
    {
        const auto p = parseCommandLine (words (version));
        ASSERT_TRUE (p.options.has_value()) << version;
        EXPECT_EQ (p.options->command, ToolOptions::Command::version) << version;
    }
}

TEST (ToolOptions, BadCommandLinesNameTheProblem)
{
    const struct
    {
        const char* line;
        // A part of the message, not all of it, so the wording around it may change.
        const char* error;
    } cases[] = {
        { "", "no command" },
        { "squash a.wav", "unknown command 'squash'" },
        { "gate", "at least one audio file" },
        { "gate --bogus a.wav", "unknown option '--bogus'" },
        { "gate -x a.wav", "unknown option '-x'" },
        { "gate a.wav -o", "-o needs a value" },
        { "gate a.wav --hits", "--hits needs a value" },
        { "gate a.wav --listen=yes", "--listen takes no value" },
        { "gate a.wav --strict=no", "--strict takes no value" },
        { "gate a.wav --set", "--set needs a value" },
        { "gate a.wav --set Kick:depth=90", "depth 90 is out of range (0 to 80 dB)" },
        { "demo one two", "demo takes one folder" },
        { "gate a.wav --png", "--png needs a value" },
        { "gate a.wav --png k.png --dark=yes", "--dark takes no value" },
        { "gate a.wav --png-track Kick", "--png-track needs --png FILE" },
        { "gate a.wav --dark", "--dark needs --png FILE" },
        { "gate a.wav --size 800x696", "--size needs --png FILE" },
        { "gate a.wav --png k.png --size", "--size needs a value" },
    };
    for (const auto& c : cases)
    {
        const auto p = parseCommandLine (words (c.line));
        EXPECT_FALSE (p.options.has_value()) << c.line;
        EXPECT_TRUE (p.error.contains (c.error)) << c.line << " -> " << p.error;
        // A usage error has to fit on one line.
        EXPECT_FALSE (p.error.containsChar ('\n')) << c.line;
    }
}

TEST (ToolOptions, TrackSettingsAreCheckedAgainstTheKnobRanges)
{
    // Both ends of each range are accepted, and values just outside are refused. Pitch is the
    // exception: 0 passes although its range starts at 30. A number may carry the unit of its key,
    // with or without a space, but "tail=5s" is refused rather than taken as 5 ms.
    const struct
    {
        const char* text;
        bool ok;
        const char* error;
    } cases[] = {
        { "Kick In:sensitivity=6,tail=20,depth=0,clean=0,pitch=30", true, "" },
        { "Kick In:sensitivity=48,tail=3000,depth=80,clean=100,pitch=2000", true, "" },
        { "Kick In:pitch=auto", true, "" },
        { "Kick In:pitch=0", true, "" },
        { "Kick In:depth=35.5dB,clean=40%,pitch=58 Hz", true, "" },
        { "Snare Bottom:drum=snare-bottom", true, "" },
        { "a:b:drum=kick", true, "" },
        { "Kick In:sensitivity=5.9", false, "sensitivity 5.9 is out of range (6 to 48 dB)" },
        { "Kick In:sensitivity=49", false, "out of range" },
        { "Kick In:tail=19", false, "tail 19 is out of range (20 to 3000 ms)" },
        { "Kick In:depth=-1", false, "out of range" },
        { "Kick In:clean=101", false, "clean 101 is out of range (0 to 100 %)" },
        { "Kick In:pitch=29", false, "out of range (30 to 2000 Hz) or auto" },
        { "Kick In:pitch=2001", false, "out of range" },
        { "Kick In:depth=loud", false, "depth must be a number" },
        { "Kick In:depth=", false, "depth must be a number" },
        { "Kick In:tail=5s", false, "tail must be a number" },
        { "Kick In:drum=cowbell", false, "drum must be kick, snare, tom, snare-bottom or none" },
        { "Kick In:volume=3", false, "unknown key 'volume'" },
        { "Kick In:depth", false, "'depth' is not key=value" },
        { "Kick In:", false, "no key=value" },
        { ":depth=3", false, "track name is missing" },
        { "depth=3", false, "expected TRACK:key=value" },
    };
    for (const auto& c : cases)
    {
        // Fresh for each case, so that a message left by an earlier one cannot satisfy the checks.
        juce::String error;
        const auto s = parseTrackSetting (c.text, error);
        EXPECT_EQ (s.has_value(), c.ok) << c.text << " -> " << error;
        if (! c.ok)
        {
            EXPECT_TRUE (error.contains (c.error)) << c.text << " -> " << error;
            EXPECT_TRUE (error.contains (c.text)) << "the error names the setting: " << error;
        }
    }

    juce::String error;
    // The track name runs up to the last colon here, so a name may hold colons itself.
    const auto s = parseTrackSetting ("a:b:drum=kick", error);
    ASSERT_TRUE (s.has_value());
    EXPECT_EQ (s->track, "a:b");
}

TEST (ToolOptions, NamingADrumStartsFromItsDefaults)
{
    juce::String error;
    auto base = defaultSettings (Drum::snare);
    // A value of the track's own, to show when it survives: choosing another drum drops it, and
    // naming the same drum keeps it.
    base.depthDb = 12.0f;

    // Tom differs from the base's snare, so the result starts from the tom defaults and only then
    // takes clean=10. Dereferencing without a check is fine for a text known to parse; a bad one
    // would be undefined behaviour.
    const auto tom = applyTrackSetting (base, *parseTrackSetting ("T:drum=tom,clean=10", error));
    auto expected = defaultSettings (Drum::tom);
    expected.cleanPercent = 10.0f;
    expected.drumChosen = true;
    EXPECT_EQ (tom, expected);

    // The same drum keeps what the track had, and is the user's now; an
    // absent key changes nothing.
    const auto same = applyTrackSetting (base, *parseTrackSetting ("T:drum=snare,pitch=auto,tail=250", error));
    // The pitch is not touched here, so pitch=auto must come out equal to what the base already
    // had.
    auto kept = base;
    kept.tailMs = 250.0f;
    kept.drumChosen = true;
    EXPECT_EQ (same, kept);
    // Without a drum key the drum does not count as the user's choice.
    EXPECT_EQ (applyTrackSetting (base, *parseTrackSetting ("T:tail=250", error)).drumChosen, false);
    EXPECT_EQ (applyTrackSetting (base, *parseTrackSetting ("T:drum=none", error)).drum, Drum::none);
}

TEST (ToolOptions, PictureSizesWithinTheEditorsLimits)
{
    // The limits belong to the accepted range, and each of the four is also missed by a single
    // pixel. 99999999x800 is refused for its form, not its range. Spaces around the size are
    // ignored, but signs, fractions and a third number are not.
    const struct
    {
        const char* text;
        int width, height;   // 0: refused
        const char* error;
    } cases[] = {
        { "640x560", 640, 560, "" },
        { "2400x1600", 2400, 1600, "" },
        { " 1200X900 ", 1200, 900, "" },
        { "639x560", 0, 0, "--size 639x560 is out of the editor's range (640x560 to 2400x1600)" },
        { "640x559", 0, 0, "out of the editor's range" },
        { "2401x800", 0, 0, "out of the editor's range" },
        { "800x1601", 0, 0, "out of the editor's range" },
        { "99999999x800", 0, 0, "must be WIDTHxHEIGHT" },
        { "800", 0, 0, "--size must be WIDTHxHEIGHT in pixels, e.g. 800x696, not '800'" },
        { "800x", 0, 0, "must be WIDTHxHEIGHT" },
        { "x600", 0, 0, "must be WIDTHxHEIGHT" },
        { "800x600x2", 0, 0, "must be WIDTHxHEIGHT" },
        { "-800x600", 0, 0, "must be WIDTHxHEIGHT" },
        { "800.5x600", 0, 0, "must be WIDTHxHEIGHT" },
        { "800*600", 0, 0, "must be WIDTHxHEIGHT" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        const auto size = parseEditorSize (c.text, error);
        // The expected width doubles as the flag for success, as 0 marks a refused size.
        ASSERT_EQ (size.has_value(), c.width > 0) << c.text << " -> " << error;
        if (size.has_value())
        {
            EXPECT_EQ (*size, juce::Point<int> (c.width, c.height)) << c.text;
        }
        else
        {
            EXPECT_TRUE (error.contains (c.error)) << c.text << " -> " << error;
        }

        // On the command line a bad size is a usage error with the same reason.
        const auto p = parseCommandLine ({ "gate", "--png", "k.png", "--size", c.text, "a.wav" });
        // The arguments above are a ready list instead of a line for words, which would trim the
        // spaces of " 1200X900 " before the parser saw them.
        EXPECT_EQ (p.options.has_value(), c.width > 0) << c.text;
        if (! p.options.has_value())
        {
            // The whole message is compared, so parseCommandLine must pass on the reason
            // unchanged, with nothing put before or after it.
            EXPECT_EQ (p.error, error);
        }
    }
}

namespace
{
// Collects one capture group from each match; group 0 is the whole match. Being a set, the result
// ignores order and repeats, so two texts may mention the same things in different places and
// still compare equal.
std::set<std::string> matches (const juce::String& text, const std::regex& pattern, int group)
{
    std::set<std::string> found;
    // A named copy, because the regex iterator keeps pointing into the string while the loop runs;
    // a temporary would be gone by then.
    const auto s = text.toStdString();
    for (auto it = std::sregex_iterator (s.begin(), s.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert ((*it)[(size_t) group].str());
    return found;
}
} // namespace

// The man page says what --help says: the same options, the same ranges, the
// same notes and exit codes, and the version of this build.
TEST (ToolOptions, TheManPageKeepsInStepWithTheHelp)
{
    // Reads the page from the build folder, so the build has to be configured before this test can
    // pass.
    const auto page = juce::File (HUSHLING_BINARY_DIR).getChildFile ("packaging/hushling.1");
    ASSERT_TRUE (page.existsAsFile()) << "configure the build: it makes " << page.getFullPathName();
    // The page's text without roff's escapes and fonts.
    const auto man = page.loadFileAsString().replace ("\\-", "-").replace ("\\fB", "").replace ("\\fI", "").replace ("\\fR", "");
    const auto help = helpText();

    // The dash must follow the start, white space or one of [ ( , and a double quote, so the dash
    // inside snare-bottom starts no option. That leading character is matched too, which is why
    // the comparison takes group 2.
    const std::regex option (R"((^|[\s\[(,"])(--?[a-z][a-z-]*))");
    EXPECT_EQ (matches (man, option, 2), matches (help, option, 2));
    // Finds plain ranges such as "6 to 48" as well as sizes such as "640x560 to 2400x1600".
    const std::regex range (R"((\d+(x\d+)?) to (\d+(x\d+)?))");
    EXPECT_EQ (matches (man, range, 0), matches (help, range, 0));
    for (const char* words : { "kick 36", "snare 38", "48, 45, 43, 41", "channel 10", "more than 8 channels" })
    {
        EXPECT_TRUE (help.contains (words)) << words;
        EXPECT_TRUE (man.contains (words)) << words;
    }
    // In the page each exit code stands alone on a bold line, a form the help does not share; the
    // help is therefore checked by its own phrases below.
    const std::regex exitCode (R"(\n\.B ([0-9])\n)");
    EXPECT_EQ (matches (man, exitCode, 1), (std::set<std::string> { "0", "1", "2" }));
    EXPECT_TRUE (help.contains ("  0  success") && help.contains ("  1  failure") && help.contains ("  2  bad command line"));
    EXPECT_TRUE (man.contains ("\"" + versionText() + "\"")) << "the page's header names this version";
}

// --version names the tool and the plug-in it runs, as the plug-in's ARA
// factory names itself to a host.
TEST (ToolOptions, VersionNamesTheToolAndThePlugInItRuns)
{
    const auto r = tool_testing::hushling ({ "--version" });
    ASSERT_EQ (r.code, 0) << r.err;
    const auto* factory = createARAFactory();
    // The factory is dereferenced next, so a null one has to end the test here.
    ASSERT_NE (factory, nullptr);
    // The expected line is put together from the factory's own fields, so a changed name or maker
    // needs no edit here, but both sides must change together.
    EXPECT_EQ (juce::String (r.out), versionText() + "\nplug-in: " + factory->plugInName + " " + factory->version + " by "
                                          + factory->manufacturerName + "\n");
    // Ties the factory's version to the one the plug-in was built with.
    EXPECT_EQ (juce::String (factory->version), JucePlugin_VersionString);
    EXPECT_TRUE (r.err.empty()) << r.err;
}
