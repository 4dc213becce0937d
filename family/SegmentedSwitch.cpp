/*
 * Turns mouse positions into segment indices and draws the row to match. Moving and leaving only
 * change the hover index, while a release inside the bounds goes through userPicked, which stores
 * the selection and then tells the listener. Painting reads both indices afresh, so each change
 * has to ask for a repaint.
 */
#include "family/SegmentedSwitch.h"

#include "family/FamilyLookAndFeel.h"

SegmentedSwitch::SegmentedSwitch (juce::StringArray l) : labels (std::move (l))
{
}

int SegmentedSwitch::segmentAt (int x) const
{
    const int n = labels.size();
    const int w = getWidth() < 2 ? 1 : getWidth();
    // With 3 labels over 300 pixels, x = 150 gives 450 / 300 = 1, and x = 300 gives 3, which is
    // limited to 2. The width is taken as at least 1 to avoid dividing by zero, and an empty list
    // gives 0.
    return juce::jlimit (0, std::max (0, n - 1), n * x / w);
}

void SegmentedSwitch::mouseMove (const juce::MouseEvent& e)
{
    // JUCE hands a disabled component its mouse events all the same.
    if (! isEnabled())
        return;
    const int segment = segmentAt (e.x);
    if (segment != hover)
    {
        hover = segment;
        repaint();
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SegmentedSwitch::mouseExit (const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void SegmentedSwitch::mouseUp (const juce::MouseEvent& e)
{
    // A press that is dragged out and released outside is a cancel.
    if (isEnabled() && e.x >= 0 && e.y >= 0 && e.x < getWidth() && e.y < getHeight())
        userPicked (segmentAt (e.x));
}

void SegmentedSwitch::userPicked (int index)
{
    selected = juce::jlimit (0, std::max (0, labels.size() - 1), index);
    repaint();
    // Called last, so the callback already sees the new selection.
    if (onPick)
        onPick (index);
}

void SegmentedSwitch::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    const auto r = family::shrunk (getLocalBounds().toFloat(), 1.0f);

    g.setColour (p.well.withAlpha ((juce::uint8) 0x73));
    family::fillPill (g, r);
    g.setColour (p.textMuted.withAlpha ((juce::uint8) 0x59));
    family::strokePill (g, r, 1.0f);

    const int n = labels.size();
    if (n == 0)
        return;

    const float s = r.getWidth() / (float) n;
    g.setFont (familyFont (12.0f, false));

    for (int i = 0; i < n; ++i)
    {
        // Each segment is inset by 2 on every side of its cell, and the lower limit of 0 keeps a
        // tiny component from producing negative sizes.
        const juce::Rectangle<float> seg (r.getX() + 2.0f + (float) i * s, r.getY() + 2.0f,
                                          std::max (0.0f, s - 4.0f), std::max (0.0f, r.getHeight() - 4.0f));
        const float corner = seg.getHeight() / 2.0f;

        // Tested before hover, so the selected segment looks the same under the mouse.
        if (i == selected)
        {
            juce::Path path;
            path.addRoundedRectangle (seg, corner);
            // The shadow goes first, so that the fill covers its inner part.
            juce::DropShadow (family::withOpacity (juce::Colours::black, p.shadowOpacity (0.12f, 0.5f)), 5, { 0, 1 })
                .drawForPath (g, path);
            g.setColour (p.raised);
            g.fillPath (path);
            g.setColour (p.text);
        }
        else if (i == hover)
        {
            g.setColour (p.raised.withAlpha ((juce::uint8) 0x8C));
            g.fillRoundedRectangle (seg, corner);
            g.setColour (p.text.withAlpha ((juce::uint8) 0xB2));
        }
        else
        {
            g.setColour (p.text.withAlpha ((juce::uint8) 0xB2));
        }

        g.drawText (labels[i], seg, juce::Justification::centred, true);
    }
}
