#pragma once

// What the plug-in offers hosts of our own (the command-line tool, the app)
// beyond ARA: how far the analysis is and whether its published result is
// complete, a track's settings, hand edits and the listen switch by track,
// a track the user removed for good, and the schedule's pace. ARA has no call
// for any of these; a DAW reaches them only through the plug-in's editor.
//
// The document controller implements it. Our hosts find it through their
// host's specialisation<OwnHostInterface>() and otherwise drive the plug-in
// only as ARA and a plug-in host may.

#include "analysis/HandEdits.h"
#include "analysis/Records.h"
#include "analysis/Settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorbleara
{
class OwnHostInterface
{
public:
    virtual ~OwnHostInterface() = default;

    //==========================================================================
    // The analysis.

    /** How far the analysis is, read at one moment. */
    struct AnalysisState
    {
        std::shared_ptr<const Results> results; // the published result, null before the first
        bool analysing = false;                 // an analysis runs now
        int32_t measuredTracks = 0;             // tracks whose audio is measured

        /** Every one of `tracks` tracks is in the published result, each
            measured or told there as one whose audio could not be read at
            all, and nothing is being analysed: what a host waits for before
            it renders or exports (and names the tracks unread). */
        bool settledFor (int tracks) const
        {
            if (results == nullptr || analysing || (int) results->display.lanes.size() != tracks)
                return false;
            int unmeasured = 0;
            for (size_t i = 0; i < results->lanes.size() && i < results->display.lanes.size(); ++i)
                unmeasured += results->lanes[i].unread && ! results->display.lanes[i].hasLevels ? 1 : 0;
            return measuredTracks + unmeasured == tracks;
        }

        /** The names of the tracks the published result left out somewhere
            because their audio could not be read, in lane order; empty when
            the result is complete. */
        std::vector<std::string> unreadTracks() const
        {
            std::vector<std::string> names;
            if (results == nullptr)
                return names;
            for (size_t i = 0; i < results->lanes.size() && i < results->display.lanes.size(); ++i)
                if (results->lanes[i].unread)
                    names.push_back (results->display.lanes[i].name);
            return names;
        }
    };

    virtual AnalysisState analysisState() const = 0;
    virtual std::shared_ptr<const Results> currentResults() const = 0;

    /** Grows with every change of any track's settings or hand edits, a
        restored archive's among them: a host tells from it whether a restore
        brought settings. */
    virtual int32_t settingsChangeCount() const = 0;

    //==========================================================================
    // Tracks, by their id (their cleaned name, made distinct).

    /** A track's settings, or the defaults of `guess` when it has none yet. */
    virtual quorble::Settings getSettings (const std::string& id, quorble::Drum guess) const = 0;
    virtual void setSettings (const std::string& id, const quorble::Settings& s) = 0;
    /** Every track plays what the gate takes out, or what it keeps. */
    virtual void setListen (bool on) = 0;
    /** A hand edit of the track's hit at time-line second `seconds`
        (handNone: back to what was found), replacing the edit that decides
        the hit shown there. False when it changes nothing: no audio of the
        track is heard there, or only digital silence (for an edit to make),
        or no edit decides that hit (for one to take back). */
    virtual bool editHitAt (const std::string& id, double seconds, quorble::HandAction action) = 0;
    /** Forgets a track the user removed for good, after its objects left the
        document: its settings, its hand edits and its solo. A DAW has no such
        call, as a track it deletes may come back with an undo. */
    virtual void forgetTrack (const std::string& id) = 0;

    //==========================================================================
    // The schedule. A host that runs the plug-in itself, with nobody editing
    // the document while it works, may ask for a quicker pace than a DAW
    // gets: measuring at once after an edit, and steps closer together.
    struct Pace
    {
        int tickMs = 100;              // the schedule's step
        int quietAfterEditMs = 2500;   // no measuring this soon after a host edit
        int levelsEveryTicks = 5;      // measuring starts on every n-th step
    };
    virtual void setPace (Pace newPace) = 0;
    virtual Pace getPace() const = 0;
};
} // namespace quorbleara
