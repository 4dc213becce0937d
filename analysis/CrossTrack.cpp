#include "analysis/CrossTrack.h"

#include "analysis/BandFilter.h"
#include "analysis/Detect.h"
#include "analysis/Follower.h"
#include "analysis/ThreadFft.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorble::detail
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** Which tracks compare in the louder-elsewhere test: the snare's two mics
    hear one drum and share a class; every tom has a class of its own. */
int drumClass (Drum drum, size_t index)
{
    switch (drum)
    {
        case Drum::kick:        return 1;
        case Drum::tom:         return 3 + (int) index;
        case Drum::snare:
        case Drum::snareBottom:
        default:                return 2;
    }
}

/** The loudest fast envelope per millisecond of another track's signal in
    this track's focus band. */
std::vector<float> bandPeaksPerMillisecond (const Decimated& other, float f, long long& blockLength)
{
    auto filter = BandFilter::focus (f, other.rate);
    Follower fast (0.00015, 0.003, other.rate);

    blockLength = std::max (1L, std::lround (0.001 * other.rate));
    std::vector<float> peaks (other.samples.size() / (size_t) blockLength + 1, 0.0f);

    // A block's loudest is kept in a register and stored when the block ends.
    size_t block = 0;
    long long inBlock = 0;
    float loudest = 0.0f;
    for (size_t i = 0; i < other.samples.size(); ++i)
    {
        const double e = fast.follow (std::abs (filter.process ((double) other.samples[i])));
        // The block index, counted along rather than divided out per sample.
        if (inBlock == blockLength)
        {
            peaks[block++] = loudest;
            loudest = 0.0f;
            inBlock = 0;
        }
        ++inBlock;
        loudest = std::max (loudest, (float) e);
    }
    if (inBlock > 0)
        peaks[block] = loudest;
    return peaks;
}

/** bandPeaksPerMillisecond of two tracks of one rate at once, one in each
    lane of the filters and followers, with the same arithmetic in the same
    order: each lane's peaks are exactly those of its track alone, for about
    the time of one. A lane past the end of its track runs on silence that
    nothing reads. */
void bandPeaksPerMillisecond (const Decimated& a, const Decimated& b, float f, long long& blockLength,
                              std::vector<float>& peaksA, std::vector<float>& peaksB)
{
    const auto filter = BandFilter::focus (f, a.rate);
    PairedBiquad s0 (filter.sections[0], filter.sections[0]), s1 (filter.sections[1], filter.sections[1]),
                 s2 (filter.sections[2], filter.sections[2]), s3 (filter.sections[3], filter.sections[3]);
    const Follower one (0.00015, 0.003, a.rate);
    PairedFollower fast (one, one);

    blockLength = std::max (1L, std::lround (0.001 * a.rate));
    const size_t na = a.samples.size(), nb = b.samples.size();
    peaksA.assign (na / (size_t) blockLength + 1, 0.0f);
    peaksB.assign (nb / (size_t) blockLength + 1, 0.0f);

    size_t block = 0;
    long long inBlock = 0;
    float loudestA = 0.0f, loudestB = 0.0f;
    const auto store = [&]
    {
        if (block < peaksA.size())
            peaksA[block] = loudestA;
        if (block < peaksB.size())
            peaksB[block] = loudestB;
    };
    for (size_t i = 0; i < std::max (na, nb); ++i)
    {
        const Pair v { i < na ? (double) a.samples[i] : 0.0, i < nb ? (double) b.samples[i] : 0.0 };
        const Pair e = fast.follow (absolute (s3.process (s2.process (s1.process (s0.process (v))))));
        if (inBlock == blockLength)
        {
            store();
            ++block;
            loudestA = loudestB = 0.0f;
            inBlock = 0;
        }
        ++inBlock;
        if (i < na)
            loudestA = std::max (loudestA, (float) e[0]);
        if (i < nb)
            loudestB = std::max (loudestB, (float) e[1]);
    }
    if (inBlock > 0)
        store();
}
} // namespace

Decimator::Decimator (double sampleRate, long long count)
{
    out.factor = std::min (8, std::max (1, (int) std::floor (sampleRate / 6000.0)));
    out.rate = sampleRate / out.factor;
    const auto filter = BandFilter::lowPass (0.4 * out.rate, sampleRate);
    lowPass = PairedBiquad (filter.sections[0], filter.sections[1]);
    // Sized once: the loops that add samples then make no calls.
    out.samples.resize ((size_t) ((std::max (0LL, count) + out.factor - 1) / out.factor));
}

