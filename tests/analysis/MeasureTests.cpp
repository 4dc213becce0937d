#include "analysis/Measure.h"
#include "analysis/CrossTrack.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

using quorble::detail::measure;

namespace
{
float largest (const std::vector<float>& v)
{
    // max_element returns end() for an empty vector, which must not be dereferenced.
    return v.empty() ? 0.0f : *std::max_element (v.begin(), v.end());
}

// Takes an amplitude ratio, so 0.5 is about -6 dB. Zero gives minus infinity, which still passes a
// "less than" check.
float db (float v)
{
    return 20.0f * std::log10 (v);
}
} // namespace

TEST (Measure, SizesFollowTheRate)
{
    // Both sizes are rounded to whole samples: at 22050 Hz a step of 5.5125 samples becomes 6 and
    // a block of 220.5 becomes 221.
    struct Case { double rate; int step; long long block; };
    for (auto c : { Case { 48000.0, 12, 480 }, Case { 44100.0, 11, 441 }, Case { 96000.0, 24, 960 },
                    Case { 22050.0, 6, 221 } })
    {
        for (long long n : { 0LL, 1LL, 479LL, 10007LL, 48000LL })
        {
            std::vector<float> x ((size_t) n, 0.1f);
            const auto s = measure (x.data(), n, c.rate, 100.0f);
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << n << " samples");
            EXPECT_EQ (s.step, c.step);
            EXPECT_EQ (s.sampleRate, c.rate);
            // There is one step more than fit whole. At 48 kHz, 479 samples give 39 + 1 = 40
            // steps, the last holding 11 samples; 48000 give 4001, the last holding none.
            const size_t steps = (size_t) (n / c.step + 1);
            EXPECT_EQ (s.band.size(), steps);
            EXPECT_EQ (s.below.size(), steps);
            EXPECT_EQ (s.whole.size(), steps);
            EXPECT_EQ (s.bandSlow.size(), steps);
            // Only full blocks get a level: 479 samples give none at 48 kHz but one at 44.1 kHz.
            EXPECT_EQ (s.levelDb.size(), (size_t) (n / c.block));
            if (n % c.step == 0) // the partial last step holds no sample
                EXPECT_EQ (s.whole.back(), 0.0f);
            else
                EXPECT_GT (s.whole.back(), 0.0f);
        }
    }
}

TEST (Measure, NoSamplesGiveOneEmptyStep)
{
    // The pointer is null, so no sample may be read. A negative count must act as zero: put
    // straight into the size formula, -100 would give -8 + 1 = -7 steps.
    for (long long n : { 0LL, -1LL, -100LL })
    {
        const auto s = measure (nullptr, n, 48000.0, 220.0f);
        for (const auto* v : { &s.band, &s.below, &s.whole, &s.bandSlow })
            EXPECT_EQ (*v, std::vector<float> { 0.0f });
        EXPECT_TRUE (s.levelDb.empty());
    }
}

TEST (Measure, SilenceIsMinus120Db)
{
    std::vector<float> x (48000, 0.0f);
    const auto s = measure (x.data(), (long long) x.size(), 48000.0, 50.0f);
    ASSERT_EQ (s.levelDb.size(), 100u);
    // The level has a finite floor, as the logarithm of zero would be minus infinity.
    for (float l : s.levelDb)
        EXPECT_FLOAT_EQ (l, -120.0f);
    for (const auto* v : { &s.band, &s.below, &s.whole, &s.bandSlow })
        EXPECT_EQ (largest (*v), 0.0f);
}

TEST (Measure, LevelOfAFullScaleSine)
{
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (2.0 * quorbletest::pi * 1000.0 * (double) i / 48000.0);
    const auto s = measure (x.data(), (long long) x.size(), 48000.0, 1000.0f);
    // A sine's RMS is 0.7071 of its peak, which is -3.01 dB. Each 480-sample block holds exactly
    // ten periods of 1 kHz, so the level doesn't vary from block to block.
    for (float l : s.levelDb)
        EXPECT_NEAR (l, -3.01f, 0.02f);
}

