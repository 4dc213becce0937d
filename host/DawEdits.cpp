// A DAW user's edits: a region split or copied, a clip of other audio on a
// track. Each plays where the region it came from plays, in the same roles.

#include "host/Binding.h"

namespace arahost
{
// Asks each binding for its roles on the region and keeps those that answer with a nonzero bit
// set. The pointers are borrowed from the bindings list, so the result is for immediate use, not
// for keeping.
std::vector<std::pair<ScriptedHost::Binding*, unsigned>> ScriptedHost::renderersOf (const HostPlaybackRegion* region) const
{
    std::vector<std::pair<Binding*, unsigned>> where;
    for (auto& b : bindings)
        if (const auto roles = b->rolesOf (region); roles != 0)
            where.emplace_back (b.get(), roles);
    return where;
}

// Works in two passes. The first picks the bindings whose playback the new region would change,
// and changeRenderers gets that list. The second, run as its callback, adds the region to every
// binding in the list given, affected or not.
void ScriptedHost::playWhereTheOriginalPlays (HostPlaybackRegion* made, const std::vector<std::pair<Binding*, unsigned>>& where)
{
    // addRegion returns null after it has reported misuse, so there is nothing left to do here.
    if (made == nullptr)
        return;
    std::vector<Binding*> affected;
    for (const auto& [b, roles] : where)
        if (b->addChangesPlayback (made, roles))
            affected.push_back (b);
    changeRenderers (affected, [&]
    {
        for (const auto& [b, roles] : where)
            b->add (made, roles);
    });
}

HostPlaybackRegion* ScriptedHost::splitRegion (HostPlaybackRegion* region, double atPlaybackTime)
{
    if (! owns (region))
        return reportMisuse ("splitRegion of an unknown region"), nullptr;
    // A copy, not a reference: updateRegion below overwrites the region's properties while the
    // right part is still worked out from the original ones.
    const auto whole = region->properties;
    // Strictly inside, so neither part ends up with no length. Written as a negated test, it also
    // turns away a NaN time.
    if (! (atPlaybackTime > whole.startInPlaybackTime && atPlaybackTime < whole.startInPlaybackTime + whole.durationInPlaybackTime))
        return reportMisuse ("splitRegion at a time outside the region"), nullptr;

    // The modification's time runs at the region's own speed.
    const double speed = whole.durationInPlaybackTime > 0.0 ? whole.durationInModificationTime / whole.durationInPlaybackTime : 1.0;
    // A region at 10 s that plays 2 s of modification in 4 s has speed 0.5. Split at 11 s, the
    // left part plays 1 s and covers 0.5 s of modification; the right part starts at 11 s, plays 3
    // s and covers the remaining 1.5 s.
    const double leftInPlayback = atPlaybackTime - whole.startInPlaybackTime;
    const double leftInModification = leftInPlayback * speed;
    const auto where = renderersOf (region);

    // Stays open until the return, so the shortened left part, the new right part and the renderer
    // changes share one bracket.
    EditScope edit (*this);
    auto left = whole;
    left.durationInPlaybackTime = leftInPlayback;
    left.durationInModificationTime = leftInModification;
    updateRegion (region, left);
    auto* right = addRegion (region->modification, whole.regionSequence, atPlaybackTime,
                             whole.durationInPlaybackTime - leftInPlayback,
                             whole.startInModificationTime + leftInModification,
                             whole.durationInModificationTime - leftInModification,
                             juce::String (whole.name), whole.hasName);
    playWhereTheOriginalPlays (right, where);
    return right;
}

HostPlaybackRegion* ScriptedHost::copyRegion (HostPlaybackRegion* region, double startInPlayback)
{
    if (! owns (region))
        return reportMisuse ("copyRegion of an unknown region"), nullptr;
    const auto& p = region->properties;
    const auto where = renderersOf (region);

    EditScope edit (*this);
    auto* copy = addRegion (region->modification, p.regionSequence, startInPlayback, p.durationInPlaybackTime,
                            p.startInModificationTime, p.durationInModificationTime, juce::String (p.name), p.hasName);
    playWhereTheOriginalPlays (copy, where);
    return copy;
}

HostPlaybackRegion* ScriptedHost::addClip (HostRegionSequence* sequence, const juce::String& name,
                                           const juce::AudioBuffer<float>& samples, double sampleRate, double startInPlayback)
{
    // The negated comparison rejects zero, negative and NaN rates; the rate divides the sample
    // count below.
    if (! owns (sequence) || ! (sampleRate > 0.0))
        return reportMisuse ("addClip to an unknown sequence or without a sample rate"), nullptr;

    // Where the sequence's regions play, in every role any of them has.
    std::vector<std::pair<Binding*, unsigned>> where;
    for (auto* r : sequence->regions)
        for (const auto& [b, roles] : renderersOf (r))
        {
            // A binding met again through another region keeps one entry and gains the new bits:
            // roles 1 and then 2 end as 3. A sequence without regions leaves the list empty, and
            // the clip is then added to no binding.
            auto it = std::find_if (where.begin(), where.end(), [b = b] (const auto& w) { return w.first == b; });
            if (it == where.end())
                where.emplace_back (b, roles);
            else
                it->second |= roles;
        }

    HostAudioSource* source = nullptr;
    HostPlaybackRegion* region = nullptr;
    {
        EditScope edit (*this);
        // Made without sample access, which is turned on further down, once the edit scope has
        // closed.
        source = addSource (name, samples, sampleRate, false);
        const double seconds = samples.getNumSamples() / sampleRate;
        region = addRegion (addModification (source), sequence, startInPlayback, seconds, 0.0, seconds);
        playWhereTheOriginalPlays (region, where);
    }
    if (source != nullptr)
        enableSampleAccess (source, true);
    return region;
}
} // namespace arahost
