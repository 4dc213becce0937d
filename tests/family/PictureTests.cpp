// Every widget and the standard controls drawn headless in both themes. The
// pictures are kept under build/test-artifacts/family for a person to look
// at; a few pixels are checked against the palette.
#include "family/BypassStrip.h"
#include "family/FamilyLookAndFeel.h"
#include "family/HelpButton.h"
#include "family/SegmentedSwitch.h"
#include "family/ThemeButton.h"
#include "family/ZoomButtons.h"
#include "shell/UserOptions.h"
#include "FamilyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using familytest::blended;
using familytest::channelDistance;

namespace
{
// Renders widgets into an image and compares chosen pixels with colours from the same look and
// feel's palette. Sheet fixes the layout and state, partly by writing fields such as hover that
// the mouse would normally set, and the first test takes its sample points from those bounds and
// values, so the two must change together. The other tests put widgets in a bare holder, to follow
// a click on the help button and to draw at tiny sizes. The Boolean parameter runs each test once
// per theme.
constexpr float rotaryStart = juce::MathConstants<float>::pi * 1.2f; // JUCE's default rotary angles
// The sweep is 1.6 pi, or 288 degrees, and its middle is 2 pi, so proportion 0.5 points straight
// up.
constexpr float rotaryEnd = juce::MathConstants<float>::pi * 2.8f;

/** A sheet of every widget, on the editor's background. */
struct Sheet : juce::Component
{
    FamilyLookAndFeel& lf;
    SegmentedSwitch drums { juce::StringArray { "Kick", "Snare", "Tom", "Bottom" } };
    ZoomButtons zoom;
    ThemeButton theme;
    HelpButton help;
    family::BypassStrip strip;
    family::BypassToggle bypassOff;
    juce::Slider bipolarKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Slider leafKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Slider centredKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Slider valueKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider fader { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::ToggleButton listenOn { "Listen" }, listenOff { "Solo" };
    juce::TextButton action { "Analyse" }, quiet { "Reset" }, disabled { "Off" };

    explicit Sheet (FamilyLookAndFeel& l) : lf (l)
    {
        setLookAndFeel (&lf);
        setSize (560, 330);

        drums.setBounds (20, 34, 262, 28);
        drums.selected = 1;
        drums.hover = 2;
        zoom.setBounds (320, 34, ZoomButtons::rowWidth, 28);
        zoom.zoomInEnabled = false;
        zoom.hover = ZoomButtons::zoomIn; // hovered but disabled: must not light up
        theme.setBounds (490, 34, 28, 28);
        help.setBounds (520, 34, 28, 28);

        bipolarKnob.setRange (-24.0, 24.0);
        // The range goes in first because setValue clamps to the current one, which is 0 to 10 on
        // a new slider. Here 12 lies at (12 + 24) / 48 = 0.75 of the sweep and zero at 0.5, so the
        // value arc runs between those.
        bipolarKnob.setValue (12.0);
        bipolarKnob.setBounds (20, 90, 100, 100);
        leafKnob.setRange (0.0, 100.0);
        leafKnob.setValue (60.0);
        leafKnob.getProperties().set ("leaf", true);
        leafKnob.setBounds (130, 90, 100, 100);
        centredKnob.setRange (-24.0, 24.0);
        centredKnob.setValue (0.0);
        centredKnob.setBounds (240, 90, 100, 100);
        valueKnob.setRange (0.0, 1000.0, 1.0);
        valueKnob.setValue (500.0);
        valueKnob.setTextValueSuffix (" ms");
        valueKnob.setBounds (350, 80, 100, 120);

        fader.setRange (-12.0, 12.0);
        fader.setValue (6.0);
        fader.setBounds (20, 210, 250, 30);
        listenOn.setToggleState (true, juce::dontSendNotification);
        listenOn.setBounds (290, 212, 80, 26);
        listenOff.setBounds (380, 212, 80, 26);
        action.setBounds (20, 250, 90, 26);
        quiet.setBounds (120, 250, 90, 26);
        quiet.getProperties().set ("quiet", true);
        disabled.setBounds (220, 250, 90, 26);
        disabled.setEnabled (false);
        bypassOff.setBounds (330, 250, 84, 26);

        strip.setBounds (0, 284, 560, 46);
        strip.toggle.setToggleState (true, juce::dontSendNotification);

        // A snapshot paints visible children alone, so a widget left out of this list is missing
        // from the picture without any error. The sheet's members own the widgets;
        // addAndMakeVisible just links them.
        for (auto* c : std::initializer_list<juce::Component*> { &drums, &zoom, &theme, &help, &bipolarKnob, &leafKnob,
                                                                 &centredKnob, &valueKnob, &fader, &listenOn, &listenOff,
                                                                 &action, &quiet, &disabled, &bypassOff, &strip })
            addAndMakeVisible (c);
        // As the editor does after building its tree: value boxes take their
        // colours from the look and feel only when told of it.
        sendLookAndFeelChange();
    }

    ~Sheet() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        // A parent paints before its children, so translucent fills in the widgets mix with this
        // colour; the blended expectations in the test start from it.
        g.fillAll (lf.getPalette().background);
        family::drawCaption (g, lf, "Drum", { 20, 12, 262, 30 });
        family::drawCaption (g, lf, "Zoom", { 320, 12, ZoomButtons::rowWidth, 30 });
        family::drawCaption (g, lf, "Depth", { 20, 72, 100, 30 });
        family::drawCaption (g, lf, "Pitch", { 130, 72, 100, 30 });
        family::drawCaption (g, lf, "Centred", { 240, 72, 100, 30 });
        family::drawCaption (g, lf, "Tail", { 350, 64, 100, 30 });
    }

