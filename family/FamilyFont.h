#pragma once

#include <juce_graphics/juce_graphics.h>

/** The one font of the editor: "Helvetica Neue", light or regular, at the
    given height.

    Where the system lacks that face (Linux, typically), the closest installed
    look-alike is used instead, so text never falls back silently to a face
    without metrics (JUCE would draw nothing with it). Regular: "Nimbus Sans",
    then "TeX Gyre Heros" (both metric clones of Helvetica), then
    "Liberation Sans", then the system's default sans serif. Light: none of
    the Helvetica clones ships a light weight, so "DejaVu Sans" ExtraLight
    stands in; light text must stay visibly lighter than regular text, and
    that is the only installed light sans serif. Without any light face the
    regular face is used. */
juce::Font familyFont (float height, bool light);

namespace family
{
/** The family name and style familyFont settled on, e.g. "Nimbus Sans
    Regular"; for logs and tests. */
juce::String familyFontFace (bool light);
} // namespace family
