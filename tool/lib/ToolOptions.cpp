/*
 * Turns the argument list into options, or into one line saying why it cannot, and holds the help
 * and version texts. parseCommandLine walks the arguments once from left to right, hands the text
 * of --set to parseTrackSetting and that of --size to parseEditorSize, and checks options that
 * depend on one another after the walk. Numbers for a track pass through parseInRange, which holds
 * them against the Range constants. applyTrackSetting is a separate, later step that lays a parsed
 * setting over a track's settings. Errors travel back as text, not as exceptions.
 */
#include "tool/lib/ToolOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quorble
{
namespace
{
/** The knobs' ranges, the same the editor offers. */
struct Range
{
    const char* key;
    // Both ends belong to the range: parseInRange refuses what is below low or above high, so a
    // sensitivity of exactly 6 or 48 dB is accepted.
    float low;
    float high;
    // Serves twice: as the suffix parseNumber takes off a value, and as the unit in the range that
    // messages quote.
    const char* unit;
};

constexpr Range sensitivityRange { "sensitivity", 6.0f, 48.0f, "dB" };
constexpr Range tailRange { "tail", 20.0f, 3000.0f, "ms" };
constexpr Range depthRange { "depth", 0.0f, 80.0f, "dB" };
constexpr Range cleanRange { "clean", 0.0f, 100.0f, "%" };
// Zero means auto and lies outside this range, so parseTrackSetting has to catch it before the
// range check.
constexpr Range pitchRange { "pitch", 30.0f, 2000.0f, "Hz" };

/** A plain number, optionally followed by its unit ("300ms", "40 dB"). */
std::optional<float> parseNumber (juce::String text, const char* unit)
{
    // The unit may be in either case, with or without a space: " 300 MS " becomes "300 MS", then
    // "300". A unit with no number before it leaves nothing and is refused.
    text = text.trim();
    if (text.endsWithIgnoreCase (unit))
        text = text.dropLastCharacters ((int) std::strlen (unit)).trimEnd();
    if (text.isEmpty())
        return std::nullopt;

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    // strtod reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would make a good number look bad.
    errno = 0;
    const double v = std::strtod (utf8.c_str(), &end);
    // Refuses text with no number at its start, text with something left after the number ("300
    // Hz" given for a tail in ms), numbers too large for a double, and the words "inf" and "nan",
    // which strtod itself accepts.
    if (end == utf8.c_str() || *end != 0 || errno != 0 || ! std::isfinite (v))
        return std::nullopt;
    return (float) v;
}

juce::String rangeText (const Range& r)
{
    return "(" + juce::String (r.low, 0) + " to " + juce::String (r.high, 0) + " " + r.unit + ")";
}

// Gives the value when it is a number within the range. Otherwise sets the error, which starts
// with the caller's `where` and quotes the range, as in "depth 90 is out of range (0 to 80 dB)".
// On success the error is left as it was.
std::optional<float> parseInRange (const juce::String& value, const Range& r, const juce::String& where,
                                   juce::String& error)
{
    const auto v = parseNumber (value, r.unit);
    if (! v.has_value())
    {
        error = where + ": " + r.key + " must be a number " + rangeText (r) + ", not '" + value + "'";
        return std::nullopt;
    }
    if (*v < r.low || *v > r.high)
    {
        error = where + ": " + r.key + " " + value.trim() + " is out of range " + rangeText (r);
        return std::nullopt;
    }
    return v;
}

std::optional<Drum> parseDrum (juce::String word)
{
    // Case, spaces and underscores are evened out first, so "Snare Bottom" and "snare_bottom" both
    // compare as "snare-bottom".
    word = word.trim().toLowerCase().replaceCharacter (' ', '-').replaceCharacter ('_', '-');
    if (word == "kick")
        return Drum::kick;
    if (word == "snare" || word == "snare-top")
        return Drum::snare;
    if (word == "tom")
        return Drum::tom;
    if (word == "snare-bottom")
        return Drum::snareBottom;
    if (word == "none")
        return Drum::none;
    // An unknown word gives no value, which differs from Drum::none: that one is a valid answer,
    // for a track that is not a drum.
    return std::nullopt;
}
} // namespace

// Splits "TRACK:key=value,..." at the last colon, then at commas, then each pair at its first
// equals sign. Fields whose key is not given stay unset, which applyTrackSetting reads as "leave
// alone". A key given twice keeps its last value: "Kick:depth=30,depth=40" ends with 40. The first
// bad pair ends the parse, and nothing of the setting is returned.
std::optional<TrackSetting> parseTrackSetting (const juce::String& text, juce::String& error)
{
    const juce::String where = "--set \"" + text + "\"";
    // The last colon splits, so a track name may itself hold one.
    const int colon = text.lastIndexOfChar (':');
    if (colon < 0)
    {
        error = where + ": expected TRACK:key=value,...";
        return std::nullopt;
    }

    TrackSetting s;
    s.text = text;
    s.track = text.substring (0, colon).trim();
    if (s.track.isEmpty())
    {
        error = where + ": the track name is missing before ':'";
        return std::nullopt;
    }

    const auto pairs = juce::StringArray::fromTokens (text.substring (colon + 1), ",", "");
    // Blank pairs are skipped, so a trailing comma does no harm; this flag still catches a text
    // such as "Kick:" or "Kick:,", which names a track but sets nothing.
    bool any = false;
    for (const auto& pair : pairs)
    {
        if (pair.trim().isEmpty())
            continue;
        const int eq = pair.indexOfChar ('=');
        if (eq < 0)
        {
            error = where + ": '" + pair.trim() + "' is not key=value";
            return std::nullopt;
        }
        // Keys are lowered here, while a value keeps its case so that messages can quote it as
        // typed; the checks on drum, auto and units ignore case themselves.
        const auto key = pair.substring (0, eq).trim().toLowerCase();
        const auto value = pair.substring (eq + 1).trim();
        any = true;

        if (key == "drum")
        {
            s.drum = parseDrum (value);
            if (! s.drum.has_value())
            {
                error = where + ": drum must be kick, snare, tom, snare-bottom or none, not '" + value + "'";
                return std::nullopt;
            }
        }
        else if (key == "pitch")
        {
            if (value.equalsIgnoreCase ("auto"))
            {
                // Auto is stored as 0 rather than left unset: an unset pitch would keep the one
                // the track already has, while 0 replaces it.
                s.focusHz = 0.0f;
                continue;
            }
            // "0" and "0 Hz" mean auto as well. A text that is no number falls through to
            // parseInRange, which words the error.
            const auto v = parseNumber (value, "Hz");
            if (v.has_value() && *v == 0.0f)
            {
                s.focusHz = 0.0f;
                continue;
            }
            // The message goes into a string of its own so that the other accepted answer can be
            // added: "pitch 5 is out of range (30 to 2000 Hz) or auto".
            juce::String e;
            s.focusHz = parseInRange (value, pitchRange, where, e);
            if (! s.focusHz.has_value())
            {
                error = e + " or auto";
                return std::nullopt;
            }
        }
        else if (key == "sensitivity" || key == "tail" || key == "depth" || key == "clean")
        {
            // This choice and the one for the slot below must name the keys alike. Both end in
            // clean without testing for it, so a key added to the condition above but not to both
            // choices would be checked or stored as clean.
            const Range& r = key == "sensitivity" ? sensitivityRange
                           : key == "tail"        ? tailRange
                           : key == "depth"       ? depthRange
                                                  : cleanRange;
            auto& slot = key == "sensitivity" ? s.sensitivityDb
                       : key == "tail"        ? s.tailMs
                       : key == "depth"       ? s.depthDb
                                              : s.cleanPercent;
            slot = parseInRange (value, r, where, error);
            if (! slot.has_value())
                return std::nullopt;
        }
        else
        {
            error = where + ": unknown key '" + key + "' (keys: drum, pitch, sensitivity, tail, depth, clean)";
            return std::nullopt;
        }
    }

    if (! any)
    {
        error = where + ": no key=value after the track name";
        return std::nullopt;
    }
    return s;
}

// Changing the kind swaps in that kind's defaults, and this has to come before the single values,
// or it would wipe them: on a snare, "drum=tom,tail=300" gives the tom's defaults with a tail of
// 300 ms. Naming the kind the track already has keeps its other settings and just marks the kind
// as chosen.
Settings applyTrackSetting (Settings base, const TrackSetting& setting)
{
    if (setting.drum.has_value() && *setting.drum != base.drum)
        base = defaultSettings (*setting.drum);
    // A kind given is the user's, a snare for "Audio 07" too.
    base.drumChosen = base.drumChosen || setting.drum.has_value();
    if (setting.focusHz.has_value())
        base.focusHz = *setting.focusHz;
    if (setting.sensitivityDb.has_value())
        base.sensitivityDb = *setting.sensitivityDb;
    if (setting.tailMs.has_value())
        base.tailMs = *setting.tailMs;
    if (setting.depthDb.has_value())
        base.depthDb = *setting.depthDb;
    if (setting.cleanPercent.has_value())
        base.cleanPercent = *setting.cleanPercent;
    return base;
}

// Reads a size such as "800x696", with a small or capital x. The form is checked first and the
// editor's limits after it, so a malformed text and a size out of range get different messages.
// Both limits are themselves allowed.
std::optional<juce::Point<int>> parseEditorSize (const juce::String& text, juce::String& error)
{
    using namespace quorbledefaults;
    const auto limits = "(" + juce::String (minWidth) + "x" + juce::String (minHeight) + " to " + juce::String (maxWidth)
                        + "x" + juce::String (maxHeight) + ")";
    const auto t = text.trim().toLowerCase();
    const int x = t.indexOfChar ('x');
    const auto w = t.substring (0, x), h = t.substring (x + 1);
    // An x at the start or none at all gives 0 or -1 here. A second x, a sign or a space beside
    // the x fails the digits test. Six digits at most keep getIntValue within an int, so a huge
    // number cannot wrap round into the allowed range.
    if (x <= 0 || ! w.containsOnly ("0123456789") || h.isEmpty() || ! h.containsOnly ("0123456789")
        || w.length() > 6 || h.length() > 6)
    {
        error = "--size must be WIDTHxHEIGHT in pixels, e.g. 800x696, not '" + text + "'";
        return std::nullopt;
    }
    const juce::Point<int> size (w.getIntValue(), h.getIntValue());
    if (size.x < minWidth || size.x > maxWidth || size.y < minHeight || size.y > maxHeight)
    {
        error = "--size " + text.trim() + " is out of the editor's range " + limits;
        return std::nullopt;
    }
    return size;
}

// The first argument must be the command, or a request for help or the version; the rest may mix
// options and inputs in any order. Options are gathered in a local and handed over on success, so
// a caller sees either complete options or an error, not a half-read command line.
ParsedCommandLine parseCommandLine (const juce::StringArray& args)
{
    ParsedCommandLine parsed;
    // Callers tell failure by the options being empty, so they are cleared whenever an error is
    // set.
    auto fail = [&parsed] (const juce::String& text)
    {
        parsed.options.reset();
        parsed.error = text;
        return parsed;
    };

    ToolOptions o;
    if (args.isEmpty())
        return fail ("no command given (try: hushling --help)");

    const auto& command = args[0];
    // Answers at once, so whatever follows the word is not checked.
    if (command == "--help" || command == "-h" || command == "help")
    {
        o.command = ToolOptions::Command::help;
        parsed.options = o;
        return parsed;
    }
    if (command == "--version")
    {
        o.command = ToolOptions::Command::version;
        parsed.options = o;
        return parsed;
    }
    if (command == "gate")
        o.command = ToolOptions::Command::gate;
    else if (command == "demo")
        o.command = ToolOptions::Command::demo;
    else
        return fail ("unknown command '" + command + "' (commands: gate, demo; try: hushling --help)");

    // Set by a bare "--", after which an argument is an input even if it starts with a dash, such
    // as a file named "-take1.wav".
    bool optionsEnded = false;
    // Kept apart from the width and height, because the default size may also be asked for by
    // hand, and the check after the loop must still notice that --size was used.
    bool sizeGiven = false;
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (optionsEnded || ! arg.startsWithChar ('-') || arg == "-")
        {
            o.inputs.add (arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--name=value" and "--name value" are the same.
        juce::String name = arg, inlineValue;
        bool hasInline = false;
        // The first equals sign splits, so "--set=Kick In:depth=30" gives the name "--set" and the
        // value "Kick In:depth=30". Short options have no such form: "-o=out" stays whole and ends
        // as an unknown option.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            name = arg.upToFirstOccurrenceOf ("=", false, false);
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            hasInline = true;
        }

        // Takes the text after the equals sign, or else the next argument, moving the loop's index
        // on so that it is not read again as an input or option. False when there is no next
        // argument or the value is empty, as in "--out=".
        auto value = [&] (juce::String& into) -> bool
        {
            if (hasInline)
                into = inlineValue;
            else if (i + 1 < args.size())
                into = args[++i];
            else
                return false;
            return into.isNotEmpty();
        };
        // A flag takes no value, so "--quiet=yes" is an error; the flag has been set by then, but
        // the failed parse drops it.
        auto flag = [&] (bool& into) -> bool
        {
            into = true;
            return ! hasInline;
        };

        // Ends the walk here: a bad option before this one has already failed, and one after it is
        // not looked at.
        if (name == "--help" || name == "-h" || name == "--version")
        {
            o.command = name == "--version" ? ToolOptions::Command::version : ToolOptions::Command::help;
            parsed.options = o;
            return parsed;
        }

        // The options that store a plain text or flag leave their result here and share the error
        // below the chain. --size and --set word their own errors and go on to the next argument
        // themselves. A plain option given twice keeps its last value.
        bool ok = true;
        if (name == "-o" || name == "--out")
            ok = value (o.outDir);
        else if (name == "--hits")
            ok = value (o.hitsFile);
        else if (name == "--midi")
            ok = value (o.midiFile);
        else if (name == "--project")
            ok = value (o.projectFile);
        else if (name == "--edits")
            ok = value (o.editsFile);
        else if (name == "--listen")
            ok = flag (o.listen);
        else if (name == "--quiet" || name == "-q")
            ok = flag (o.quiet);
        else if (name == "--strict")
            ok = flag (o.strict);
        else if (name == "--allow-incomplete")
            ok = flag (o.allowIncomplete);
        else if (name == "--png")
            ok = value (o.pngFile);
        else if (name == "--png-track")
            ok = value (o.pngTrack);
        else if (name == "--dark")
            ok = flag (o.dark);
        else if (name == "--size")
        {
            juce::String text;
            if (! value (text))
                return fail (name + " needs a value, e.g. --size 1200x900");
            juce::String error;
            const auto size = parseEditorSize (text, error);
            if (! size.has_value())
                return fail (error);
            o.pngWidth = size->x;
            o.pngHeight = size->y;
            sizeGiven = true;
            continue;
        }
        else if (name == "--set")
        {
            juce::String text;
            if (! value (text))
                return fail (name + " needs a value, e.g. --set \"Kick In:depth=30,tail=300\"");
            juce::String error;
            const auto setting = parseTrackSetting (text, error);
            if (! setting.has_value())
                return fail (error);
            // Settings add up in the order given, so --set may be repeated, for one track or
            // several.
            o.settings.push_back (*setting);
            continue;
        }
        else
            return fail ("unknown option '" + arg + "' (try: hushling --help)");

        // Failure means opposite things for the two kinds: a flag was given a value, or a value
        // was missing. The names listed here are the long flags, so a new flag must join them, or
        // "--flag=x" would be told that it needs a value.
        if (! ok)
            return fail (hasInline && (name == "--listen" || name == "--quiet" || name == "--dark" || name == "--strict"
                                          || name == "--allow-incomplete")
                             ? name + " takes no value"
                             : name + " needs a value");
    }

    // The picture's options mean nothing without the picture.
    if (o.pngFile.isEmpty())
    {
        // An empty text means the option was not given, since an empty value has been refused in
        // the loop. Checked after the walk, so --png may come after the options that need it.
        if (o.pngTrack.isNotEmpty())
            return fail ("--png-track needs --png FILE");
        if (o.dark)
            return fail ("--dark needs --png FILE");
        if (sizeGiven)
            return fail ("--size needs --png FILE");
    }

    // A project names its own tracks.
    if (o.command == ToolOptions::Command::gate && o.inputs.isEmpty() && o.projectFile.isEmpty())
        return fail ("gate needs at least one audio file (try: hushling --help)");
    // No folder at all is fine: runHushling then falls back to "demo-kit".
    if (o.command == ToolOptions::Command::demo && o.inputs.size() > 1)
        return fail ("demo takes one folder, not " + juce::String (o.inputs.size()) + " (try: hushling --help)");

    parsed.options = o;
    return parsed;
}

juce::String versionText()
{
    // JUCE's plug-in build defines this macro, so the target that compiles this needs the
    // plug-in's definitions.
    return juce::String ("hushling ") + JucePlugin_VersionString;
}

juce::String helpText()
{
    // The ranges, keys and size limits are written out by hand here, so a change to the Range
    // constants, to parseTrackSetting's keys or to the editor's limits has to be repeated in this
    // text. It is a raw string, which a closing bracket followed directly by a double quote would
    // end early.
    return R"(hushling: gates the close-mic tracks of a multitrack drum recording.

Usage:
  hushling gate [options] FILE...
  hushling demo [options] [FOLDER]
  hushling --help
  hushling --version

gate
  Every FILE becomes one drum track named after the file (without its
  extension), with its own Hushling instance. All tracks are analysed
  together, as in a host, then each is rendered through its instance and
  written to the output folder under its own name, in its own format (wav,
  flac, aiff or ogg, by extension), sample rate, channel count, length and,
  where the format allows, bit depth. The drum kind of each track is guessed
  from its name (kick, snare, snare bottom, tom) unless --set gives it; a
  name that says none (Audio 07) is taken for a snare, and the track's
  summary line says that its kind is guessed. A track whose name says it is
  no close drum mic (overhead, room, ambience, hi-hat, cymbal, ride, bass,
  DI, guitar, keys, vocal, click, percussion: OH L, Amb, HH, Bass DI, Gtr,
  Vox...) is not a drum: it is left out of the analysis and not written, and
  its line says so and which --set brings it in. The
  tracks go in kit order, whatever the order of the FILEs: kick, snare top,
  snare bottom, then the toms (a floor tom last), each kind in natural name
  order, then the tracks that are not drums. Every file is at one sample
  rate; files at another rate than the rest are named, every one, and
  nothing is gated.

demo
  Writes a synthetic drum kit (44.1 kHz, 30 s, six close mics: Kick In,
  Snare Top, Snare Bottom, Tom 1, Tom 2, Floor Tom; 24-bit WAV) into FOLDER
  (default demo-kit/) and gates it into FOLDER/gated/ (or --out).

Options
  -o, --out DIR     output folder (default gated/; for demo FOLDER/gated/)
  --set "TRACK:key=value,..."
                    settings of one track, by its name; repeatable. Keys:
                      drum         kick, snare, tom or snare-bottom (the
                                   other settings start from that drum's
                                   defaults), or none: not a drum, left
                                   out and not written
                      pitch        Hz, 30 to 2000, or auto (0 = auto)
                      sensitivity  dB, 6 to 48
                      tail         ms, 20 to 3000
                      depth        dB, 0 to 80
                      clean        %, 0 to 100
                    e.g. --set "Kick In:depth=30,tail=250" --set "Tom 1:drum=tom"
  --edits FILE      hits fixed by hand, as CSV lines track,seconds,action
                    with the action keep (keep the hit found within 10 ms),
                    refuse (refuse it) or add (a hit the analysis missed,
                    placed at the strongest onset within 20 ms); seconds from
                    the start of the file. A bad line is bad input.
  --listen          write what the gate takes out instead of what it keeps
  --hits FILE       every hit of every track as CSV:
                    track,seconds,verdict,level_db,rel_db,other_db,shape_dist,by_hand
                    with the verdicts kept, quiet (too quiet), louder (louder
                    in another drum's mic) and shape (not the sound of this
                    drum, or refused by hand); seconds from the start of the
                    file; by_hand 1 where a hand edit decided the verdict
  --midi FILE       the kept hits as a standard MIDI file for drum
                    replacement: one MIDI track per audio track on channel 10,
                    General MIDI notes kick 36, snare 38, snare bottom 38,
                    toms from high to low by the pitch found 48, 45, 43, 41
                    (a tom whose pitch is unknown keeps its place in track
                    order); velocity from the hit's level against the
                    track's loudest hits
  --project FILE    a Hushling project (.hushling, as the app saves it): load
                    the settings from FILE when it exists and save the final
                    settings and the track files to it. Without FILEs the
                    tracks are those the project names.
  --png FILE        after the analysis, a PNG picture of the plug-in's window
                    as one track's instance shows it: the lanes of every
                    track with the hits found, and that track's settings and
                    summary. Neither your theme nor your window size is changed.
  --png-track NAME  the track whose instance is pictured (default: the first
                    track in kit order)
  --dark            the picture in the dark theme (default: light)
  --size WxH        the picture's size in pixels, 640x560 to 2400x1600
                    (default: 800x696); taller, with a warning, where the
                    lanes of every track would not fit above its time ruler
  --strict          a damaged file (one whose audio ends before its header
                    says) is bad input: exit 2, nothing written. Without it
                    the track is the audio that is there, with a warning.
  --allow-incomplete
                    a track whose audio the analysis could not read is
                    written with a warning, not gated where it was left out.
                    Without it the run fails (exit 1) naming the track.
  -q, --quiet       no progress on standard error
  -h, --help        this text
  --version         the version of hushling and of the plug-in it runs

For every track a summary line is printed on standard output, as the
plug-in's window shows it. A file whose audio ends before its header says
(a recording or a copy cut short) gives one warning on standard error, with
the length promised and the length that could be read; the track is gated
and written at the length that could be read, and its summary line says so.
Outputs are written under a temporary name and renamed when complete; on an
error nothing is left behind, not even an output folder the run made.

Exit codes
  0  success
  1  failure while running (analysis or writing failed, a track the
     analysis could not read without --allow-incomplete)
  2  bad command line or bad input (unknown option, bad setting, unknown
     track name, unreadable, empty or non-audio file, more than 8 channels,
     files at another sample rate than the rest, a damaged file with
     --strict, output folder not writable)
)";
}
} // namespace quorble
