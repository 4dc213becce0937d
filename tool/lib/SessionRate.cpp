/*
 * Finds the files whose sample rate differs from the session's and words the one line that names
 * them. The session's rate comes first, from the caller or by a vote among the files; then the
 * files are split into those that match and groups that do not, and the groups become the
 * sentence. An empty result means no file differs, as with an empty list.
 */
#include "tool/lib/SessionRate.h"

#include <algorithm>
#include <cmath>

namespace quorble
{
namespace
{
// Half a hertz of slack lets 44100 and 44100.4 count as one rate.
bool sameRate (double a, double b) { return std::abs (a - b) <= 0.5; }

juce::String hertz (double rate) { return juce::String (rate, rate == std::round (rate) ? 0 : 1) + " Hz"; }
} // namespace

juce::String mixedRatesProblem (const std::vector<TrackFile>& files, double openRate)
{
    double rate = openRate;
    // The vote counts each file itself too, and needs strictly more to change its mind: with one
    // file at 44100 and one at 48000, the first file's rate stays.
    if (! (rate > 0.0))
    {
        size_t most = 0;
        for (const auto& f : files)
        {
            size_t n = 0;
            for (const auto& g : files)
                n += sameRate (f.sampleRate, g.sampleRate) ? 1 : 0;
            if (n > most)
            {
                most = n;
                rate = f.sampleRate;
            }
        }
    }

    // The files that differ, by rate, in the order first met.
    std::vector<std::pair<double, juce::StringArray>> differing;
    int others = 0;
    for (const auto& f : files)
    {
        if (sameRate (f.sampleRate, rate))
        {
            ++others;
            continue;
        }
        auto it = std::find_if (differing.begin(), differing.end(), [&f] (const auto& d) { return sameRate (d.first, f.sampleRate); });
        if (it == differing.end())
            it = differing.insert (differing.end(), { f.sampleRate, {} });
        it->second.add ("'" + f.input.getFileName() + "'");
    }
    if (differing.empty())
        return {};

    juce::StringArray parts;
    int named = 0;
    for (const auto& [r, names] : differing)
    {
        named += names.size();
        auto list = names.size() == 1 ? names[0]
                                      : names.joinIntoString (", ", 0, names.size() - 1) + " and " + names[names.size() - 1];
        // Just the first group carries the verb: "'A.wav' is at 44100 Hz, 'B.wav' at 96000 Hz".
        parts.add (list + (parts.isEmpty() ? (names.size() == 1 ? " is at " : " are at ") : juce::String (" at ")) + hertz (r));
    }
    const auto rest = openRate > 0.0 ? "the open tracks at " + hertz (rate)
                                     : "the other " + juce::String (others) + (others == 1 ? " file at " : " files at ") + hertz (rate);
    return parts.joinIntoString (", ") + ", " + rest + ": a session has one sample rate (convert "
           + (named == 1 ? "it" : "them") + ", or leave " + (named == 1 ? "it" : "them") + " out)";
}
} // namespace quorble
