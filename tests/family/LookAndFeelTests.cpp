// The palette, the look and feel's colour ids and shadows, the opacity rule,
// the font choice and the caption.
#include "family/FamilyLookAndFeel.h"
#include "FamilyTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// Compares palettes as flat lists and judges drawings by the ink they leave in an off-screen
// picture. The order of this list is the order of the expected values in the palette test, so a
// colour added or moved here must be changed in both columns there. Argb values are taken from it
// for exact comparison, also to tell which palette a component found. The font and caption tests
// draw into a transparent picture and add up its alpha, which needs no reference image.
std::vector<juce::Colour> coloursOf (const FamilyPalette& p)
{
    return { p.background, p.backgroundLow, p.panel, p.tint, p.text, p.textMuted, p.track,
             p.accent, p.danger, p.onAccent, p.thumb, p.well, p.raised, p.good };
}

// Plain integers make the comparison exact.
std::vector<juce::uint32> argbOf (const FamilyPalette& p)
{
    std::vector<juce::uint32> out;
    for (auto c : coloursOf (p))
        out.push_back (c.getARGB());
    return out;
}

// Pixels of ink drawn by `paint` into a w x h picture.
template <typename Paint>
juce::Image picture (int w, int h, Paint&& paint)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    paint (g);
    return img;
}

// Sums alpha instead of counting pixels, so soft edges count in part. The row toRow is not
// included. A full 400 x 60 picture gives about 6.1 million, well within an int.
int inkInRows (const juce::Image& img, int fromRow, int toRow)
{
    int ink = 0;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            ink += img.getPixelAt (x, y).getAlpha();
    return ink;
}
} // namespace

TEST (FamilyPalette, BothColumnsHoldTheirExactValues)
{
    // In the order of coloursOf(). The fourth value, the tint, is fully transparent in light and a
    // faint white in dark.
    const std::vector<juce::uint32> light { 0xFFF8F4EC, 0xFFEEE9DF, 0xFFFDFBF6, 0x00000000, 0xFF26231E,
                                            0xFF8F897E, 0xFFE6E0D4, 0xFFEF7D2D, 0xFFD8444F, 0xFFFFFFFF,
                                            0xFFFFFFFF, 0xFFEDE8DE, 0xFFFFFFFF, 0xFF5F9A48 };
    const std::vector<juce::uint32> dark { 0xFF1F1D1A, 0xFF151412, 0xFF2A2724, 0x0FFFFFFF, 0xFFEFECE6,
                                           0xFF958E83, 0xFF3B3833, 0xFFFF9447, 0xFFFF6B7A, 0xFF1F1005,
                                           0xFFF2F3F5, 0xFF1B1A17, 0xFF403C36, 0xFF86C065 };
    EXPECT_EQ (argbOf (FamilyPalette::light()), light);
    EXPECT_EQ (argbOf (FamilyPalette::dark()), dark);
    EXPECT_FLOAT_EQ (FamilyPalette::light().shadowStrength, 1.0f);
    EXPECT_FLOAT_EQ (FamilyPalette::dark().shadowStrength, 3.2f);
}

TEST (FamilyPalette, ComponentsFindTheirLookAndFeelsPaletteOrFallBackToLight)
{
    FamilyLookAndFeel lf;
    lf.setDark (true);
    juce::LookAndFeel_V4 foreign;

    juce::Component parent, child, stranger;
    // The child gets no look and feel of its own, so its palette has to be found through the
    // parent.
    parent.addAndMakeVisible (child);
    parent.setLookAndFeel (&lf);
    // A plain JUCE look and feel carries no family palette, which is the case for the fallback to
    // light.
    stranger.setLookAndFeel (&foreign);

    EXPECT_EQ (argbOf (familyPalette (child)), argbOf (FamilyPalette::dark())) << "inherited from the parent";
    EXPECT_EQ (argbOf (familyPalette (stranger)), argbOf (FamilyPalette::light()));

    // Nothing is set again on the components: the palette is read from the look and feel at each
    // call.
    lf.setDark (false);
    EXPECT_EQ (argbOf (familyPalette (child)), argbOf (FamilyPalette::light()));

    parent.setLookAndFeel (nullptr);
    stranger.setLookAndFeel (nullptr);
}

