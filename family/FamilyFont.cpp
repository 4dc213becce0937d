#include "family/FamilyFont.h"

namespace
{
struct Face
{
    juce::String name;
    juce::String style;
};

bool installed (const Face& f) { return juce::Font::findAllTypefaceStyles (f.name).contains (f.style); }

Face firstInstalled (std::initializer_list<Face> candidates)
{
    for (const auto& f : candidates)
        if (installed (f))
            return f;
    return {};
}

Face regularFace()
{
    auto f = firstInstalled ({ { "Helvetica Neue", "Regular" },
                               { "Nimbus Sans", "Regular" },
                               { "TeX Gyre Heros", "Regular" },
                               { "Liberation Sans", "Regular" } });
    // JUCE resolves its default sans serif name to a real installed face and
    // style, so this last resort still has metrics.
    if (f.name.isEmpty())
        f = { juce::Font::getDefaultSansSerifFontName(), "Regular" };
    return f;
}

Face lightFace()
{
    auto f = firstInstalled ({ { "Helvetica Neue", "Light" },
                               { "Nimbus Sans", "Light" },
                               { "TeX Gyre Heros", "Light" },
                               { "DejaVu Sans", "ExtraLight" } });
    return f.name.isNotEmpty() ? f : regularFace();
}

// Looked up once: painting must not search the system's font list.
const Face& chosen (bool light)
{
    static const Face regular = regularFace();
    static const Face lightOne = lightFace();
    return light ? lightOne : regular;
}
} // namespace

juce::Font familyFont (float height, bool light)
{
    const auto& f = chosen (light);
    return juce::Font (f.name, f.style, height);
}

namespace family
{
juce::String familyFontFace (bool light)
{
    const auto& f = chosen (light);
    return f.name + " " + f.style;
}
} // namespace family
