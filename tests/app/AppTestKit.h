#pragma once

// The demo kit written as files for the app's tests, waiting for a
// session's analysis, and what the window's layout must hold to.

#include "app/lib/AboutPanel.h"
#include "app/lib/AppSession.h"
#include "app/lib/AppWindow.h"
#include "app/lib/MainWindow.h"
#include "ara/QuorbleDocumentController.h"
#include "editor/QuorbleEditor.h"
#include "editor/QuorbleEditorContent.h"
#include "editor/SummaryText.h"
#include "host/ScriptedHost.h"
#include "tool/lib/DemoFiles.h"

#include <gtest/gtest.h>

namespace apptest
{
/** A fresh folder in the test program's own home. */
inline juce::File freshFolder (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile (name, "");
    dir.createDirectory();
    return dir;
}

/** The demo kit's six mics as 24-bit WAVs, in mic order. */
inline juce::Array<juce::File> writeKit (const juce::File& folder, double seconds = 8.0)
{
    juce::String error;
    auto files = quorble::DemoFiles::write (folder, seconds, error);
    EXPECT_EQ (files.size(), 6) << error;
    return files;
}

/** The kit with more toms, "Tom 3" on (copies of Tom 2), up to `count`
    mics: as many lanes as a real session has (seven), or a big one's. */
inline juce::Array<juce::File> writeMics (const juce::File& folder, int count, double seconds = 4.0)
{
    auto files = writeKit (folder, seconds);
    for (int tom = 3; files.size() < count; ++tom)
    {
        const auto more = folder.getChildFile ("Tom " + juce::String (tom) + ".wav");
        EXPECT_TRUE (files[4].copyFileTo (more));
        files.add (more);
    }
    return files;
}

inline juce::Array<juce::File> writeSevenMics (const juce::File& folder, double seconds = 4.0)
{
    return writeMics (folder, 7, seconds);
}

/** The plug-in's document controller behind a session's host, for what the
    tests look at inside it (the app itself reaches only the plug-in's door). */
inline quorbleara::QuorbleDocumentController* controllerOf (hushlingapp::AppSession& session)
{
    return session.host().specialisation<quorbleara::QuorbleDocumentController>();
}

inline bool waitForAnalysis (hushlingapp::AppSession& session, int timeoutMs = 90000)
{
    return arahost::ScriptedHost::runMessageThreadUntil ([&] { return session.analysisDone(); }, timeoutMs);
}

/** Byte-for-byte equality of two files, with a readable failure. */
inline ::testing::AssertionResult sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    if (! a.loadFileAsData (x))
        return ::testing::AssertionFailure() << "cannot read " << a.getFullPathName();
    if (! b.loadFileAsData (y))
        return ::testing::AssertionFailure() << "cannot read " << b.getFullPathName();
    if (x != y)
        return ::testing::AssertionFailure() << a.getFullPathName() << " and " << b.getFullPathName() << " differ ("
                                             << x.getSize() << " and " << y.getSize() << " bytes)";
    return ::testing::AssertionSuccess();
}
/** Everything wrong with the window's layout as it stands: bar items outside
    the bar, over each other or too narrow for their text, an editor below its
    minimum, a lane's name pill under the time ruler. Empty when it holds. */
