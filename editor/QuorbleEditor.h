#pragma once

// The plug-in window the host shows: a resizable frame around the editor
// content, sized from the user's options and remembering its size on close.

#include <juce_audio_processors/juce_audio_processors.h>
#include "editor/QuorbleEditorContent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QuorbleEditor : public juce::AudioProcessorEditor, public juce::AudioProcessorEditorARAExtension
{
public:
    /** The processor is both the JUCE processor and the editor's host. */
    template <class Processor>
    explicit QuorbleEditor (Processor& processor)
        : QuorbleEditor (static_cast<juce::AudioProcessor&> (processor), static_cast<quorble::EditorHost&> (processor))
    {
    }

    QuorbleEditor (juce::AudioProcessor& processor, quorble::EditorHost& host);
    ~QuorbleEditor() override;

    void resized() override;

    QuorbleEditorContent content;

    /** Whether closing stores the size for the next window a user opens. An
        editor the user did not size (the app frames it in its own window; a
        picture) leaves the stored size alone. */
    bool storesItsSize = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorbleEditor)
};