Decimated decimate (const TrackIn& track)
{
    TrackSamples samples (track);
    Decimator d (track.sampleRate, samples.count());
    for (long long first = 0; first < samples.count(); first += TrackSamples::blockSamples)
    {
        const long long length = std::min (TrackSamples::blockSamples, samples.count() - first);
        const float* block = samples.at (first, length);
        for (long long j = 0; j < length; ++j)
            d.add ((double) block[j]);
    }
    return d.take();
}

std::vector<double> keptSeconds (const TrackIn& track, const TrackOut& out)
{
    std::vector<double> seconds;
    for (const auto& hit : out.hits)
        if (hit.verdict == kept)
            seconds.push_back ((double) hit.sample / track.sampleRate + track.startSeconds);
    return seconds;
}

namespace
{
/** The loudest of a track's per-millisecond peaks from 3 ms before to 30 ms
    after time-line second `at`, in dB. */
float loudestNear (const std::vector<float>& peaks, long long blockLength, const Decimated& d, double startSeconds,
                   double at)
{
    const double blockSeconds = (double) blockLength / d.rate;
    const double t = at - 0.003 - startSeconds;
    const long long i0 = t > 0.0 ? (long long) (t / blockSeconds) : 0;
    const long long i1 = std::min ((long long) peaks.size() - 1, (long long) ((t + 0.033) / blockSeconds));
    float loudest = 0.0f;
    for (long long i = i0; i <= i1; ++i)
        loudest = std::max (loudest, peaks[(size_t) i]);
    return 20.0f * std::log10 (loudest + 1e-9f);
}

/** A hit this far above the bleed another mic accounts for is this drum's
    own: bleed itself varies with the stroke by a few dB, a drum played
    with another stands far above it. */
constexpr float ownAboveBleedDb = 10.0f;

/** The loudest of `level` at the given seconds (-200 dB for none). */
template <typename Level>
float loudestAt (const std::vector<double>& seconds, const Level& level)
{
    float loudest = -200.0f;
    for (double at : seconds)
        loudest = std::max (loudest, level (at));
    return loudest;
}

/** The strokes among `strokes` that `heard` puts within 6 dB of the
    loudest of them (quieter ones may be bleed). */
template <typename Level>
std::vector<double> loudStrokes (const std::vector<double>& strokes, const Level& heard)
{
    std::vector<double> loud;
    const float loudest = loudestAt (strokes, heard);
    for (double at : strokes)
        if (heard (at) >= loudest - 6.0f)
            loud.push_back (at);
    return loud;
}

/** Whether `seconds` (sorted) holds a time within 25 ms of `at`. */
bool playedNear (const std::vector<double>& seconds, double at)
{
    const auto i = std::lower_bound (seconds.begin(), seconds.end(), at - 0.025);
    return i != seconds.end() && *i <= at + 0.025;
}

} // namespace