inline juce::StringArray layoutProblems (hushlingapp::MainComponent& content)
{
    juce::StringArray problems;
    const auto width = content.getWidth();
    const std::pair<juce::Component*, const char*> bar[] = {
        { &content.bar.menu, "menu" },           { &content.bar.openButton, "Open" },      { &content.bar.saveButton, "Save project" },
        { &content.bar.exportButton, "Export" }, { &content.bar.startButton, "Start" },    { &content.bar.playButton, "Play" },
        { &content.bar.position, "position" },   { &content.bar.status, "status" },        { &content.bar.outputLabel, "Output label" },
        { &content.bar.level, "output level" },  { &content.bar.meter, "meter" },          { &content.bar.audioButton, "Audio settings" },
    };
    for (size_t i = 0; i < std::size (bar); ++i)
    {
        const auto [c, name] = bar[i];
        const auto b = c->getBounds();
        if (! c->isVisible() || b.isEmpty() || b.getX() < 0 || b.getRight() > width || b.getBottom() > content.barHeight)
            problems.add (juce::String (name) + " is not wholly in the bar: " + b.toString());
        for (size_t j = i + 1; j < std::size (bar); ++j)
            if (b.intersects (bar[j].first->getBounds()))
                problems.add (juce::String (name) + " overlaps " + bar[j].second);
        if (auto* button = dynamic_cast<juce::TextButton*> (c))
            if (familyFont (13.0f, false).getStringWidthFloat (button->getButtonText()) + 8.0f > (float) b.getWidth())
                problems.add ("'" + button->getButtonText() + "' does not fit its button (" + juce::String (b.getWidth()) + " px)");
    }
    int menuWidth = 0;
    for (int i = 0; i < content.getMenuBarNames().size(); ++i)
        menuWidth += content.getLookAndFeel().getMenuBarItemWidth (content.bar.menu, i, content.getMenuBarNames()[i]);
    if (menuWidth > content.bar.menu.getWidth())
        problems.add ("the menus need " + juce::String (menuWidth) + " px, they have " + juce::String (content.bar.menu.getWidth()));
    const auto position = content.bar.position.getFont().getStringWidthFloat ("00:00.000 / 00:00.000");
    if (position > (float) content.bar.position.getWidth())
        problems.add ("the position needs " + juce::String (position) + " px, it has " + juce::String (content.bar.position.getWidth()));
    if (content.bar.status.getWidth() < 150)
        problems.add ("the audio state has " + juce::String (content.bar.status.getWidth()) + " px");

    if (auto* e = dynamic_cast<QuorbleEditor*> (content.getEditor()))
    {
        if (e->getBottom() > content.getHeight() || e->getHeight() < 560 || e->getWidth() < 640)
            problems.add ("the editor is " + e->getBounds().toString() + " in " + content.getLocalBounds().toString());
        // Every control in the window, a knob with its value box.
        auto& c = e->content;
        const std::pair<juce::Component*, const char*> controls[] = {
            { &c.sensitivity, "Sensitivity" }, { &c.tail, "Tail" },     { &c.depth, "Depth" },         { &c.clean, "Clean" },
            { &c.pitch, "Pitch" },             { &c.drumSwitch, "drum switch" }, { &c.listenButton, "Listen" },
            { &c.bypassStrip, "Bypass" },      { &c.themeButton, "theme" },      { &c.helpButton, "help" },
            { &c.zoom, "zoom" },               { &c.lanes, "lanes" },
        };
        for (const auto& [control, name] : controls)
        {
            const auto where = content.getLocalArea (control->getParentComponent(), control->getBounds());
            if (! control->isVisible() || ! content.getLocalBounds().contains (where))
                problems.add (juce::String (name) + " is out of the window: " + where.toString());
        }
        // The pills are laid out by painting.
        auto& lanes = e->content.lanes;
        juce::Image image (juce::Image::ARGB, std::max (1, lanes.getWidth()), std::max (1, lanes.getHeight()), true);
        juce::Graphics g (image);
        lanes.paintEntireComponent (g, false);
        const float rulerTop = (float) lanes.getHeight() - 48.0f;
        for (const auto& pill : lanes.pills)
            if (pill.bounds.getBottom() > rulerTop)
                problems.add ("the pill of '" + juce::String (pill.id) + "' reaches " + juce::String (pill.bounds.getBottom())
                              + ", under the ruler at " + juce::String (rulerTop));

        // Every track's summary shows whole, as the editor lays it out.
        if (const auto data = e->content.display.data)
            for (const auto& lane : data->lanes)
            {
                const auto text = quorble::laneSummaryText (lane);
                auto glyphs = QuorbleEditorContent::summaryGlyphs (text, e->content.summaryArea);
                juce::String shown;
                for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                    if (! glyphs.getGlyph (i).isWhitespace())
                        shown += glyphs.getGlyph (i).getCharacter();
                if (shown != text.removeCharacters (" "))
                    problems.add ("the summary of '" + juce::String (lane.id) + "' is cut in " + e->content.summaryArea.toString()
                                  + ": " + text);
            }
    }
    return problems;
}

/** WCAG's contrast ratio of two colours (1 to 21; 4.5 is enough for text). */
inline double contrast (juce::Colour a, juce::Colour b)
{
    auto luminance = [] (juce::Colour c) {
        auto channel = [] (float v) { return v <= 0.03928f ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel (c.getFloatRed()) + 0.7152 * channel (c.getFloatGreen()) + 0.0722 * channel (c.getFloatBlue());
    };
    const auto x = luminance (a), y = luminance (b);
    return (std::max (x, y) + 0.05) / (std::min (x, y) + 0.05);
}
} // namespace apptest
