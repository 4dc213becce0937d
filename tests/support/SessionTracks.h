#pragma once

// What a studio's session folder holds beside the close drum mics, made for
// the tests from the mics and from tones: two overheads and a room mic that
// hear the whole kit, a hat mic, a bass DI whose notes start as sharply as
// drum hits, and a vocal.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>
#include <vector>

namespace testing_support
{
struct OtherTrack
{
    juce::String name;
    const char* nameSays; // what the name says the track is
    juce::AudioBuffer<float> audio;
};

/** The other tracks of a session whose close mics are `mics` (mono, of one
    length), at `rate`. */
inline std::vector<OtherTrack> otherTracksOf (const std::vector<juce::AudioBuffer<float>>& mics, double rate)
{
    const int n = mics.empty() ? 0 : mics.front().getNumSamples();
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    std::minstd_rand noise (3);
    const auto hiss = [&noise] { return (float) noise() / (float) noise.max() - 0.5f; };

    // The kit from above and from the room: every mic, the room's 20 ms
    // later, each with the cymbals' and the room's own hiss.
    const auto heard = [&] (const std::vector<float>& weights, int delay, float hissLevel)
    {
        juce::AudioBuffer<float> b (1, n);
        b.clear();
        for (size_t m = 0; m < mics.size() && m < weights.size(); ++m)
            b.addFrom (0, delay, mics[m], 0, 0, std::max (0, n - delay), weights[m]);
        for (int i = 0; i < n; ++i)
            b.addSample (0, i, hissLevel * hiss());
        return b;
    };
    std::vector<OtherTrack> others;
    others.push_back ({ "OH L", "overhead", heard ({ 0.2f, 0.5f, 0.2f, 0.5f, 0.3f, 0.2f }, 0, 0.03f) });
    others.push_back ({ "OH R", "overhead", heard ({ 0.2f, 0.4f, 0.2f, 0.2f, 0.4f, 0.5f }, 0, 0.03f) });
    others.push_back ({ "Room", "room mic", heard ({ 0.4f, 0.3f, 0.3f, 0.3f, 0.3f, 0.4f }, (int) (0.02 * rate), 0.01f) });

    // A hat mic: the snare loud in it, and a hat's burst of noise every
    // eighth at 120 bpm.
    auto hat = heard ({ 0.1f, 0.6f, 0.3f }, 0, 0.002f);
    const int eighth = (int) (0.25 * rate);
    for (int i = 0; i < n; ++i)
        hat.addSample (0, i, 0.4f * hiss() * (float) std::exp (-(i % eighth) / (0.03 * rate)));
    others.push_back ({ "Hat", "hi-hat", std::move (hat) });

    // A bass line: a plucked note of 55 or 82 Hz every 0.4 s.
    juce::AudioBuffer<float> bass (1, n);
    const int note = (int) (0.4 * rate);
    for (int i = 0; i < n; ++i)
    {
        const int k = i % note;
        const double hz = (i / note) % 3 == 0 ? 82.4 : 55.0;
        bass.setSample (0, i, 0.6f * (float) (std::exp (-k / (0.15 * rate)) * std::sin (twoPi * hz * k / rate)));
    }
    others.push_back ({ "Bass DI", "bass", std::move (bass) });

    // A vocal: phrases of a sung tone with vibrato, two seconds on, one off.
    juce::AudioBuffer<float> vox (1, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const bool singing = std::fmod (t, 3.0) < 2.0;
        const double hz = 247.0 * (1.0 + 0.01 * std::sin (twoPi * 5.5 * t));
        vox.setSample (0, i, singing ? 0.3f * (float) (std::sin (twoPi * hz * t) + 0.3 * std::sin (2.0 * twoPi * hz * t)) : 0.0f);
    }
    others.push_back ({ "Vox", "vocal", std::move (vox) });
    return others;
}
} // namespace testing_support