void markLouderElsewhere (size_t m, const std::vector<TrackIn>& tracks, const std::vector<Decimated>& decimated,
                          const std::vector<float>& frequencies, TrackOut& out,
                          const std::vector<std::vector<double>>& keptAt, bool bleedAsHeard, std::vector<float>* standOut,
                          const std::vector<std::vector<double>>* keptByHand, std::vector<char>* bleedOfKeptByHand)
{
    const auto& mine = tracks[m];
    std::vector<size_t> others;
    for (size_t o = 0; o < tracks.size(); ++o)
        if (o != m && std::abs (mine.sampleRate - tracks[o].sampleRate) <= 0.5
            && drumClass (mine.settings.drum, m) != drumClass (tracks[o].settings.drum, o))
            others.push_back (o);

    const size_t hitCount = out.hits.size();
    if (standOut != nullptr)
        standOut->assign (hitCount, 100.0f);

    // This mic in its own band, measured as the others are, for weighing
    // what their bleed puts here against what it hears, and for telling how
    // its gain stands to theirs.
    std::vector<float> ownPeaks;
    long long ownBlock = 1;
    const bool weigh = (bleedAsHeard || standOut != nullptr) && ! others.empty();
    if (! others.empty())
        ownPeaks = bandPeaksPerMillisecond (decimated[m], frequencies[m], ownBlock);
    const auto ownNear = [&] (double at) { return loudestNear (ownPeaks, ownBlock, decimated[m], mine.startSeconds, at); };
    const auto hitSeconds = [&] (const Hit& hit) { return (double) hit.sample / mine.sampleRate + mine.startSeconds; };
    // What this mic hears at each of its hits, the same against every other.
    std::vector<float> ownAt (hitCount, 0.0f);
    if (! others.empty())
        for (size_t h = 0; h < hitCount; ++h)
            ownAt[h] = ownNear (hitSeconds (out.hits[h]));

    // Per hit, whether a louder mic's bleed accounts for it; and whether it
    // is at a stroke of another drum that the user kept by hand and does not
    // stand above that drum's bleed.
    std::vector<char> explained (hitCount, 0), bleedOfHandKept (hitCount, 0);
    // Per hit, the power of the bleed that the drums struck with it put
    // here, where their pair's levels cannot be weighed (see below).
    std::vector<double> struckWith (hitCount, 0.0);
    // Fewer hits of the other drum than this tell nothing about its bleed.
    constexpr size_t fewest = 4;
    const auto mineLoud = others.empty() ? std::vector<double>() : loudStrokes (keptAt[m], ownNear);

    const auto compare = [&] (size_t o, const std::vector<float>& peaks, long long blockLength)
    {
        const auto& other = tracks[o];
        const auto near = [&] (double at) { return loudestNear (peaks, blockLength, decimated[o], other.startSeconds, at); };

        // A mic that heard no stroke at all has no drum of its own that this
        // one's hits could be the bleed of.
        if (keptAt[o].empty())
            return;

        // How loud the other drum arrives here: at its own hits, this mic
        // against the other in this band. Where this drum was played as well,
        // or still rings, the difference is larger, so the lowest few tell
        // the bleed (the 5th percentile: in a take whose other drum is
        // nearly always played with this one, a few strokes alone suffice).
        std::vector<float> differences;
        const auto lowestOf = [] (std::vector<float>& values) { return percentile (std::move (values), 0.05, 0.0f); };
        for (double at : keptAt[o])
            differences.push_back (ownNear (at) - near (at));
        const float arrives = lowestOf (differences);
        const bool learned = weigh && keptAt[o].size() >= fewest;

        // Mics are recorded at whatever gains their preamps have, so a level
        // in one says nothing against a level in the other by itself. What
        // does is where each drum's strokes put the pair: a sound is louder
        // in the other mic when it stands nearer to where the other drum's
        // strokes put the pair than to where this drum's do. Halfway between
        // the two is "as loud in both", whatever either mic's gain, learned
        // at the strokes each mic hears of the other's drum alone: a loud
        // stroke of it (within 6 dB of its mic's loudest kept hit; quieter
        // ones may be bleed), none of the hearing mic's own loud ones with it,
        // and lifting that mic 6 dB over its 30 ms before (not hidden under
        // its own drum's ring).
        const auto heardAlone = [&] (const std::vector<double>& strokes, const std::vector<double>& hearer, const auto& heard,
                                     const auto& difference)
        {
            differences.clear();
            for (double at : strokes)
                if (! playedNear (hearer, at) && heard (at) >= heard (at - 0.033) + 6.0f)
                    differences.push_back (difference (at));
            return ! differences.empty();
        };
        const auto evenLevel = [&]() -> std::optional<float>
        {
            const auto otherLoud = loudStrokes (keptAt[o], near);
            if (! heardAlone (otherLoud, mineLoud, ownNear, [&] (double at) { return ownNear (at) - near (at); }))
                return std::nullopt;
            const float otherAlone = lowestOf (differences);
            if (! heardAlone (mineLoud, otherLoud, near, [&] (double at) { return near (at) - ownNear (at); }))
                return std::nullopt;
            return 0.5f * (lowestOf (differences) - otherAlone);
        };
        const auto evenDb = evenLevel();
        for (size_t h = 0; h < hitCount; ++h)
        {
            auto& hit = out.hits[h];
            const double at = hitSeconds (hit);
            const float there = near (at);
            const float louder = there - hit.levelDb - evenDb.value_or (0.0f);
            hit.otherDb = std::max (hit.otherDb, louder);
            if (! weigh)
                continue;
            // Only the other drum's own strokes arrive as learned: a louder
            // sound that is none of its hits (a cymbal near that mic) is
            // judged by the pair's levels alone. Where the drums are never
            // heard apart, their mics' levels cannot be weighed against each
            // other: a hit is the other's bleed when it does not stand above
            // what that drum's strokes put here.
            const bool struck = playedNear (keptAt[o], at);
            const bool played = learned && struck;
            const float above = ownAt[h] - (there + arrives);
            const float standsOut = learned ? above : 100.0f;
            if (standOut != nullptr)
                (*standOut)[h] = std::min ((*standOut)[h], standsOut);
            if (evenDb ? louder > 3.0f && (! played || standsOut < ownAboveBleedDb) : above < ownAboveBleedDb)
                explained[h] = 1;
            if (! evenDb && struck)
                struckWith[h] += std::pow (10.0, (double) (there + arrives) / 10.0);
            // The user's word that the other drum was played here is a fact:
            // this mic hears its bleed, unless this drum stands clearly above
            // what that bleed puts here (or, with too few of its strokes to
            // learn from, unless this mic hears it louder than the other).
            if (keptByHand != nullptr && playedNear ((*keptByHand)[o], at)
                && (learned ? standsOut < ownAboveBleedDb : louder > 0.0f))
                bleedOfHandKept[h] = 1;
        }
    };

    // Two other tracks of one rate at a time, in their order.
    std::vector<float> peaks, second;
    for (size_t k = 0; k < others.size();)
    {
        long long blockLength = 1;
        if (k + 1 < others.size() && decimated[others[k]].rate == decimated[others[k + 1]].rate)
        {
            bandPeaksPerMillisecond (decimated[others[k]], decimated[others[k + 1]], frequencies[m], blockLength, peaks, second);
            compare (others[k], peaks, blockLength);
            compare (others[k + 1], second, blockLength);
            k += 2;
        }
        else
        {
            peaks = bandPeaksPerMillisecond (decimated[others[k]], frequencies[m], blockLength);
            compare (others[k], peaks, blockLength);
            k += 1;
        }
    }

    // Drums struck together put their bleed here together: a hit that does
    // not stand 10 dB above their sum is theirs, though it stands above each.
    for (size_t h = 0; h < hitCount; ++h)
        if (struckWith[h] > 0.0 && ownAt[h] - 10.0 * std::log10 (struckWith[h]) < ownAboveBleedDb)
            explained[h] = 1;

    for (size_t h = 0; h < hitCount; ++h)
    {
        auto& hit = out.hits[h];
        if (hit.verdict == kept && hit.otherDb > 3.0f && (! bleedAsHeard || ! weigh || explained[h]))
            hit.verdict = louderElsewhere;
    }
    if (bleedOfKeptByHand != nullptr)
        *bleedOfKeptByHand = std::move (bleedOfHandKept);
}

