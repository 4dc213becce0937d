#include "tool/lib/GateRun.h"

#include "tool/lib/GateInputs.h"
#include "tool/lib/GateOutputs.h"
#include "tool/lib/GateSession.h"
#include "tool/lib/RunError.h"

#include "editor/SummaryText.h"
#include "host/ScriptedHost.h"

namespace quorble
{
namespace
{
double secondsSince (double startMs)
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}

/** A track the analysis could not read is not gated where it was left out:
    written as if it were, the export would look finished and is not. */
void refuseUnreadTracks (const quorbleara::OwnHostInterface::AnalysisState& state, const ToolOptions& options,
                         Progress& progress)
{
    for (const auto& unread : state.unreadTracks())
    {
        const auto name = "'" + juce::String::fromUTF8 (unread.c_str()) + "'";
        if (! options.allowIncomplete)
            throw RunError { exitFailure, name + ": its audio could not be read for the analysis, so it is not gated where "
                                                 "it was left out (--allow-incomplete writes it anyway)" };
        progress.warn (name + ": its audio could not be read for the analysis; written not gated where it was left out");
    }
}

/** The line the plug-in's window shows for each track; it tells of a kind
    only guessed from a name that says none. A file that ends early says so.
    A track that is not a drum is told so instead, with the --set that
    brings it in. */
void summarise (GateInputs& inputs, const quorbleara::Results& results)
{
    for (auto& t : inputs.files)
    {
        const juce::String readShort = t.length < t.headerLength ? " (its file ends early: gated as far as it could be read)" : "";
        const DisplayLane* lane = nullptr;
        for (const auto& l : results.display.lanes)
            if (l.id == t.id)
                lane = &l;
        if (lane != nullptr && ! isDrum (lane->settings.drum))
            t.summary = juce::String::fromUTF8 (lane->name.c_str()).toUpperCase() + " (" + notADrumText (*lane) + "): left out, not gated and not written; --set \""
                        + t.name + ":drum=KIND\" brings it in (KIND: kick, snare, snare-bottom or tom)";
        else
            t.summary = summaryText (&results.display, t.id) + readShort;
    }
}

GateOutcome run (const ToolOptions& options, Progress& progress, std::ostream& out)
{
    // Everything the user got wrong is found before anything is written.
    GateInputs inputs (options);

    GateSession session;
    GateOutcome outcome;
    const auto analyseStart = juce::Time::getMillisecondCounterHiRes();
    session.build (inputs, progress);
    session.waitForAnalysis (inputs.files, progress);
    outcome.analyseSeconds = secondsSince (analyseStart);
    const auto analysed = session.analysisState();
    outcome.results = analysed.results;
    refuseUnreadTracks (analysed, inputs.options, progress);
    summarise (inputs, *outcome.results);

    // The picture is drawn before rendering: the play head the renders report
    // would otherwise show, and scroll a following view to the end.
    GateOutputs outputs (inputs, session, progress);
    outputs.drawPicture (*outcome.results);
    const auto renderStart = juce::Time::getMillisecondCounterHiRes();
    outputs.renderTracks();
    outcome.renderSeconds = secondsSince (renderStart);
    outputs.writeHits (*outcome.results);
    outputs.writeMidi (*outcome.results);
    outputs.writeProject();
    // Nothing shows under its own name until all of it is complete.
    outputs.commit();
    inputs.keepCreatedFolders();

    progress.finish();
    for (const auto& t : inputs.files)
        out << t.summary << std::endl;
    outcome.tracks = std::move (inputs.files);
    return outcome;
}
} // namespace

GateOutcome runGate (const ToolOptions& options, Progress& progress, std::ostream& out)
{
    try
    {
        return run (options, progress, out);
    }
    catch (const RunError& e)
    {
        progress.finish();
        GateOutcome failed;
        failed.cancelled = progress.cancelled();
        failed.exitCode = e.exitCode;
        failed.error = e.message;
        return failed;
    }
}

juce::String pluginVersionText()
{
    // The factory's own words: what a host shows of the plug-in, which may
    // differ from the tool's version when the two are built apart.
    const auto* factory = createARAFactory();
    if (factory == nullptr)
        return "plug-in: none";
    return juce::String ("plug-in: ") + factory->plugInName + " " + factory->version + " by " + factory->manufacturerName;
}
} // namespace quorble
