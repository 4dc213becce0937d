/*
 * Supplies the two theme palettes and the arithmetic that turns opacities into alpha bytes. Each
 * palette is built afresh and returned by value. Painting code asks shadowOpacity for a
 * theme-adjusted opacity, then passes it to withOpacity, which goes through alphaFor.
 */
#include "family/FamilyPalette.h"

#include <algorithm>
#include <cmath>

FamilyPalette FamilyPalette::light()
{
    FamilyPalette p;
    p.background = juce::Colour (0xFFF8F4EC);
    p.backgroundLow = juce::Colour (0xFFEEE9DF);
    p.panel = juce::Colour (0xFFFDFBF6);
    p.tint = juce::Colour (0x00000000);
    p.text = juce::Colour (0xFF26231E);
    p.textMuted = juce::Colour (0xFF8F897E);
    p.track = juce::Colour (0xFFE6E0D4);
    p.accent = juce::Colour (0xFFEF7D2D);
    p.danger = juce::Colour (0xFFD8444F);
    p.onAccent = juce::Colour (0xFFFFFFFF);
    p.thumb = juce::Colour (0xFFFFFFFF);
    p.well = juce::Colour (0xFFEDE8DE);
    p.raised = juce::Colour (0xFFFFFFFF);
    p.good = juce::Colour (0xFF5F9A48);
    p.shadowStrength = 1.0f;
    return p;
}

FamilyPalette FamilyPalette::dark()
{
    FamilyPalette p;
    p.background = juce::Colour (0xFF1F1D1A);
    p.backgroundLow = juce::Colour (0xFF151412);
    p.panel = juce::Colour (0xFF2A2724);
    p.tint = juce::Colour (0x0FFFFFFF);
    p.text = juce::Colour (0xFFEFECE6);
    p.textMuted = juce::Colour (0xFF958E83);
    p.track = juce::Colour (0xFF3B3833);
    p.accent = juce::Colour (0xFFFF9447);
    p.danger = juce::Colour (0xFFFF6B7A);
    p.onAccent = juce::Colour (0xFF1F1005);
    p.thumb = juce::Colour (0xFFF2F3F5);
    p.well = juce::Colour (0xFF1B1A17);
    p.raised = juce::Colour (0xFF403C36);
    p.good = juce::Colour (0xFF86C065);
    // Shadows vanish against dark surfaces unless made much denser.
    p.shadowStrength = 3.2f;
    return p;
}

float FamilyPalette::shadowOpacity (float lightOpacity, float cap) const
{
    // A light opacity of 0.12 with a cap of 0.5 stays 0.12 in light and becomes 0.384 in dark; 0.2
    // with a cap of 0.6 would reach 0.64 in dark and is held at 0.6.
    return std::min (lightOpacity * shadowStrength, cap);
}

namespace family
{
juce::uint8 alphaFor (float opacity)
{
    if (opacity <= 0.0f)
        return 0;
    if (opacity >= 1.0f)
        return 255;
    // The range checks above must come first, since a value outside 0..255 would wrap in the byte.
    // 0.4 gives 102.
    return (juce::uint8) std::lround (opacity * 255.0f);
}

juce::Colour withOpacity (juce::Colour c, float opacity) { return c.withAlpha (alphaFor (opacity)); }
} // namespace family