TEST (FamilyLookAndFeel, StartsLightAndPointsJuceColourIdsAtThePalette)
{
    FamilyLookAndFeel lf;
    EXPECT_FALSE (lf.isDark());

    // Both runs use one object, so setDark() must write the colour ids anew and leave none from
    // the light run.
    for (bool dark : { false, true })
    {
        lf.setDark (dark);
        const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();
        EXPECT_EQ (lf.isDark(), dark);
        EXPECT_EQ (lf.findColour (juce::Slider::textBoxTextColourId), p.textMuted);
        EXPECT_EQ (lf.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
        EXPECT_EQ (lf.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colours::transparentBlack);
        // 0x40 is 64 of 255, about 25 %, and 0x4C below is 76, about 30 %.
        EXPECT_EQ (lf.findColour (juce::Slider::textBoxHighlightColourId), p.accent.withAlpha ((juce::uint8) 0x40));
        EXPECT_EQ (lf.findColour (juce::Label::textColourId), p.textMuted);
        EXPECT_EQ (lf.findColour (juce::TextEditor::textColourId), p.text);
        EXPECT_EQ (lf.findColour (juce::TextEditor::backgroundColourId), p.track);
        EXPECT_EQ (lf.findColour (juce::TextEditor::highlightColourId), p.accent.withAlpha ((juce::uint8) 0x4C));
        EXPECT_EQ (lf.findColour (juce::CaretComponent::caretColourId), p.accent);
    }
}

TEST (FamilyLookAndFeel, DarkShadowsAreDenserButCapped)
{
    const auto light = FamilyPalette::light();
    const auto dark = FamilyPalette::dark();
    EXPECT_NEAR (FamilyLookAndFeel::rotaryThumbShadowOpacity (light), 0.16f, 1e-6);
    EXPECT_NEAR (FamilyLookAndFeel::linearThumbShadowOpacity (light), 0.18f, 1e-6);
    // The light opacity times the dark strength: 0.16 * 3.2 = 0.512, and 0.18 * 3.2 = 0.576 on the
    // next line.
    EXPECT_NEAR (FamilyLookAndFeel::rotaryThumbShadowOpacity (dark), 0.512f, 1e-6);
    EXPECT_NEAR (FamilyLookAndFeel::linearThumbShadowOpacity (dark), 0.576f, 1e-6);
    // The second argument is the upper limit: 0.2 * 3.2 = 0.64 becomes 0.6.
    EXPECT_NEAR (dark.shadowOpacity (0.2f, 0.6f), 0.6f, 1e-6) << "0.64 is capped";
}

TEST (FamilyLookAndFeel, OpacityBecomesTheNearestAlphaByte)
{
    // Rounded, not cut off: 0.25 * 255 = 63.75 gives 64 and 0.15 * 255 = 38.25 gives 38. Values
    // outside 0 to 1 are held at the ends, as a byte would otherwise wrap.
    const std::pair<float, int> cases[] = { { -0.5f, 0 }, { 0.0f, 0 }, { 0.15f, 38 }, { 0.25f, 64 },
                                            { 0.4f, 102 }, { 0.512f, 131 }, { 1.0f, 255 }, { 1.7f, 255 } };
    for (auto [opacity, alpha] : cases)
        EXPECT_EQ ((int) family::alphaFor (opacity), alpha) << opacity;
    // 0.4 * 255 = 102 = 0x66 replaces the alpha, and the colour channels stay as they are.
    EXPECT_EQ (family::withOpacity (juce::Colour (0xFF123456), 0.4f).getARGB(), 0x66123456u);
}

TEST (FamilyLookAndFeel, ThumbRadiusFollowsTheSliderStyle)
{
    FamilyLookAndFeel lf;
    struct Case
    {
        juce::Slider::SliderStyle style;
        int width, expected;
    };
    // The vertical slider is 15 pixels wide, so its radius is half of that, rounded down to 7. A
    // radius of 12 would need 24 pixels and be clipped.
    const Case cases[] = {
        { juce::Slider::LinearHorizontal, 300, 14 }, { juce::Slider::LinearBar, 300, 14 },
        { juce::Slider::TwoValueHorizontal, 300, 14 }, { juce::Slider::ThreeValueHorizontal, 300, 14 },
        { juce::Slider::RotaryHorizontalVerticalDrag, 80, 12 }, { juce::Slider::LinearVertical, 15, 7 },
    };
    for (const auto& c : cases)
    {
        juce::Slider s (c.style, juce::Slider::NoTextBox);
        s.setSize (c.width, 40);
        EXPECT_EQ (lf.getSliderThumbRadius (s), c.expected) << (int) c.style;
    }
}

TEST (FamilyFont, UsesAnInstalledFaceWithMetricsAndKeepsLightLighter)
{
    const auto regular = familyFont (12.0f, false);
    const auto light = familyFont (12.0f, true);
    EXPECT_FLOAT_EQ (regular.getHeight(), 12.0f);

    for (const auto& f : { regular, light })
    {
        // A font can be made with a name that is not installed and still draw in a substitute
        // face, so the style is looked up among the installed ones.
        EXPECT_TRUE (juce::Font::findAllTypefaceStyles (f.getTypefaceName()).contains (f.getTypefaceStyle()))
            << f.getTypefaceName() << " " << f.getTypefaceStyle() << " is not installed";
        EXPECT_GT (f.getAscent(), 0.0f);
        EXPECT_GT (f.getStringWidthFloat ("Sensitivity"), 20.0f);
    }
    // The face depends on the machine, so the log shows which one the results belong to.
    std::cout << "familyFont: regular = " << family::familyFontFace (false)
              << ", light = " << family::familyFontFace (true) << std::endl;

    // The same words carry visibly less ink in the light weight.
    auto ink = [] (const juce::Font& f) {
        auto img = picture (400, 60, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::black);
            // Drawn at 40 instead of 12, where the difference in stroke width is not lost in soft
            // edges.
            g.setFont (f.withHeight (40.0f));
            g.drawText ("Snare 24 dB", 0, 0, 400, 60, juce::Justification::centredLeft);
        });
        return inkInRows (img, 0, 60);
    };
    // The light weight must save more than 15 % of the ink, so falling back to the regular face
    // fails here. Multiplying first keeps the precision, and 6.1 million * 85 still fits an int.
    EXPECT_LT (ink (light), ink (regular) * 85 / 100);
}

