#pragma once

// A stand-in for the plug-in behind the editor: a hand-made snapshot, a
// settings map, and a record of every command the editor sent.
#include "shell/EditorHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace editortest
{
struct FakeEditorHost : quorble::EditorHost
{
    quorble::Display display;
    bool bound = true;
    bool dark = false;
    bool bypassed = false;
    quorble::Playhead playhead;
    std::map<std::string, quorble::Settings> settings;

    std::vector<double> seeks;
    std::vector<std::string> solos;
    std::vector<bool> listens;
    int setSettingsCalls = 0;

    quorble::Display getDisplay() const override { return display; }
    bool isBoundToHost() const override { return bound; }
    quorble::Settings getSettings (const std::string& id) const override
    {
        auto it = settings.find (id);
        return it != settings.end() ? it->second : quorble::defaultSettings (quorble::Drum::snare);
    }
    void setSettings (const std::string& id, const quorble::Settings& s) override
    {
        settings[id] = s;
        ++setSettingsCalls;
    }
    void setListen (bool on) override { listens.push_back (on); }
    quorble::Playhead playheadNow() const override { return playhead; }
    void setSolo (const std::string& id) override
    {
        solos.push_back (id);
        display.soloKey = id;
    }
    void seekTo (double seconds) override { seeks.push_back (seconds); }
    bool isDarkMode() const override { return dark; }
    void setDarkMode (bool d) override { dark = d; }
    bool isBypassed() const override { return bypassed; }
    void setBypassed (bool b) override { bypassed = b; }

    // Hand edits kept as the controller keeps them, at the place given
    // (milliseconds), an edit within 10 ms of another replacing it.
    std::map<std::string, std::vector<quorble::HandEdit>> hand;
    bool editHit (const std::string& id, double seconds, quorble::HandAction action) override
    {
        auto& edits = hand[id];
        const auto at = (long long) std::llround (seconds * 1000.0);
        edits.erase (std::remove_if (edits.begin(), edits.end(), [at] (const quorble::HandEdit& e) { return std::llabs (e.sample - at) <= 10; }),
                     edits.end());
        if (action != quorble::handNone)
            edits.push_back ({ "source", at, action });
        return true;
    }
    std::vector<quorble::HandEdit> getHandEdits (const std::string& id) const override
    {
        const auto it = hand.find (id);
        return it != hand.end() ? it->second : std::vector<quorble::HandEdit> {};
    }
    void setHandEdits (const std::string& id, std::vector<quorble::HandEdit> edits) override { hand[id] = std::move (edits); }
};

/** A lane with a steady level, a gate that keeps the first half of every
    second and hits at the given times. */
inline quorble::DisplayLane lane (const std::string& id, const std::string& name, double seconds,
                                  std::vector<quorble::DisplayLane::Mark> marks = {})
{
    quorble::DisplayLane l;
    l.id = id;
    l.name = name;
    l.hasLevels = true;
    const auto steps = (size_t) (seconds * 100.0);
    l.levels.resize (steps);
    l.gateDb.resize (steps);
    for (size_t i = 0; i < steps; ++i)
    {
        const double phase = (double) (i % 50) / 50.0; // a hit every half second, decaying
        l.levels[i] = (float) (-12.0 - 40.0 * phase);
        l.gateDb[i] = (i % 100) < 40 ? 0.0f : -40.0f;
    }
    l.marks = std::move (marks);
    return l;
}

/** Data of the given lanes on a time line of the given length. */
inline std::shared_ptr<const quorble::DisplayData> data (std::vector<quorble::DisplayLane> lanes, double length)
{
    auto d = std::make_shared<quorble::DisplayData>();
    d->lanes = std::move (lanes);
    d->lengthSeconds = length;
    d->pieceCount = (int32_t) d->lanes.size();
    d->levelLaneCount = d->pieceCount;
    return d;
}

/** A mouse event on c at (x, y) with the given modifiers. */
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, { x, y }, now, 1, false);
}

/** Where pictures are kept for a person to look at. */
inline juce::File artifactsFolder()
{
    auto dir = juce::File (HUSHLING_BINARY_DIR).getChildFile ("test-artifacts").getChildFile ("editor");
    dir.createDirectory();
    return dir;
}
} // namespace editortest
