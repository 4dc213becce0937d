#pragma once

// What the tool is doing, on standard error: a bar redrawn in place when that
// is a terminal, one plain line per stage (and per track rendered) otherwise.

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

namespace quorble
{
class Progress
{
public:
    enum class Style { silent, lines, bar };

    Progress (std::ostream& out, Style style) : out (out), style (style) {}
    ~Progress() { finish(); }

    /** Starts a stage ("reading", "measuring", ...), with an optional detail. */
    void stage (const juce::String& name, const juce::String& detail = {});
    /** How far the current stage is, 0 to 1 (drawn on a bar only). */
    void update (double fraction, const juce::String& detail = {});
    /** Ends the bar's line. */
    void finish();
    /** One line "hushling: warning: ...", shown even when progress is
        silent: a warning is about the result, not the progress. */
    void warn (const juce::String& line);

    /** For a window that shows the progress itself: told every stage and
        update, on whichever thread reports them (renders report from their
        own threads, one at a time). */
    std::function<void (const juce::String& stage, double fraction, const juce::String& detail)> onChange;
    /** Asked between steps of the work; true stops the run, which then ends
        as cancelled with nothing written. */
    std::function<bool()> isCancelled;
    bool cancelled() const { return isCancelled != nullptr && isCancelled(); }

private:
    void draw();

    std::ostream& out;
    Style style;
    juce::String current, currentDetail;
    double fraction = 0.0;
    int lastDrawnPercent = -1;
    bool lineOpen = false;
};
} // namespace quorble
