#include "tool/lib/EditorPicture.h"

#include "editor/QuorbleEditor.h"
#include "editor/QuorbleEditorContent.h"
#include "shell/UserOptions.h"

namespace quorble
{
namespace
{
/** The processor as the editor sees it, with a theme of the picture's own:
    the processor's own theme is shared with every instance through the
    user's files, which a picture must not change. */
class ThemedHost : public EditorHost
{
public:
    ThemedHost (EditorHost& h, bool d) : inner (h), dark (d) {}

    Display getDisplay() const override { return inner.getDisplay(); }
    bool isBoundToHost() const override { return inner.isBoundToHost(); }
    Settings getSettings (const std::string& id) const override { return inner.getSettings (id); }
    void setSettings (const std::string& id, const Settings& s) override { inner.setSettings (id, s); }
    void setListen (bool on) override { inner.setListen (on); }
    Playhead playheadNow() const override { return inner.playheadNow(); }
    void setSolo (const std::string& id) override { inner.setSolo (id); }
    void seekTo (double seconds) override { inner.seekTo (seconds); }
    bool isDarkMode() const override { return dark; }
    void setDarkMode (bool) override {}
    bool isBypassed() const override { return inner.isBypassed(); }
    void setBypassed (bool b) override { inner.setBypassed (b); }

private:
    EditorHost& inner;
    bool dark;
};

} // namespace

juce::Image editorPicture (juce::AudioProcessor& processor, EditorHost& host, bool dark, juce::Point<int> size)
{
    ThemedHost themed (host, dark);
    QuorbleEditor editor (processor, themed);
    // A picture is no window the user chose the size of.
    editor.storesItsSize = false;
    editor.setSize (juce::jlimit (quorbledefaults::minWidth, quorbledefaults::maxWidth, size.x),
                    juce::jlimit (quorbledefaults::minHeight, quorbledefaults::maxHeight, size.y));

    // The first step takes the theme and the snapshot; the second finds the
    // lanes laid out at their final size, as the running timer would.
    editor.content.timerCallback();
    editor.content.timerCallback();
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
juce::Point<int> pictureSizeFor (juce::Point<int> asked, int lanes)
{
    using namespace quorbledefaults;
    const int height = std::max (asked.y, std::min (maxHeight, QuorbleEditorContent::heightForLanes (lanes)));
    return { juce::jlimit (minWidth, maxWidth, asked.x), juce::jlimit (minHeight, maxHeight, height) };
}
} // namespace quorble
