// The editor in a real window on an X display, over the analysed demo kit,
// driven by real mouse events (xdotool). Screenshots of the screen are kept
// under build/test-artifacts/editor for a person to look at.
//
// Needs an X display: tests/editor/run-real-window.sh starts `Xvfb :99` and
// runs it. Without a usable display, or without xdotool, it skips and says why.
#include "demo/DemoKit.h"
#include "editor/QuorbleEditor.h"
#include "shell/PluginProcessor.h"
#include "support/TestHelpers.h"
#include "FakeEditorHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace testing_support;

namespace
{
juce::AudioBuffer<float> bufferOf (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b (1, (int) samples.size());
    b.copyFrom (0, 0, samples.data(), (int) samples.size());
    return b;
}

/** Whether the X display had the WM_PROTOCOLS family of atoms before anything
    in this process opened it. Without a window manager a fresh X server lacks
    them; JUCE looks them up once, when it first opens the display, and a
    window made after that ends the process with BadAtom. So the question is
    asked before main, while nothing has opened the display yet. */
const bool windowManagerAtomsAtStart = [] {
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return false;
    FILE* out = ::popen ("xlsatoms -name WM_PROTOCOLS 2>/dev/null", "r");
    if (out == nullptr)
        return false;
    char line[256] = {};
    const bool found = std::fgets (line, sizeof (line), out) != nullptr && std::strstr (line, "WM_PROTOCOLS") != nullptr;
    ::pclose (out);
    return found;
}();

/** Why the real-window test cannot run here, or empty when it can. */
juce::String whyNoRealWindow()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return "no X display (start `Xvfb :99` and set DISPLAY=:99 to run it)";
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        return "xdotool is not installed (scripts/setup.sh installs it)";
    if (! windowManagerAtomsAtStart)
        return "the X display had no window manager atoms when the tests started "
               "(tests/editor/run-real-window.sh makes them)";
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return juce::String ("the X display ") + display + " cannot be opened";
    return {};
}

bool run (const juce::StringArray& command)
{
    juce::ChildProcess p;
    if (! p.start (command, 0))
        return false;
    p.waitForProcessToFinish (10000);
    return p.getExitCode() == 0;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Moves the real pointer to a point of c and clicks there. */
void clickAt (juce::Component& c, juce::Point<float> local)
{
    const auto p = c.localPointToGlobal (local).roundToInt();
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "sleep", "0.1", "click", "1" }));
    pump (300);
}

/** An X window dump (xwd) of 24 or 32 bits per pixel in true or direct
    colour, read into an image; an invalid image for anything else. */
juce::Image readXwd (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 100)
        return {};
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    auto field = [&] (int i) { return (juce::uint32) juce::ByteOrder::bigEndianInt (bytes + 4 * i); };
    const auto headerSize = field (0), width = field (4), height = field (5), byteOrder = field (7);
    const auto bitsPerPixel = field (11), bytesPerLine = field (12), visualClass = field (13);
    const auto redMask = field (14), greenMask = field (15), blueMask = field (16), colours = field (19);
    const size_t start = headerSize + 12u * colours;
    // True or direct colour (4 or 5) with whole-byte pixels.
    if ((bitsPerPixel != 32 && bitsPerPixel != 24) || (visualClass != 4 && visualClass != 5) || width == 0
        || data.getSize() < start + (size_t) bytesPerLine * height)
        return {};

    auto channel = [] (juce::uint32 pixel, juce::uint32 mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1u) == 0) { mask >>= 1; ++shift; }
        return (juce::uint8) ((pixel >> shift) & mask);
    };
    juce::Image img (juce::Image::RGB, (int) width, (int) height, false);
    const int bpp = (int) bitsPerPixel / 8;
    for (juce::uint32 y = 0; y < height; ++y)
        for (juce::uint32 x = 0; x < width; ++x)
        {
            const auto* px = bytes + start + (size_t) y * bytesPerLine + (size_t) x * (size_t) bpp;
            juce::uint32 v = 0;
            for (int b = 0; b < bpp; ++b)
                v |= (juce::uint32) px[b] << (byteOrder == 0 ? 8 * b : 8 * (bpp - 1 - b));
            img.setPixelAt ((int) x, (int) y, juce::Colour (channel (v, redMask), channel (v, greenMask), channel (v, blueMask)));
        }
    return img;
}

/** A screenshot of the screen's top-left corner of the given size, kept as PNG. */
void screenshot (const juce::String& name, juce::Rectangle<int> area)
{
    const auto file = editortest::artifactsFolder().getChildFile (name);
    const auto xwd = file.withFileExtension ("xwd");
    file.deleteFile();
    ASSERT_TRUE (run ({ "xwd", "-root", "-silent", "-out", xwd.getFullPathName() }));
    const auto screen = readXwd (xwd);
    xwd.deleteFile();
    ASSERT_TRUE (screen.isValid()) << "the screen dump is not 24/32-bit true colour";
    const auto shot = screen.getClippedImage (area.getIntersection (screen.getBounds()));
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
}