    /** A point on a rotary knob's arc, at the given proportion of its sweep. */
    static juce::Point<int> onArc (const juce::Slider& knob, float proportion)
    {
        // The insets of 6 and 2 have to agree with where the look and feel draws its arc. Angles
        // run clockwise from straight up, hence sine for x and minus cosine for y. For a 100 x 100
        // knob the radius is 88 / 2 - 2 = 42; proportion 0.6 gives 2.16 pi, 28.8 degrees past the
        // top, and the point (70, 13) within the knob.
        const auto box = knob.getLocalBounds().toFloat().reduced (6.0f);
        const float radius = std::min (box.getWidth(), box.getHeight()) / 2.0f - 2.0f;
        const float angle = rotaryStart + proportion * (rotaryEnd - rotaryStart);
        const auto c = box.getCentre();
        return { juce::roundToInt (c.x + radius * std::sin (angle)), juce::roundToInt (c.y - radius * std::cos (angle)) };
    }
};

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

void keep (const juce::Image& img, const juce::String& name)
{
    auto file = familytest::artifactsFolder().getChildFile (name);
    // A FileOutputStream appends to a file that exists, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A fatal assertion in a helper leaves the helper alone: the calling test is marked failed but
    // goes on to its pixel checks.
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (img, out));
}

class Pictures : public ::testing::TestWithParam<bool>
{
};
} // namespace