TEST (FamilyLookAndFeel, CaptionStaysInTheTop14Pixels)
{
    FamilyLookAndFeel lf;
    // The area is 30 pixels high, so text centred in it would reach below row 14 and fail the
    // second check.
    auto img = picture (200, 30, [&] (juce::Graphics& g) { family::drawCaption (g, lf, "Sensitivity", { 0, 0, 200, 30 }); });
    EXPECT_GT (inkInRows (img, 0, 14), 0);
    EXPECT_EQ (inkInRows (img, 14, 30), 0);

    // In the muted colour: the most opaque pixel of the small text is it.
    juce::Colour darkest = juce::Colours::transparentBlack;
    // Edge pixels of small text are partly transparent, and their stored colour is less exact. The
    // most opaque pixel is the best sample of the colour that was set.
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 14; ++y)
            if (img.getPixelAt (x, y).getAlpha() > darkest.getAlpha())
                darkest = img.getPixelAt (x, y);
    // Makes sure the sample is nearly solid before its colour is compared. The tolerance of 3
    // leaves room for rounding at an alpha below 255.
    EXPECT_GT (darkest.getAlpha(), 200);
    EXPECT_LE (familytest::channelDistance (darkest, lf.getPalette().textMuted), 3);

    // Upper case: the same ink as the caption written in capitals.
    auto upper = picture (200, 30, [&] (juce::Graphics& g) { family::drawCaption (g, lf, "SENSITIVITY", { 0, 0, 200, 30 }); });
    // Lower-case letters would leave a different amount of ink, so equal sums show that the
    // caption was turned into capitals.
    EXPECT_EQ (inkInRows (img, 0, 14), inkInRows (upper, 0, 14));
}
