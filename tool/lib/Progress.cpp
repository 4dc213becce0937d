/*
 * Reports the stages of a run to a callback and to a text stream. stage and update tell onChange
 * first, whatever the style, and then write as the style allows; draw repaints the bar in place.
 * lineOpen records that a bar line still lacks its line end, which finish supplies before other
 * output follows.
 */
#include "tool/lib/Progress.h"

namespace quorble
{
void Progress::stage (const juce::String& name, const juce::String& detail)
{
    if (onChange != nullptr)
        onChange (name, 0.0, detail);
    // Compared before current is overwritten. The same stage reported again with another detail
    // redraws its bar instead of starting a new line.
    const bool newStage = name != current;
    current = name;
    if (style == Style::silent)
        return;
    if (style == Style::lines)
    {
        out << name << (detail.isNotEmpty() ? " " + detail : juce::String()) << "..." << std::endl;
        return;
    }
    if (newStage)
        finish();
    currentDetail = detail;
    fraction = 0.0;
    lastDrawnPercent = -1;
    draw();
}

void Progress::update (double f, const juce::String& detail)
{
    if (onChange != nullptr)
        onChange (current, juce::jlimit (0.0, 1.0, f), detail);
    if (style != Style::bar)
        return;
    f = juce::jlimit (0.0, 1.0, f);
    const int percent = juce::roundToInt (f * 100.0);
    // Frequent updates that would draw the same percentage and detail write nothing.
    if (percent == lastDrawnPercent && detail == currentDetail)
        return;
    fraction = f;
    currentDetail = detail;
    draw();
}

void Progress::draw()
{
    constexpr int width = 30;
    // Half done gives 15 marks and 15 dashes.
    const int filled = juce::roundToInt (fraction * width);
    lastDrawnPercent = juce::roundToInt (fraction * 100.0);
    const auto label = current.paddedRight (' ', 16);
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled);
    // Clear to the end of the line: a shorter detail must not leave bits behind.
    out << "\r" << label << " [" << bar << "] " << juce::String (lastDrawnPercent).paddedLeft (' ', 3) << "% "
        << currentDetail << "\x1b[K" << std::flush;
    lineOpen = true;
}

void Progress::warn (const juce::String& line)
{
    // On its own line; the bar is drawn again below it with the next update.
    finish();
    // No real percentage equals -1, so the next update is sure to redraw.
    lastDrawnPercent = -1;
    out << "hushling: warning: " << line << std::endl;
}

void Progress::finish()
{
    if (style == Style::bar && lineOpen)
        out << std::endl;
    lineOpen = false;
}
} // namespace quorble
