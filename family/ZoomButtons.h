#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The lanes view's zoom row: zoom out, zoom in, fit, follow the playhead.
    One component with fixed places rather than four buttons, so the gaps
    between them are dead and a disabled button can still be drawn. */
class ZoomButtons : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum Button { zoomOut = 0, zoomIn, fit, follow, numButtons };

    /** The row's full width; every place is fixed from the left edge. */
    static constexpr int rowWidth = 148;

    std::function<void()> onZoomOut, onZoomIn, onFit, onFollow;
    bool zoomOutEnabled = true, zoomInEnabled = true, fitEnabled = true, followEnabled = true;
    bool following = true; // the view follows the playhead
    int hover = -1;

    /** The button whose hit band holds x, or -1 in a gap or outside. */
    static int buttonAt (int x);

    bool isButtonEnabled (int button) const;
    /** Hovered and enabled: a disabled button never lights up. */
    bool isHot (int button) const;
    /** The follow button's accent fill: following, and allowed to. */
    bool isFollowActive() const { return following && followEnabled; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};