/** The analysed demo kit with one bound instance on the snare top track.
    The document is declared after the processor, so it unbinds it first. */
struct KitSession
{
    QuorbleProcessor processor;
    Document doc;
    quorble::demo::DemoTake take = quorble::demo::DemoKit::render (44100.0, 7, 12.0);

    bool analyse()
    {
        std::vector<arahost::ScriptedHost::Track> tracks;
        for (size_t i = 0; i < take.tracks.size(); ++i)
            tracks.push_back (doc.host.addTrack (take.tracks[i].name, bufferOf (take.tracks[i].samples),
                                                 take.sampleRate, (int) i));
        doc.host.bind (processor);
        doc.host.assignRegion (processor, tracks[1].region);
        if (! doc.measureAll())
            return false;
        return arahost::ScriptedHost::runMessageThreadUntil ([&] {
            doc.tick();
            return doc.controller.currentResults() != nullptr && ! doc.controller.analysing.load();
        }, 60000);
    }
};
} // namespace

TEST (RealWindow, PickSoloAndKnobByRealMouseOverTheDemoKit)
{
    const auto why = whyNoRealWindow();
    if (why.isNotEmpty())
        GTEST_SKIP() << "real-window test skipped: " << why;

    KitSession s;
    ASSERT_TRUE (s.analyse());
    const auto data = s.processor.getDisplay().data;
    ASSERT_NE (data, nullptr);
    for (const auto& lane : data->lanes)
        EXPECT_TRUE (std::any_of (lane.marks.begin(), lane.marks.end(), [] (auto& m) { return m.kind == quorble::kept; }))
            << lane.name << " has no kept hits to show";

    std::unique_ptr<juce::AudioProcessorEditor> window (s.processor.createEditor());
    auto& editor = dynamic_cast<QuorbleEditor&> (*window);
    auto& content = editor.content;
    editor.setTopLeftPosition (0, 0);
    editor.addToDesktop (0);
    editor.setVisible (true);
    editor.toFront (false);
    pump (800);

    ASSERT_TRUE (content.lanes.hasLanes());
    ASSERT_EQ (content.lanes.pills.size(), 2 * s.take.tracks.size()) << "the lanes were not painted";
    const auto own = content.currentId();

    // The name of the first lane (the kick) picks it; nothing is soloed or sought.
    const auto kickName = content.lanes.pills[1];
    ASSERT_FALSE (kickName.solo);
    clickAt (content.lanes, kickName.bounds.getCentre());
    EXPECT_EQ (content.pickedId, kickName.id);
    EXPECT_NE (content.currentId(), own);
    EXPECT_TRUE (s.doc.host.seekRequests().empty());
    EXPECT_EQ (s.processor.getDisplay().soloKey, "");

    // Its S solos it, for every instance.
    clickAt (content.lanes, content.lanes.pills[0].bounds.getCentre());
    pump (200);
    EXPECT_EQ (s.processor.getDisplay().soloKey, kickName.id);
    EXPECT_EQ (content.lanes.soloKey, kickName.id);

    // Dragging the sensitivity knob up writes the picked track's settings,
    // and the poll leaves the knob alone while it is held.
    const auto before = s.processor.getSettings (kickName.id).sensitivityDb;
    const auto knob = content.sensitivity.getScreenBounds().getCentre();
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (knob.x), juce::String (knob.y), "sleep", "0.1",
                        "mousedown", "1", "sleep", "0.1", "mousemove", juce::String (knob.x),
                        juce::String (knob.y - 20), "sleep", "0.1", "mousemove", juce::String (knob.x),
                        juce::String (knob.y - 60) }));
    pump (400);
    EXPECT_EQ (content.lanes.captionKind, 1) << "the held knob's caption is shown on the lane";
    screenshot ("window-light.png", editor.getScreenBounds());
    ASSERT_TRUE (run ({ "xdotool", "mouseup", "1" }));
    pump (300);
    const auto after = s.processor.getSettings (kickName.id).sensitivityDb;
    EXPECT_GT (after, before);
    EXPECT_EQ (content.sensitivity.getValue(), (double) after);

    // A click in the lanes asks the host to move the playhead.
    clickAt (content.lanes, { content.lanes.getWidth() * 0.5f, 60.0f });
    EXPECT_EQ (s.doc.host.seekRequests().size(), 1u);

    // The theme button switches to dark.
    clickAt (content.themeButton, content.themeButton.getLocalBounds().getCentre().toFloat());
    pump (300);
    EXPECT_TRUE (content.lookAndFeel.isDark());
    run ({ "xdotool", "mousemove", "5", "5" });
    pump (300);
    screenshot ("window-dark.png", editor.getScreenBounds());

    s.processor.setDarkMode (false);
    window.reset();
}
