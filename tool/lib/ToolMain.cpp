/*
 * Runs one command from its arguments to its exit code. The parsed options are settled first: help
 * and version answer at once, inputs are sorted, and a demo writes its kit and then becomes an
 * ordinary gate run over the files written. runGate does the work, and its outcome turns into an
 * error line or a closing count on the error stream, which keeps that count out of the results.
 */
#include "tool/lib/ToolMain.h"

#include "tool/lib/DemoFiles.h"
#include "tool/lib/GateRun.h"
#include "tool/lib/KitOrder.h"

#include <algorithm>

namespace quorble
{
int runHushling (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    auto fail = [&err] (int code, const juce::String& message)
    {
        err << "hushling: error: " << message << std::endl;
        return code;
    };

    const auto parsed = parseCommandLine (args);
    if (! parsed.options.has_value())
        return fail (exitBadInput, parsed.error);

    // A copy, since the sort and the demo rewrite the inputs and the output folder before runGate
    // sees them.
    auto options = *parsed.options;
    if (options.command == ToolOptions::Command::help)
    {
        out << helpText();
        return exitOk;
    }
    if (options.command == ToolOptions::Command::version)
    {
        out << versionText() << "\n" << pluginVersionText() << "\n";
        return exitOk;
    }
    // Tracks in kit order, however the shell listed the files.
    sortIntoKitOrder (options.inputs);

    const auto style = options.quiet ? Progress::Style::silent : (errIsTerminal ? Progress::Style::bar : Progress::Style::lines);
    Progress progress (err, style);

    if (options.command == ToolOptions::Command::demo)
    {
        const auto folder = fileFromArgument (options.inputs.isEmpty() ? juce::String ("demo-kit") : options.inputs[0]);
        progress.stage ("writing the demo kit", folder.getFullPathName());
        juce::String error;
        const auto files = DemoFiles::write (folder, DemoFiles::seconds, error);
        if (files.isEmpty())
            return fail (exitFailure, error);
        // The input was the demo's folder, already resolved above; from here the inputs must be
        // audio files, as runGate takes them for both commands.
        options.inputs.clear();
        for (const auto& f : files)
            options.inputs.add (f.getFullPathName());
        // Filled in here because the fallback further down is plain "gated", not a folder inside
        // the demo's.
        if (options.outDir.isEmpty())
            options.outDir = folder.getChildFile ("gated").getFullPathName();
    }

    const auto outcome = runGate (options, progress, out);
    if (outcome.exitCode != exitOk)
        return fail (outcome.exitCode, outcome.error);

    if (! options.quiet)
    {
        // Tracks that are not drums were named as left out and not written.
        const auto gated = std::count_if (outcome.tracks.begin(), outcome.tracks.end(),
                                          [] (const TrackFile& t) { return isDrum (t.settings.drum); });
        err << "gated " << gated << (gated == 1 ? " track" : " tracks") << " into '"
            << fileFromArgument (options.outDir.isNotEmpty() ? options.outDir : juce::String ("gated")).getFullPathName()
            << "' (analysis " << juce::String (outcome.analyseSeconds, 1) << " s, rendering "
            << juce::String (outcome.renderSeconds, 1) << " s)" << std::endl;
    }
    return exitOk;
}
} // namespace quorble