void markLouderElsewhere (const std::vector<TrackIn>& tracks, const std::vector<Decimated>& decimated,
                          const std::vector<float>& frequencies, Analysis& outs, bool bleedAsHeard)
{
    std::vector<std::vector<double>> seconds;
    for (size_t i = 0; i < tracks.size(); ++i)
        seconds.push_back (keptSeconds (tracks[i], outs[i]));
    for (size_t m = 0; m < tracks.size(); ++m)
        markLouderElsewhere (m, tracks, decimated, frequencies, outs[m], seconds, bleedAsHeard);
}

void refuseUnplayed (const std::vector<float>& standOut, TrackOut& out)
{
    if (standOut.size() != out.hits.size()
        || std::none_of (standOut.begin(), standOut.end(), [] (float v) { return v < 100.0f; })
        || std::any_of (standOut.begin(), standOut.end(), [] (float v) { return v >= ownAboveBleedDb; }))
        return;
    for (auto& hit : out.hits)
        if (hit.verdict == kept)
            hit.verdict = louderElsewhere;
}

std::array<float, 8> shapeOf (const float* x, long long count, long long sample, double sampleRate)
{
    TrackSamples samples (x, count);
    return shapeOf (samples, sample, sampleRate);
}

std::array<float, 8> shapeOf (TrackSamples& x, long long sample, double sampleRate)
{
    constexpr int order = 12;
    constexpr int size = 1 << order;
    auto& fft = threadFft (order);

    const long long start = std::max (0LL, sample - (long long) (0.002 * sampleRate));
    const long long length = std::min (4096L, std::lround (0.06 * sampleRate));
    const long long there = std::clamp (x.count() - start, 0LL, length);
    const float* in = x.at (std::min (start, x.count()), there);

    float* frame = fft.samples();
    std::fill (frame, frame + size, 0.0f);
    for (long long j = 0; j < there; ++j)
        frame[(size_t) j] = in[j] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * (double) j / (double) length));

    fft.forward();
    const auto* bins = fft.bins();

    std::array<double, 8> bands {};
    for (int j = 1; j < size / 2; ++j)
    {
        const double f = j * sampleRate / size;
        if (f < 50.0 || f >= 12800.0)
            continue;
        size_t octave = 0;
        while (octave < 7 && f >= 100.0 * (double) (1 << octave))
            ++octave;
        bands[octave] += std::norm (std::complex<double> (bins[j]));
    }

    double total = 1e-20;
    for (double b : bands)
        total += b;

    std::array<float, 8> shape {};
    for (size_t i = 0; i < 8; ++i)
        shape[i] = (float) (bands[i] / total);
    return shape;
}

