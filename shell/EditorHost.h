#pragma once

// The editor's only way into the plug-in: a narrow interface that the
// processor implements, plus the records it hands out.

#include "analysis/HandEdits.h"
#include "analysis/Records.h"

#include <memory>
#include <string>

namespace juce
{
class ARARegionSequence;
}

namespace quorble
{
/** The host's playhead as the editor should show it now. */
struct Playhead
{
    bool known = false;    // a report with a sample rate above 0 exists
    bool fresh = false;    // that report is less than 700 ms old
    bool playing = false;  // fresh, and the host was playing
    double seconds = 0.0;
};

/** A snapshot for the editor, built on request and owned by the caller. */
struct Display
{
    /** Shares ownership of the whole published result: stays valid however
        long the editor keeps it. Null before any result. */
    std::shared_ptr<const DisplayData> data;
    const juce::ARARegionSequence* sequence = nullptr;
    std::string id;
    int tracks = 0;
    int tracksRead = 0;
    bool analysing = false;
    Playhead playhead;
    bool listen = false;
    std::string soloKey;
};

/** What the editor may ask of the plug-in. All calls on the message thread. */
class EditorHost
{
public:
    virtual ~EditorHost() = default;

    virtual Display getDisplay() const = 0;
    virtual bool isBoundToHost() const = 0;
    virtual Settings getSettings (const std::string& id) const = 0;
    virtual void setSettings (const std::string& id, const Settings& s) = 0;
    virtual void setListen (bool on) = 0;
    virtual Playhead playheadNow() const = 0;
    virtual void setSolo (const std::string& id) = 0;
    virtual void seekTo (double seconds) = 0;
    virtual bool isDarkMode() const = 0;
    virtual void setDarkMode (bool dark) = 0;
    virtual bool isBypassed() const { return false; }
    virtual void setBypassed (bool bypassed) { juce::ignoreUnused (bypassed); }

    /** A hand edit of the track's hit at time-line second `seconds` (handNone:
        back to what was found); false when it changes nothing (no audio, or
        only digital silence, there; no edit of that hit to take back). */
    virtual bool editHit (const std::string& id, double seconds, HandAction action)
    {
        juce::ignoreUnused (id, seconds, action);
        return false;
    }
    virtual std::vector<HandEdit> getHandEdits (const std::string& id) const
    {
        juce::ignoreUnused (id);
        return {};
    }
    /** Replaces a track's hand edits (forgetting them, undo and redo). */
    virtual void setHandEdits (const std::string& id, std::vector<HandEdit> edits) { juce::ignoreUnused (id, edits); }
    /** The advice the editor gives while the document has one track: where
        the other mics' tracks come from, which only the host knows. */
    virtual juce::String oneTrackHint() const { return plugInOneTrackHint; }

    /** The advice in a host where every track has its own instance. */
    static constexpr const char* plugInOneTrackHint = "put Hushling on every drum mic's track";
};
} // namespace quorble
