#pragma once

// The line under the app's bar that tells what an open, a save or an export
// gave: an error (red), a warning (amber) or a note, with a button to close it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace hushlingapp
{
/** One line under the bar: an error (red), a warning (amber) or a note. */
class Banner : public juce::Component
{
public:
    enum class Kind { error, warning, note };

    Banner();
    void show (Kind kind, const juce::String& text);
    void hide();
    juce::String getText() const { return text; }
    Kind getKind() const { return kind; }

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onClose;

private:
    Kind kind = Kind::note;
    juce::String text;
    juce::TextButton close { "x" };
};
} // namespace hushlingapp