void markForeignShapes (const TrackIn& track, TrackOut& out)
{
    std::vector<std::pair<size_t, std::array<float, 8>>> shapes;
    TrackSamples samples (track);
    for (size_t i = 0; i < out.hits.size(); ++i)
        if (out.hits[i].verdict == kept)
            shapes.emplace_back (i, shapeOf (samples, out.hits[i].sample, track.sampleRate));

    // A mean of fewer hits says too little about the drum's usual sound.
    if (shapes.size() < 6)
        return;

    std::array<double, 8> mean {};
    for (const auto& s : shapes)
        for (size_t b = 0; b < 8; ++b)
            mean[b] += s.second[b];
    for (auto& m : mean)
        m = m / (double) shapes.size() + 1e-4;

    for (const auto& s : shapes)
    {
        double sum = 0.0;
        for (size_t b = 0; b < 8; ++b)
        {
            const double db = 10.0 * std::log10 (((double) s.second[b] + 1e-4) / mean[b]);
            sum += db * db;
        }
        auto& hit = out.hits[s.first];
        hit.shapeDist = (float) std::sqrt (0.125 * sum);
        if (hit.shapeDist > 12.0f)
            hit.verdict = notThisDrum;
    }
}

int snareTopOf (const std::vector<TrackIn>& tracks, size_t h)
{
    if (tracks[h].settings.drum != Drum::snareBottom || tracks[h].snareTop.empty())
        return -1;
    for (size_t s = 0; s < tracks.size(); ++s)
        if (s != h && tracks[s].id == tracks[h].snareTop && tracks[s].settings.drum == Drum::snare)
            return (int) s;
    return -1;
}

std::vector<size_t> takeSnareHits (const std::vector<TrackIn>& tracks, Analysis& outs,
                                   std::vector<float>& frequencies)
{
    std::vector<size_t> changed;
    for (size_t h = 0; h < tracks.size(); ++h)
    {
        const int top = snareTopOf (tracks, h);
        if (top < 0)
            continue;
        const auto s = (size_t) top;

        // The bottom mic hears the wires more than the drum's tone, so its own
        // onsets are less sure than the top's.
        auto& bottom = outs[h];
        bottom.hits.clear();
        bottom.pitchHz = outs[s].pitchHz;
        bottom.refDb = outs[s].refDb;
        frequencies[h] = frequencies[s];

        for (const auto& hit : outs[s].hits)
        {
            // A kept hit the user refused on the top comes along refused:
            // the bottom's own edit of that mark then finds it, rather than
            // the nearest hit left (one stroke found twice a few samples
            // apart).
            const bool refusedByHand = hit.hand == handRefuse && hit.found == kept;
            if (hit.verdict != kept && ! refusedByHand)
                continue;
            const double seconds = (double) hit.sample / tracks[s].sampleRate + tracks[s].startSeconds
                                 - tracks[h].startSeconds;
            const long long v = std::max (0LL, std::llround (seconds * tracks[h].sampleRate));
            if (v < tracks[h].count)
            {
                auto moved = hit;
                moved.sample = v;
                // The top's hand edits decided the top's hits; the bottom's
                // own come after.
                moved.hand = handNone;
                moved.found = moved.verdict;
                bottom.hits.push_back (moved);
            }
        }
        changed.push_back (h);
    }
    return changed;
}
} // namespace quorble::detail
