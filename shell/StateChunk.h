#pragma once

// The plug-in state chunk an instance hands its host: JUCE's binary XML
// wrapper ("VC2!", length, one line of XML, a zero byte) around a
// "QUORBLESTATE" element carrying the instance's state tree as attributes and,
// when the instance knows its track, a "Track" child with that track's
// settings and a "HandEdit" child of it per hand edit (a version without
// hand edits reads the Track's attributes and never looks inside it). A
// track that is not a drum has "kind" "none" beside a "drum" of the four a
// version without that kind reads, and a kind the user chose "drumChosen"
// "1"; such a version reads neither. The
// primary home of both is the document archive; this copy only fills in a
// track the document holds nothing for.

#include "analysis/HandEdits.h"
#include "analysis/Settings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <string>

struct StateChunk
{
    /** The track part of a chunk. */
    struct Track
    {
        std::string id;
        quorble::Settings settings;
        std::vector<quorble::HandEdit> hand = {};
    };

    /** What a chunk that was accepted carried. */
    struct Contents
    {
        juce::ValueTree tree;        // made from the root element; its children are not used
        std::optional<Track> track;  // the first "Track" child, when there is one
    };

    /** Replaces dest with the chunk of the state tree and the optional track. */
    static void write (const juce::ValueTree& state, const std::optional<Track>& track, juce::MemoryBlock& dest);

    /** Reads a chunk; nothing when it is too short, has another magic number,
        a length of 0 or less, does not parse, or has another root tag. Safe
        for any bytes. */
    static std::optional<Contents> read (const void* data, int sizeInBytes);
};
