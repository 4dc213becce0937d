#pragma once

// What a track's name says it is, read the way engineers write names: the
// drum of a close mic ("Kick In", "Snr Btm", "FT", "T2"), or a track that is
// no close drum mic at all ("OH L", "Room", "Bass DI", "Vox"). Case,
// separators, track numbers and takes do not matter ("01 Kick", "Tom 1_03",
// "Snare Top-take2", "Kick In.L"). The plug-in instance, the document side,
// the tool and the app all read names with this.

#include "analysis/Settings.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorbleara
{
/** What a track name says of its track. */
struct NameReading
{
    /** The kind it names; `none` for a track that is no close drum mic;
        nothing for a name that says neither ("Audio 07"). */
    std::optional<quorble::Drum> drum;
    /** For `none`: what the name says the track is ("overhead", "bass"). */
    const char* notDrum = "";
    /** A tom the name calls a floor tom ("Floor Tom", "FT", "Flr 2"). */
    bool floorTom = false;
};

NameReading readTrackName (const std::string& name);

/** The drum kind a track name says ("Kick In", "Tom 2", "Snare Btm"),
    `none` for a name that says it is no drum ("OH L"), or nothing for a
    name that says nothing of it ("Audio 07"). */
std::optional<quorble::Drum> drumNamed (const std::string& name);

/** The drum kind a track name suggests: what it says, else a snare. */
quorble::Drum guessDrum (const std::string& name);

/** True when the track's kind is only the guess for a name that says none:
    the user is told to set it, as a tom called "Audio 07" would otherwise
    be gated as a snare in silence. A kind the user chose, the guess among
    them, is the user's. */
bool kindIsGuessed (const std::string& name, const quorble::Settings& settings);

/** The drum a version that knows only the four drums is to read for this
    track: its own kind, or, for a track that is not a drum, the drum its
    name says besides (else a snare), as such a version guessed it. */
quorble::Drum drumForFourKinds (const std::string& name, quorble::Drum drum);

/** The snare top whose hits each snare bottom takes, for tracks given as
    (name, settings) in track order: per track the index of its top, or -1
    (no snare bottom, or no top to follow). A top is a snare the user gave
    or whose name says so, never one only guessed from a name that says
    nothing; of several, the one whose name matches the bottom's best
    ("Snare 2 Bottom" takes "Snare 2 Top"), the first on a tie. */
std::vector<int> snareTopsOf (const std::vector<std::pair<std::string, quorble::Settings>>& tracks);
} // namespace quorbleara
