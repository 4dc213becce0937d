#pragma once

// The kept hits as a standard MIDI file, for drum replacement.

#include "analysis/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace quorble
{
/** The General MIDI drum note of a track: kick 36, snare and snare bottom 38,
    toms 48, 45, 43, 41 by their place among the toms (the fifth and lower
    toms share 41). */
int midiNoteFor (Drum drum, int tomPlace);

/** Each tom lane's place among the toms, from high to low by the pitch the
    analysis found: a note belongs to the drum, not to the lane it sits in.
    A tom whose pitch is unknown keeps its place in track order, and equal
    pitches keep theirs among themselves. -1 for every other lane. */
std::vector<int> tomPlaces (const std::vector<DisplayLane>& lanes);

/** A hit's velocity from its level against the track's loudest hits: 127 at
    the reference, half the velocity per 12 dB below it, never below 1. */
int midiVelocity (float relDb);

/** A type 1 file at 120 bpm, 960 ticks per beat: one MIDI track per analysed
    track (named after it) holding its kept hits on channel 10, each note
    50 ms long. */
juce::MidiFile keptHitsMidi (const quorbleara::Results& results);
} // namespace quorble
