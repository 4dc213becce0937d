#include "ara/DrumNames.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace quorbleara
{
namespace
{
/** A name's words, lower-cased: split at anything but letters and digits,
    between letters and digits ("T1", "take2") and where a lower-case letter
    meets a capital ("SnB", "HiHat", "BassDI"). */
std::vector<std::string> wordsOf (const std::string& name)
{
    std::vector<std::string> words;
    juce::String word;
    juce::juce_wchar previous = 0;
    const auto flush = [&]
    {
        if (word.isNotEmpty())
            words.push_back (word.toLowerCase().toStdString());
        word.clear();
    };
    using C = juce::CharacterFunctions;
    const auto text = juce::String::fromUTF8 (name.c_str());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (! C::isLetterOrDigit (c))
        {
            flush();
            previous = 0;
            continue;
        }
        if (previous != 0 && (C::isDigit (c) != C::isDigit (previous) || (C::isLowerCase (previous) && C::isUpperCase (c))))
            flush();
        word += c;
        previous = c;
    }
    flush();
    return words;
}

/** How a word of the tables is found among a name's words: as the whole
    word, at its start ("cym" in "cymbals"), or anywhere in it ("kick" in
    "subkick", as names written without separators have it). */
enum class Found
{
    whole,
    atStart,
    anywhere
};

struct Word
{
    const char* text;
    Found found;
};

bool isWord (const std::string& w, const Word& word)
{
    switch (word.found)
    {
        case Found::whole:    return w == word.text;
        case Found::atStart:  return w.rfind (word.text, 0) == 0;
        case Found::anywhere: return w.find (word.text) != std::string::npos;
    }
    return false;
}

template <size_t n>
bool isAny (const std::string& w, const Word (&words)[n])
{
    return std::any_of (std::begin (words), std::end (words), [&w] (const Word& word) { return isWord (w, word); });
}

constexpr auto whole = Found::whole;
constexpr auto atStart = Found::atStart;
constexpr auto anywhere = Found::anywhere;

const Word kickWords[] = { { "kick", anywhere }, { "kik", whole }, { "kck", whole }, { "bd", whole }, { "kd", whole } };
// Kick words that alone make a kick, beside another drum's word nothing.
const Word weakKickWords[] = { { "k", whole }, { "sub", whole } };
const Word snareWords[] = { { "snare", anywhere }, { "snr", whole }, { "sn", whole }, { "sd", whole } };
const Word snareBottomWords[] = { { "snb", whole }, { "snrb", whole }, { "sdb", whole } };
const Word bottomWords[] = { { "bottom", anywhere }, { "bot", whole }, { "btm", whole }, { "bttm", whole } };
const Word topWords[] = { { "top", whole }, { "t", whole } };
const Word tomWords[] = { { "tom", whole }, { "toms", whole }, { "rack", atStart } };
const Word floorWords[] = { { "floor", anywhere }, { "flr", whole }, { "ft", whole } };

/** Words of tracks that are no close drum mic, and what they say the track is. */
struct NotDrumWord
{
    Word word;
    const char* what;
};

const NotDrumWord notDrumWords[] = {
    { { "overhead", anywhere }, "overhead" }, { { "oh", whole }, "overhead" }, { { "ohl", whole }, "overhead" },
    { { "ohr", whole }, "overhead" },         { { "ovh", whole }, "overhead" }, { { "ovhd", whole }, "overhead" },
    { { "room", atStart }, "room mic" },      { { "amb", whole }, "ambience" }, { { "ambien", anywhere }, "ambience" },
    { { "hat", whole }, "hi-hat" },           { { "hats", whole }, "hi-hat" },  { { "hh", whole }, "hi-hat" },
    { { "hihat", atStart }, "hi-hat" },       { { "cym", atStart }, "cymbal" }, { { "crash", atStart }, "cymbal" },
    { { "china", whole }, "cymbal" },         { { "splash", whole }, "cymbal" }, { { "ride", whole }, "ride cymbal" },
    { { "bass", atStart }, "bass" },          { { "di", whole }, "DI" },        { { "gtr", atStart }, "guitar" },
    { { "guit", atStart }, "guitar" },        { { "keys", whole }, "keys" },    { { "key", whole }, "keys" },
    { { "kbd", atStart }, "keys" },           { { "piano", atStart }, "keys" }, { { "pno", whole }, "keys" },
    { { "synth", atStart }, "keys" },         { { "organ", atStart }, "keys" }, { { "vox", whole }, "vocal" },
    { { "vocal", atStart }, "vocal" },        { { "voc", whole }, "vocal" },    { { "voice", atStart }, "vocal" },
    { { "bv", whole }, "vocal" },             { { "bvs", whole }, "vocal" },    { { "bgv", atStart }, "vocal" },
    { { "click", atStart }, "click" },        { { "clk", whole }, "click" },    { { "metronome", whole }, "click" },
    { { "perc", atStart }, "percussion" },    { { "tamb", atStart }, "percussion" },
    { { "shaker", atStart }, "percussion" },  { { "conga", atStart }, "percussion" },
    { { "bongo", atStart }, "percussion" },   { { "cowbell", atStart }, "percussion" },
};

bool isNumber (const std::string& w)
{
    return ! w.empty() && std::all_of (w.begin(), w.end(), [] (char c) { return c >= '0' && c <= '9'; });
}

/** Reads a name; with `notDrumsCount` false, the words of tracks that are no
    drum are passed over (what a version without them read). */
NameReading read (const std::string& name, bool notDrumsCount)
{
    const auto words = wordsOf (name);
    bool kick = false, weakKick = false, snare = false, bottom = false, weakBottom = false, tom = false, weakTom = false,
         floor = false;
    const char* notDrum = nullptr;
    for (size_t i = 0; i < words.size(); ++i)
    {
        const auto& w = words[i];
        const bool drumFollows = i + 1 < words.size() && (words[i + 1] == "drum" || words[i + 1] == "drums");
        if ((w == "bass" && drumFollows) || w == "bassdrum" || w == "bassdrums")
        {
            kick = true;
            i += drumFollows ? 1 : 0;
            continue;
        }
        if (isAny (w, snareBottomWords))
            snare = bottom = true;
        kick = kick || isAny (w, kickWords);
        weakKick = weakKick || isAny (w, weakKickWords);
        snare = snare || isAny (w, snareWords);
        bottom = bottom || isAny (w, bottomWords);
        weakBottom = weakBottom || w == "b";
        const bool isFloor = isAny (w, floorWords);
        floor = floor || isFloor;
        tom = tom || isFloor || isAny (w, tomWords);
        // "T1" to "T4": a tom, unless another drum's word says more ("Snare T2").
        weakTom = weakTom || (w == "t" && i + 1 < words.size() && isNumber (words[i + 1]));
        if (notDrum == nullptr)
            for (const auto& n : notDrumWords)
                if (isWord (w, n.word))
                {
                    notDrum = n.what;
                    break;
                }
    }

    NameReading r;
    // A word of a track that is no drum decides: "Sub Bass" is a bass, and
    // a drum is brought in by one --set where a bass gated as a kick would
    // have been written muted.
    if (notDrum != nullptr && notDrumsCount)
    {
        r.drum = quorble::Drum::none;
        r.notDrum = notDrum;
        return r;
    }
    if ((snare && (bottom || weakBottom)) || (bottom && ! kick && ! tom))
        r.drum = quorble::Drum::snareBottom;
    else if (kick)
        r.drum = quorble::Drum::kick;
    else if (tom)
        r.drum = quorble::Drum::tom;
    else if (snare)
        r.drum = quorble::Drum::snare;
    else if (weakKick)
        r.drum = quorble::Drum::kick;
    else if (weakTom)
        r.drum = quorble::Drum::tom;
    r.floorTom = r.drum == quorble::Drum::tom && floor;
    return r;
}

/** The words of a snare mic's name beside those that say snare, top or
    bottom: what tells two snares (or their takes) apart. */
std::vector<std::string> snareWordsApart (const std::string& name)
{
    auto words = wordsOf (name);
    words.erase (std::remove_if (words.begin(), words.end(), [] (const std::string& w)
                                 {
                                     return isAny (w, snareWords) || isAny (w, snareBottomWords) || isAny (w, bottomWords)
                                         || isAny (w, topWords) || w == "b";
                                 }),
                 words.end());
    return words;
}

/** How well a top's name matches a bottom's: the words they share count
    for, those only one of them has against. */
int nameMatch (const std::vector<std::string>& bottom, const std::vector<std::string>& top)
{
    int score = 0;
    for (const auto& w : bottom)
        score += std::find (top.begin(), top.end(), w) != top.end() ? 2 : -1;
    for (const auto& w : top)
        score -= std::find (bottom.begin(), bottom.end(), w) != bottom.end() ? 0 : 1;
    return score;
}
} // namespace

