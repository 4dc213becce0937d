/*
 * Holds the level and clip light that the meter draws. Each reading passed to show moves the
 * stored level and light, and paint turns them into a bar and a dot. A click tells the owner
 * through onClearClip.
 */
#include "app/lib/OutputMeter.h"

#include "family/FamilyLookAndFeel.h"

namespace hushlingapp
{
OutputMeter::OutputMeter()
{
    setTooltip ("The loudest the playback gets. The light turns red when it went over full scale; click it to clear it.");
}

void OutputMeter::show (float peak, bool clipped, double seconds)
{
    // Peaks show at once and fall back at 24 dB a second, as meters do.
    const auto db = juce::Decibels::gainToDecibels (peak, floorDb);
    // The fall scales with the time passed: from -6 dB, a silent reading 0.05 s later gives -7.2
    // dB. It stops at floorDb.
    levelDb = std::max (db, std::max (floorDb, levelDb - (float) (24.0 * seconds)));
    if (clip != clipped)
    {
        clip = clipped;
        repaint();
    }
    repaint();
}

void OutputMeter::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    auto r = getLocalBounds().toFloat();
    const auto light = r.removeFromRight (r.getHeight()).reduced (r.getHeight() * 0.22f);
    r.removeFromRight (4.0f);
    const auto bar = r.withSizeKeepingCentre (r.getWidth(), 8.0f);
    g.setColour (p.well);
    family::fillPill (g, bar);
    const float fraction = juce::jlimit (0.0f, 1.0f, (levelDb - floorDb) / -floorDb);
    if (fraction > 0.0f)
    {
        g.setColour (levelDb > -3.0f ? juce::Colour (0xffd89b2b) : p.good);
        // At least as wide as it is high, so a very low level still draws a whole pill.
        family::fillPill (g, bar.withWidth (std::max (bar.getHeight(), bar.getWidth() * fraction)));
    }
    g.setColour (clip ? p.danger : p.track);
    g.fillEllipse (light);
}

void OutputMeter::mouseDown (const juce::MouseEvent&)
{
    // The owner is told first, since the next show takes its `clipped` as it comes and would light
    // it again.
    if (onClearClip != nullptr)
        onClearClip();
    clip = false;
    repaint();
}
} // namespace hushlingapp
