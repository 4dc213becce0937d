/*
 * Frames the content for the host: the constructor prepares the content and opens at the size from
 * the user's options, and the destructor stores the size again if storesItsSize allows it.
 */
#include "editor/QuorbleEditor.h"

#include "family/NoKeysOnButtons.h"
#include "shell/UserOptions.h"

QuorbleEditor::QuorbleEditor (juce::AudioProcessor& processor, quorble::EditorHost& host)
    : juce::AudioProcessorEditor (processor), juce::AudioProcessorEditorARAExtension (&processor), content (host)
{
    content.syncFromHost();
    family::noKeysOnButtons (content);
    content.setSize (quorbledefaults::defaultWidth, quorbledefaults::defaultHeight);
    content.addMouseListener (&content.holdTracker, true);
    // Polls the host about 15 times a second; the content's destructor stops it.
    content.startTimer (66);

    addAndMakeVisible (content);
    setResizable (true, true);
    setResizeLimits (quorbledefaults::minWidth, quorbledefaults::minHeight, quorbledefaults::maxWidth,
                     quorbledefaults::maxHeight);

    const auto size = quorbledefaults::windowSize();
    setSize (size.x, size.y);
}

QuorbleEditor::~QuorbleEditor()
{
    if (storesItsSize)
        quorbledefaults::saveSize ({ getWidth(), getHeight() });
}

void QuorbleEditor::resized()
{
    content.setBounds (getLocalBounds());
}