// A tone at the focus frequency passes the focus band and not the band below;
// a tone well under it the other way round. The high focus frequencies need
// the low-pass caps at 0.45 × the rate to give a working filter at all.
TEST (Measure, BandsSitAroundTheFocusFrequency)
{
    struct Case { double rate; float focus; double tone; bool inBand; };
    const Case cases[] = {
        { 48000.0, 50.0f, 50.0, true },     { 48000.0, 50.0f, 17.0, false },
        { 44100.0, 220.0f, 220.0, true },   { 44100.0, 220.0f, 80.0, false },
        { 96000.0, 100.0f, 100.0, true },   { 48000.0, 20000.0f, 16000.0, true },   // focus low-pass capped
        { 48000.0, 40000.0f, 16000.0, false },                                    // band below's low-pass capped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, focus " << c.focus << ", tone " << c.tone);
        std::vector<float> x ((size_t) c.rate);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) (0.5 * std::sin (2.0 * quorbletest::pi * c.tone * (double) i / c.rate));
        const auto s = measure (x.data(), (long long) x.size(), c.rate, c.focus);

        // Judge the second half, after the filters have settled.
        const std::vector<float> band (s.band.begin() + (long) s.band.size() / 2, s.band.end());
        const std::vector<float> below (s.below.begin() + (long) s.below.size() / 2, s.below.end());
        // Dividing by the tone's amplitude of 0.5 makes 0 dB mean that it passes unchanged. The
        // blocked band must stay below -15 dB, a peak of about 0.089.
        const float passes = db (largest (c.inBand ? band : below) / 0.5f);
        const float blocked = db (largest (c.inBand ? below : band) / 0.5f);
        // A 16 kHz tone has three samples per period: its sampled peaks fall short.
        const float tolerance = c.tone > 10000.0 ? 2.0f : 0.5f;
        EXPECT_NEAR (passes, 0.0f, tolerance);
        EXPECT_LT (blocked, -15.0f);
        // At 16 kHz the samples fall at 0, 120 and 240 degrees, so the largest is 0.866 of the
        // amplitude: -1.25 dB, inside the 2 dB allowed.
        EXPECT_NEAR (db (largest (s.whole) / 0.5f), 0.0f, tolerance);
    }
}

TEST (Measure, DecimatingInTheSamePassChangesNeitherResult)
{
    // The analysis measures and decimates a track in one pass: both results
    // must be exactly what each gives alone.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const auto x = quorbletest::strokes (rate, 2.0, { { 0.1, 60.0, 0.8 }, { 0.7, 180.0, 0.5 }, { 1.3, 95.0, 0.9 } });
        // The track holds only a pointer to the samples, so x must outlive it.
        const auto track = quorbletest::trackOf (x, quorble::Drum::tom, rate);

        const auto alone = measure (x.data(), (long long) x.size(), rate, 100.0f);
        quorble::detail::Decimator decimator (rate, (long long) x.size());
        const auto both = measure (x.data(), (long long) x.size(), rate, 100.0f, &decimator);
        // Taken only after measure has run, since that pass is what feeds the decimator.
        const auto decimated = decimator.take();
        const auto expected = quorble::detail::decimate (track);

        // Compared exactly, without a tolerance: even a rounding difference between the two ways
        // fails.
        EXPECT_EQ (both.band, alone.band);
        EXPECT_EQ (both.below, alone.below);
        EXPECT_EQ (both.whole, alone.whole);
        EXPECT_EQ (both.bandSlow, alone.bandSlow);
        EXPECT_EQ (both.levelDb, alone.levelDb);
        EXPECT_EQ (decimated.factor, expected.factor);
        EXPECT_EQ (decimated.rate, expected.rate);
        EXPECT_EQ (decimated.samples, expected.samples);
    }
}

// The measurement runs two sections side by side with fewer operations than
// a section alone takes: each lane must still give exactly what its section
// gives, for every kind of section the band filters are made of.
TEST (Measure, PairedSectionsGiveWhatEachSectionGivesAlone)
{
    using quorble::detail::BandFilter;
    for (double rate : { 44100.0, 96000.0 })
        for (float f : { 30.0f, 100.0f, 2000.0f })
        {
            const auto focus = BandFilter::focus (f, rate), below = BandFilter::below (f, rate);
            const auto low = BandFilter::lowPass (0.4 * rate / 7.0, rate);
            const std::pair<quorble::detail::Biquad, quorble::detail::Biquad> pairs[] = {
                { focus.sections[0], below.sections[1] }, { focus.sections[2], below.sections[3] },
                { low.sections[0], low.sections[1] }, { focus.sections[1], focus.sections[3] },
            };
            for (auto [left, right] : pairs)
            {
                quorble::detail::PairedBiquad both (left, right);
                const auto x = quorbletest::strokes (rate, 0.2, { { 0.01, f, 0.9 }, { 0.08, 3.0f * f, 0.5 } });
                for (size_t i = 0; i < x.size(); ++i)
                {
                    const double v = x[i], w = 0.5 * x[x.size() - 1 - i];
                    const auto y = both.process (quorble::detail::Pair { v, w });
                    const double l = left.process (v), r = right.process (w);
                    ASSERT_EQ (y[0], l) << rate << " Hz, " << f << " Hz, sample " << i;
                    ASSERT_EQ (y[1], r) << rate << " Hz, " << f << " Hz, sample " << i;
                }
            }
        }
}
