/*
 * Runs four buttons inside one component from a fixed table of places. Mouse positions are turned
 * into a button index through the hit bands, and paint draws the pills from the same table. The
 * enabled flags are read at the time of each click or paint, so after changing one from outside, a
 * repaint is needed to show it.
 */
#include "family/ZoomButtons.h"

#include "family/FamilyLookAndFeel.h"

namespace
{
// The hit band is in whole pixels, the pill in drawing coordinates set in by half a pixel: the
// band 72..111 covers 40 pixels, its pill runs from 72.5 to 111.5.
struct Place
{
    int hitFrom, hitTo; // inclusive
    float pillX, pillWidth;
};

// Indexed by the Button enum, so the entries must keep its order. x 29 hits the first button, 30
// to 35 hit nothing, 36 hits the second.
constexpr Place places[ZoomButtons::numButtons] = {
    { 0, 29, 0.5f, 29.0f },
    { 36, 65, 36.5f, 29.0f },
    { 72, 111, 72.5f, 39.0f },
    { 118, 147, 118.5f, 29.0f },
};
} // namespace

int ZoomButtons::buttonAt (int x)
{
    for (int b = 0; b < numButtons; ++b)
        if (x >= places[b].hitFrom && x <= places[b].hitTo)
            return b;
    return -1;
}

bool ZoomButtons::isButtonEnabled (int button) const
{
    switch (button)
    {
        case zoomOut: return zoomOutEnabled;
        case zoomIn: return zoomInEnabled;
        case fit: return fitEnabled;
        case follow: return followEnabled;
        default: return false;
    }
}

bool ZoomButtons::isHot (int button) const
{
    // hover may name a disabled button; filtering here means that enabling it under a resting
    // mouse lights it at the next paint.
    return hover == button && isButtonEnabled (button);
}

void ZoomButtons::mouseMove (const juce::MouseEvent& e)
{
    hover = getHeight() > 0 ? buttonAt (e.x) : -1;
    repaint();
}

void ZoomButtons::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void ZoomButtons::mouseUp (const juce::MouseEvent& e)
{
    if (getHeight() <= 0)
        return;

    const int b = buttonAt (e.x);
    if (b < 0 || ! isButtonEnabled (b))
        return;

    // In enum order too, as b indexes it directly.
    const std::function<void()>* callbacks[numButtons] = { &onZoomOut, &onZoomIn, &onFit, &onFollow };
    // Calling an empty std::function would throw.
    if (*callbacks[b])
        (*callbacks[b])();
}

void ZoomButtons::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    const float h = std::max (0.0f, (float) getHeight() - 1.0f);

    for (int b = 0; b < numButtons; ++b)
    {
        const juce::Rectangle<float> pill (places[b].pillX, 0.5f, places[b].pillWidth, h);
        const bool enabled = isButtonEnabled (b);
        const bool hot = isHot (b);
        const bool active = b == follow && isFollowActive();

        // Checked before hot, so hovering does not change an active follow pill.
        if (active)
            g.setColour (p.accent.withAlpha ((juce::uint8) 0xE6));
        else
            g.setColour (hot ? p.track : p.track.withAlpha ((juce::uint8) 0x73));
        family::fillPill (g, pill);

        auto fg = active ? p.onAccent : (hot ? p.text : p.textMuted);
        if (! enabled)
            fg = family::withOpacity (fg, 0.4f);
        g.setColour (fg);

        // follow must be drawn as a shape here: texts has entries only for the three buttons
        // before it.
        if (b == follow)
        {
            // A playhead: a thin bar with a small downward flag on top.
            const auto c = pill.getCentre();
            g.fillRect (juce::Rectangle<float> (c.x - 0.75f, c.y - 6.0f, 1.5f, 12.0f));
            juce::Path flag;
            flag.addTriangle (c.x - 4.0f, c.y - 6.0f, c.x + 4.0f, c.y - 6.0f, c.x, c.y - 1.5f);
            g.fillPath (flag);
        }
        else
        {
            static const juce::String texts[] = { juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")), "+", "Fit" };
            g.setFont (familyFont (b == fit ? 11.5f : 15.0f, false));
            g.drawText (texts[b], pill, juce::Justification::centred, true);
        }
    }
}
