#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours of one theme. A plain record, copied by value on every paint. */
struct FamilyPalette
{
    juce::Colour background;     // top of the editor's background gradient
    juce::Colour backgroundLow;  // bottom of the gradient; the bypass strip
    juce::Colour panel;          // panel surfaces
    juce::Colour tint;           // faint wash over dark surfaces; clear in light
    juce::Colour text;           // main text, active icons
    juce::Colour textMuted;      // captions, idle icons, slider and label text
    juce::Colour track;          // slider tracks, idle outlines, disabled fills
    juce::Colour accent;         // active fills, value arcs, selection
    juce::Colour danger;         // the engaged bypass toggle
    juce::Colour onAccent;       // text and icons on an accent or danger fill
    juce::Colour thumb;          // slider thumbs
    juce::Colour well;           // sunken background of the segmented switch
    juce::Colour raised;         // selected and hovered segments
    juce::Colour good;           // value arc of a "leaf" rotary slider
    float shadowStrength = 1.0f; // multiplies the opacity of drop shadows

    static FamilyPalette light();
    static FamilyPalette dark();

    /** A drop shadow's opacity: its light-theme opacity scaled by the
        theme's strength, capped so that dark shadows never turn solid. */
    float shadowOpacity (float lightOpacity, float cap) const;
};

namespace family
{
/** An opacity as an alpha byte: rounded to the nearest of 0..255, with 0 or
    less giving 0 and 1 or more giving 255. */
juce::uint8 alphaFor (float opacity);

/** The colour with its alpha byte replaced by the given opacity. */
juce::Colour withOpacity (juce::Colour c, float opacity);
} // namespace family
