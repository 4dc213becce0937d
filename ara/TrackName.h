#pragma once

// Track names as hosts give them: cleaned, made into keys and checked; what
// drum a name suggests is in DrumNames.h. Both the plug-in instance and the
// document side name tracks with these, and so do our own hosts.

#include "ara/DrumNames.h"

#include <string>
#include <vector>

namespace quorbleara
{
/** Cleans a host track name: trailing blanks go, and so does a trailing
    bracketed tag of hexadecimal digits and dashes (the identifiers some hosts
    append), when the tag with its brackets is at least 10 characters long.
    Both the plug-in instance and the document side name tracks with this. */
std::string cleanTrackName (std::string name);

/** The track key: the cleaned name, or "track " + the order index. */
std::string trackKey (const std::string& cleanedName, int orderIndex);

/** The keys of tracks, given in the tracks' order, made distinct: the first
    track of a key keeps it, the next ones are "Tom (2)", "Tom (3)" and so on
    (a number that would give another track's key is passed over). Two tracks
    of one name are two tracks, each with its own settings and solo. */
std::vector<std::string> distinctTrackKeys (const std::vector<std::string>& keys);

/** The names a host of our own (the tool, the app) gives the tracks it
    makes of files, given the files' names in the tracks' order: each cleaned
    and made distinct as distinctTrackKeys makes keys ("Tom 1.wav" and
    "Tom 1 [0123abcd].wav" are "Tom 1" and "Tom 1 (2)"), so that every file
    is a track of its own by a name of its own, which no other track's
    coming or going renumbers. `taken`: the names its other tracks have
    already. A name that cleans to nothing is left as it is (its track is
    known by its place). */
std::vector<std::string> ownTrackNames (const std::vector<std::string>& fileNames, const std::vector<std::string>& taken = {});

/** True when the bytes are plain UTF-8: no broken sequence (JUCE's string
    functions step past the end of one by its lead byte alone) and no overlong
    one (JUCE counts it as shorter than it is, so a name holding one would be
    written back cut off). Stored track names must be. */
bool isPlainUtf8 (const std::string& text);
} // namespace quorbleara
