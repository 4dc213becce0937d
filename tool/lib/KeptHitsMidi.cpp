/*
 * Turns the kept hits into notes on a fixed 120 bpm grid, so a note's tick depends only on its
 * time in seconds. keptHitsMidi ranks the toms over all lanes first, because a tom's note depends
 * on the others, then gives each drum lane one note number and each kept hit a velocity from its
 * level. A drum lane with no kept hits still gets its named track.
 */
#include "tool/lib/KeptHitsMidi.h"

#include <algorithm>
#include <cmath>

namespace quorble
{
namespace
{
constexpr int ticksPerBeat = 960;
constexpr double beatsPerSecond = 2.0; // 120 bpm
constexpr double noteSeconds = 0.05;
constexpr int drumChannel = 10;

// One second is 1920 ticks, so a 50 ms note lasts about 96.
double ticksAt (double seconds) { return std::round (seconds * beatsPerSecond * ticksPerBeat); }
} // namespace

std::vector<int> tomPlaces (const std::vector<DisplayLane>& lanes)
{
    std::vector<int> places (lanes.size(), -1);
    std::vector<size_t> toms, pitched;
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].settings.drum == Drum::tom)
        {
            toms.push_back (i);
            if (lanes[i].pitchHz > 0.0f && std::isfinite (lanes[i].pitchHz))
                pitched.push_back (i);
        }

    // A tom without a pitch keeps its place in track order; the others take
    // the places left, from the highest pitch down (equal pitches in track
    // order).
    std::stable_sort (pitched.begin(), pitched.end(), [&] (size_t a, size_t b) { return lanes[a].pitchHz > lanes[b].pitchHz; });
    auto next = pitched.begin();
    for (size_t place = 0; place < toms.size(); ++place)
    {
        // This walks the toms' slots in track order: an unpitched lane takes its own slot, and a
        // pitched one gives its slot to the next highest pitch. Toms in lanes 1, 2 and 4 at 90 Hz,
        // unknown and 140 Hz put lane 4 at place 0, lane 2 at 1 and lane 1 at 2. There are as many
        // such slots as pitched toms, so next never runs past the end.
        const auto lane = toms[place];
        const bool hasPitch = std::find (pitched.begin(), pitched.end(), lane) != pitched.end();
        places[hasPitch ? *next++ : lane] = (int) place;
    }
    return places;
}

int midiNoteFor (Drum drum, int tomIndex)
{
    static constexpr int toms[] = { 48, 45, 43, 41 };
    switch (drum)
    {
        case Drum::kick:        return 36;
        case Drum::tom:         return toms[std::clamp (tomIndex, 0, 3)];
        case Drum::snare:
        case Drum::snareBottom:
        case Drum::none:        return 38;
    }
    return 38;
}

int midiVelocity (float relDb)
{
    // Levels above the reference are capped at 127; -12 dB gives 127 * 10^-0.3, about 64. The
    // floor of 1 matters because a note-on with velocity 0 means note-off in MIDI.
    const double v = 127.0 * std::pow (10.0, std::min (0.0f, relDb) / 40.0);
    return std::clamp ((int) std::lround (v), 1, 127);
}

juce::MidiFile keptHitsMidi (const quorbleara::Results& results)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerBeat);

    juce::MidiMessageSequence tempo;
    // The tempo comes from the same constant as ticksAt, here 500000 microseconds per beat; if the
    // two differed, the notes would play at the wrong times.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (1.0e6 / beatsPerSecond)), 0.0);
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    file.addTrack (tempo);

    const auto& lanes = results.display.lanes;
    const auto places = tomPlaces (lanes);
    for (size_t i = 0; i < results.lanes.size() && i < lanes.size(); ++i)
    {
        // A track that is not a drum plays no notes.
        if (results.lanes[i].notADrum)
            continue;
        const int note = midiNoteFor (lanes[i].settings.drum, places[i]);

        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, juce::String::fromUTF8 (lanes[i].name.c_str())), 0.0);
        for (const auto& stretch : results.lanes[i].stretches)
        {
            const double rate = stretch.out.sampleRate > 0.0 ? stretch.out.sampleRate : 48000.0;
            for (const auto& hit : stretch.out.hits)
            {
                if (hit.verdict != kept)
                    continue;
                const double seconds = (double) (stretch.start + hit.sample) / rate;
                track.addEvent (juce::MidiMessage::noteOn (drumChannel, note, (juce::uint8) midiVelocity (hit.relDb)),
                                ticksAt (seconds));
                track.addEvent (juce::MidiMessage::noteOff (drumChannel, note), ticksAt (seconds + noteSeconds));
            }
        }
        // Pairing looks forward from each note-on for its note-off, so the events must be in time
        // order first.
        track.sort();
        track.updateMatchedPairs();
        file.addTrack (track);
    }
    return file;
}
} // namespace quorble