TEST_P (Pictures, WidgetsDrawInThePalettesColours)
{
    const bool dark = GetParam();
    FamilyLookAndFeel lf;
    lf.setDark (dark);
    // The saved option may be off from an earlier run, and the help disc checked near the end is
    // accent when help is on.
    family::setHelpOn (true);
    // Taken after setDark, since p is a copy and would keep the other theme's colours.
    const auto p = lf.getPalette();

    Sheet sheet (lf);
    const auto img = snapshot (sheet);
    keep (img, dark ? "widgets-dark.png" : "widgets-light.png");
    keep (sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 2.0f),
          dark ? "widgets-dark@2x.png" : "widgets-light@2x.png");

    auto at = [&] (juce::Point<int> pt) { return img.getPixelAt (pt.x, pt.y); };
    auto expectNear = [&] (juce::Point<int> pt, juce::Colour want, int tolerance, const char* what) {
        EXPECT_LE (channelDistance (at (pt), want), tolerance)
            << what << " at " << pt.x << "," << pt.y << ": got " << at (pt).toDisplayString (false)
            << ", want " << want.toDisplayString (false);
    };

    // Arcs are 3 pixels wide around a line that falls between pixel centres:
    // the best of the 3 x 3 pixels around the point must match.
    auto expectNearby = [&] (juce::Point<int> pt, juce::Colour want, int tolerance, const char* what) {
        int best = 256;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                best = std::min (best, channelDistance (at (pt + juce::Point<int> (dx, dy)), want));
        EXPECT_LE (best, tolerance) << what << " near " << pt.x << "," << pt.y << ": got "
                                    << at (pt).toDisplayString (false) << ", want " << want.toDisplayString (false);
    };

    expectNear ({ 3, 3 }, p.background, 0, "background");

    // Rotary arcs: value from the zero of a bipolar range, from the start of
    // a plain one, in green on a "leaf" knob; none for a centred bipolar knob.
    auto off = [] (const juce::Slider& k, juce::Point<int> pt) { return pt + k.getPosition(); };
    // 0.6 lies between zero at 0.5 and the value at 0.75. The next two points sit on either side
    // of that stretch, at 0.35 and 0.9, and must show the bare track.
    expectNearby (off (sheet.bipolarKnob, Sheet::onArc (sheet.bipolarKnob, 0.6f)), p.accent, 3, "bipolar value arc");
    expectNearby (off (sheet.bipolarKnob, Sheet::onArc (sheet.bipolarKnob, 0.35f)), p.track, 3, "bipolar arc below zero");
    expectNearby (off (sheet.bipolarKnob, Sheet::onArc (sheet.bipolarKnob, 0.9f)), p.track, 3, "bipolar arc beyond value");
    // The value is 60 of 100, so the arc covers 0 to 0.6; a point at 0.05 would stay bare if the
    // arc began in the middle.
    expectNearby (off (sheet.leafKnob, Sheet::onArc (sheet.leafKnob, 0.05f)), p.good, 3, "leaf arc from the start");
    expectNearby (off (sheet.centredKnob, Sheet::onArc (sheet.centredKnob, 0.6f)), p.track, 3, "no arc at zero");

    // The engaged bypass toggle is filled with danger; the idle one is not.
    const auto toggle = sheet.strip.toggle.getBounds() + sheet.strip.getPosition();
    // The toggle's bounds are relative to the strip, so the strip's position was added above.
    // Eight pixels in from the left keeps the sample off the text.
    expectNear ({ toggle.getX() + 8, toggle.getCentreY() }, p.danger, 1, "engaged bypass");
    expectNear ({ sheet.bypassOff.getX() + 8, sheet.bypassOff.getBounds().getCentreY() }, p.background, 1, "idle bypass");
    expectNear ({ 5, sheet.strip.getBottom() - 3 }, p.backgroundLow, 0, "bypass strip");

    // The switch: the selected segment is raised, the hovered one half so.
    const auto drums = sheet.drums.getBounds();
    // The well is mixed over the background first and the hover colour over that result, so the
    // hovered segment's expectation takes this colour as its base.
    const auto wellUnder = blended (p.background, p.well, 0x73);
    // Segments are 65 wide here, drawn from x = 3 + 65 i; sample left of the labels.
    expectNear ({ drums.getX() + 3 + 65 + 6, drums.getY() + 14 }, p.raised, 2, "selected segment");
    expectNear ({ drums.getX() + 3 + 130 + 6, drums.getY() + 14 }, blended (wellUnder, p.raised, 0x8C), 3,
                "hovered segment");
    expectNear ({ drums.getX() + 3 + 195 + 6, drums.getY() + 14 }, wellUnder, 3, "idle segment");

    // Zoom row: active follow button in accent, the hovered disabled button
    // keeps its idle fill.
    const auto zoom = sheet.zoom.getPosition();
    expectNear (zoom + juce::Point<int> { 122, 20 }, blended (p.background, p.accent, 0xE6), 3, "follow active");
    // The expected colour is the same as for the idle fit button in the next check, which is what
    // shows that the hover set in Sheet is ignored.
    expectNear (zoom + juce::Point<int> { 41, 14 }, blended (p.background, p.track, 0x73), 3, "disabled zoom in");
    expectNear (zoom + juce::Point<int> { 77, 14 }, blended (p.background, p.track, 0x73), 3, "idle fit");

    // Help on: the "?" sits on an accent disc.
    expectNear (sheet.help.getBounds().getCentre() + juce::Point<int> { -6, 0 }, p.accent, 2, "help on");

    // Buttons: accent fill, quiet ones only outlined, disabled ones in track.
    expectNear ({ sheet.action.getX() + 8, sheet.action.getBounds().getCentreY() }, p.accent, 1, "text button");
    expectNear ({ sheet.quiet.getX() + 8, sheet.quiet.getBounds().getCentreY() }, p.background, 1, "quiet button");
    expectNear ({ sheet.disabled.getX() + 8, sheet.disabled.getBounds().getCentreY() }, p.track, 1, "disabled button");
}

