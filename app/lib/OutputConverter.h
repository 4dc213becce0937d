#pragma once

// The app's mix made at the tracks' rate and handed to an audio device that
// runs at another (a JACK server at 48 kHz under 44.1 kHz recordings). The
// instances play, and so are analysed, at the rate of their files, as the
// tool and the export run them, so the window shows the hits the export
// writes; only the finished mix is converted for the device.
//
// The conversion is libsoxr's high-quality linear-phase filter, the one that
// reads takes at another rate than a DAW's session, run as a stream: each
// block the instances play goes in, and what comes out waits in a queue for
// the device's blocks. Prepared on the message thread; push, available and
// pull run on the audio thread and neither allocate nor wait.

#include <memory>
#include <vector>

namespace hushlingapp
{
class OutputConverter
{
public:
    OutputConverter();
    ~OutputConverter();

    /** Ready to convert blocks of up to `maxBlock` samples of `channels`
        channels from `fromRate` to `toRate`; with rates that need no
        conversion (or none to make) it converts nothing. Allocates. */
    void prepare (double fromRate, double toRate, int channels, int maxBlock);
    /** Whether the rates it was prepared for differ. */
    bool isConverting() const noexcept { return converting; }
    int channelCount() const noexcept { return channels; }

    /** Converts one block of up to the prepared size at the tracks' rate;
        what comes out waits. False when nothing came out (the filter is
        still filling) and nothing could go in. */
    bool push (const float* const* input, int numSamples) noexcept;
    /** Samples at the device's rate waiting. */
    int available() const noexcept { return end - start; }
    /** Copies up to `numSamples` waiting samples into `dest` from `offset`
        on (as many channels as both have) and takes them from the queue. */
    void pull (float* const* dest, int numDest, int offset, int numSamples) noexcept;

private:
    struct Soxr;
    std::unique_ptr<Soxr> soxr;
    bool converting = false;
    int channels = 0;
    int capacity = 0;             // samples per channel in the queue
    int start = 0, end = 0;       // the samples waiting
    int maxOut = 0;               // the most one block may give
    std::vector<float> queue;     // per channel, one after the other
    std::vector<const float*> in;
    std::vector<float*> out;
};
} // namespace hushlingapp
