#pragma once

// The plug-in's window drawn off screen, as the tool's --png shows it.

#include "shell/EditorHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorble
{
/** The editor of the processor drawn at the given size, in the light or dark
    theme, after it has taken one look at what the processor shows.

    The picture leaves the user's choices alone: the theme is the picture's
    own, not written to the user's files, and the editor stores no window
    size. Call on the message thread. */
juce::Image editorPicture (juce::AudioProcessor& processor, EditorHost& host, bool dark, juce::Point<int> size);

/** The size a picture of `lanes` lanes is drawn at when `asked` was asked
    for: the same, or taller where the lanes would not all show (a window
    scrolls them; a picture shows every one), up to the editor's largest
    height. */
juce::Point<int> pictureSizeFor (juce::Point<int> asked, int lanes);
} // namespace quorble
