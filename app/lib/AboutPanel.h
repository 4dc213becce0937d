#pragma once

// The About box's content: the name, version, maker, the app's keys and the
// licenses, under the mark.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hushlingapp
{
/** What the About box says: the name, version, maker, keys and licenses,
    with a Close button of its own (a window manager may give the dialog no
    title bar to close it with). */
class AboutPanel : public juce::Component
{
public:
    AboutPanel();
    juce::String getText() const { return text; }
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton close { "Close" };

private:
    juce::String text;
};
} // namespace hushlingapp
