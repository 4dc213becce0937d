#pragma once

// Reading the audio of a file from outside, only as far as the file holds it.
//
// A file cut short (a recorder that crashed, a copy interrupted) keeps the
// header that promises its full length, and JUCE's readers fill whatever they
// cannot read with silence. Gated, such a file would look like a complete
// track without hits. So the one read of the samples also measures how much
// of the promised audio is there, and the audio is only that much; the
// caller tells the user (a warning, an error, a banner).

#include "host/StoredAudio.h"

#include <juce_core/juce_core.h>

namespace arahost
{
/** How long a file's header says its audio is, and how much of it could be
    read, in sample frames. */
struct AudioFileLengths
{
    juce::int64 promised = 0;
    juce::int64 readable = 0;
    double sampleRate = 0.0;

    bool endsEarly() const { return readable < promised; }
};

/** What to tell the user after the file's name: "ends early: its header
    promises 10.0 s, 3.4 s could be read". */
juce::String endsEarlyText (const AudioFileLengths& lengths);

struct AudioFileContents
{
    StoredAudio samples;              // the readable frames, every channel, as the file's samples are kept
    AudioFileLengths lengths;
    juce::String error;               // set when the file gives no audio at all
};

/** Reads a file's audio through createCheckedReader (AudioFileCheck.h),
    stopping where the file's audio really ends:
    - WAV and AIFF: where the file ends inside the audio chunk;
    - decoded formats (FLAC): where the decoder found the end of the file
      before delivering what the header promised, which also covers a
      decoder that lost its way in damaged data and never found it again.
      An Ogg Vorbis stream states no length: its reader takes that of the
      last whole page, so a cut one never promises more than it holds.
    Fails with a one-line reason for a file that is missing, not audio,
    damaged in its header, empty, or of more than `maxChannels` channels.
    The samples are read a block at a time into the store that keeps them,
    never held as floats and as kept at once. */
AudioFileContents readAudioFile (const juce::File& file, int maxChannels = 64);
} // namespace arahost