NameReading readTrackName (const std::string& name)
{
    return read (name, true);
}

std::optional<quorble::Drum> drumNamed (const std::string& name)
{
    return read (name, true).drum;
}

quorble::Drum guessDrum (const std::string& name)
{
    return drumNamed (name).value_or (quorble::Drum::snare);
}

bool kindIsGuessed (const std::string& name, const quorble::Settings& settings)
{
    // A name that says no drum is guessed to be a snare.
    return ! settings.drumChosen && settings.drum == quorble::Drum::snare && ! drumNamed (name).has_value();
}

quorble::Drum drumForFourKinds (const std::string& name, quorble::Drum drum)
{
    return quorble::isDrum (drum) ? drum : read (name, false).drum.value_or (quorble::Drum::snare);
}

std::vector<int> snareTopsOf (const std::vector<std::pair<std::string, quorble::Settings>>& tracks)
{
    // Every name read once: which tracks can be a top, and their words.
    std::vector<char> canBeTop (tracks.size(), 0);
    std::vector<std::vector<std::string>> words (tracks.size());
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& [name, s] = tracks[t];
        canBeTop[t] = s.drum == quorble::Drum::snare && ! kindIsGuessed (name, s) ? 1 : 0;
        if (canBeTop[t] || s.drum == quorble::Drum::snareBottom)
            words[t] = snareWordsApart (name);
    }

    std::vector<int> tops (tracks.size(), -1);
    for (size_t b = 0; b < tracks.size(); ++b)
    {
        if (tracks[b].second.drum != quorble::Drum::snareBottom)
            continue;
        int best = 0;
        for (size_t t = 0; t < tracks.size(); ++t)
        {
            if (! canBeTop[t])
                continue;
            const int score = nameMatch (words[b], words[t]);
            if (tops[b] < 0 || score > best)
            {
                tops[b] = (int) t;
                best = score;
            }
        }
    }
    return tops;
}
} // namespace quorbleara
