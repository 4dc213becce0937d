#pragma once

// A real window on an X display, driven by real mouse and keyboard events
// (xdotool), with screenshots of the screen (xwd). The run-real-window.sh
// scripts start a private X server; without a usable display the tests skip.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace realwindow
{
/** Whether the X display had the WM_PROTOCOLS family of atoms before anything
    in this process opened it. Without a window manager a fresh X server lacks
    them; JUCE looks them up once, when it first opens the display, and a
    window made after that ends the process with BadAtom. So the question is
    asked before main, while nothing has opened the display yet. */
inline const bool windowManagerAtomsAtStart = [] {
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
inline juce::String whyNoRealWindow()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return "no X display (start `Xvfb :99` and set DISPLAY=:99 to run it)";
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        return "xdotool is not installed (scripts/setup.sh installs it)";
    if (! windowManagerAtomsAtStart)
        return "the X display had no window manager atoms when the tests started "
               "(tests/support/run-real-window.sh makes them)";
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return juce::String ("the X display ") + display + " cannot be opened";
    return {};
}

inline bool run (const juce::StringArray& command)
{
    juce::ChildProcess p;
    if (! p.start (command, 0))
        return false;
    p.waitForProcessToFinish (10000);
    return p.getExitCode() == 0;
}

inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Moves the real pointer to a point of c and clicks there. */
inline void clickAt (juce::Component& c, juce::Point<float> local)
{
    const auto p = c.localPointToGlobal (local).roundToInt();
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "sleep", "0.1", "click", "1" }));
    pump (300);
}

/** An X window dump (xwd) of 24 or 32 bits per pixel in true or direct
    colour, read into an image; an invalid image for anything else. */
inline juce::Image readXwd (const juce::File& file)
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

/** The whole screen (a laptop's, 1366x768, under run-real-window.sh). */
inline juce::Rectangle<int> screenArea()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr ? display->totalArea : juce::Rectangle<int> (0, 0, 1366, 768);
}

/** A screenshot of an area of the screen, kept as PNG. */
inline void screenshot (const juce::File& file, juce::Rectangle<int> area)
{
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

/** Why the app's tests cannot play into JACK here (empty when they can). */
inline juce::String whyNoJack()
{
    if (std::getenv ("JACK_DEFAULT_SERVER") == nullptr)
        return "no JACK server named in JACK_DEFAULT_SERVER (tests/support/run-real-window.sh starts one)";
    if (! run ({ "jack_lsp" }))
        return "the JACK server does not answer";
    return {};
}

/** Where a test program's screenshots and recordings go: test-artifacts/<which>. */
inline juce::File artifactsFolder (const juce::String& which)
{
    auto dir = juce::File (HUSHLING_BINARY_DIR).getChildFile ("test-artifacts").getChildFile (which);
    dir.createDirectory();
    return dir;
}
} // namespace realwindow
