#pragma once

// What the user asked to open (on the command line, in a file dialog, by a
// drop or from a second start of the app), sorted out before anything opens:
// audio files in kit order, a folder's audio files, or one project.

#include <juce_core/juce_core.h>

namespace hushlingapp
{
/** The files an open asked for, sorted out: audio files in kit order (a
    folder gives every audio file in it) or one project. */
struct OpenRequest
{
    juce::Array<juce::File> audioFiles;
    juce::File project;
    juce::String problem;

    static OpenRequest from (const juce::Array<juce::File>& items);
    /** The extensions the app opens as audio, for choosers and folders. */
    static juce::String audioWildcard();
};
} // namespace hushlingapp