TEST_P (Pictures, HelpButtonShowsTheNewStateRightAfterAClick)
{
    const bool dark = GetParam();
    FamilyLookAndFeel lf;
    lf.setDark (dark);
    family::setHelpOn (true);

    // The holder paints nothing itself, so pixels that no child covers stay transparent; the alpha
    // check below depends on that.
    juce::Component holder;
    holder.setLookAndFeel (&lf);
    holder.setSize (28, 28);
    HelpButton help;
    help.setBounds (0, 0, 28, 28);
    holder.addAndMakeVisible (help);

    // (8, 14) is six pixels left of the centre, on the disc but beside the question mark.
    auto paintedLeftOfCentre = [&] {
        holder.repaint();
        return snapshot (holder).getPixelAt (8, 14);
    };
    EXPECT_LE (channelDistance (paintedLeftOfCentre(), lf.getPalette().accent), 2);

    // Calling the handler runs the click at once, with no mouse event or message loop, so the next
    // snapshot has to show the new state.
    help.onClick();
    const auto img = snapshot (holder);
    keep (img, dark ? "help-off-dark.png" : "help-off-light.png");
    EXPECT_EQ (img.getPixelAt (8, 14).getAlpha(), 0) << "help off: only an outline is left";

    help.onClick();
    EXPECT_LE (channelDistance (paintedLeftOfCentre(), lf.getPalette().accent), 2);
    holder.setLookAndFeel (nullptr);
}

TEST_P (Pictures, DegenerateSizesDrawWithoutFailing)
{
    FamilyLookAndFeel lf;
    lf.setDark (GetParam());
    juce::Component holder;
    holder.setLookAndFeel (&lf);

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::Slider fader (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    fader.setRange (-1.0, 1.0);
    juce::ToggleButton toggle ("t");
    juce::TextButton button ("b");
    family::BypassToggle bypass;
    SegmentedSwitch drums { juce::StringArray { "A", "B" } };
    ZoomButtons zoom;
    for (auto* c : std::initializer_list<juce::Component*> { &knob, &fader, &toggle, &button, &bypass, &drums, &zoom })
    {
        holder.addAndMakeVisible (c);
        // Fixed insets do not fit in one pixel: the formula in onArc, for instance, would yield 0
        // / 2 - 2 = -2 as the radius.
        for (auto size : { juce::Point<int> (1, 1), juce::Point<int> (1, 30), juce::Point<int> (30, 1) })
        {
            holder.setSize (size.x, size.y);
            c->setBounds (0, 0, size.x, size.y);
            const auto img = snapshot (holder);
            EXPECT_EQ (img.getWidth(), size.x);
        }
        holder.removeChildComponent (c);
    }
    holder.setLookAndFeel (nullptr);
}

// Test names end in Light or Dark in place of the default indices 0 and 1.
INSTANTIATE_TEST_SUITE_P (Themes, Pictures, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "Dark" : "Light"; });
