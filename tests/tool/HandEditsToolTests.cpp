// Hand edits given to the tool as CSV: the rows it reads, and a run whose
// output is gated by them and says which verdicts were decided by hand.
#include "tool/ToolRun.h"
#include "tool/lib/HandEditsCsv.h"
#include "analysis/MadeSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace quorble;

TEST (HandEditsCsv, ReadsRowsHeaderBlanksAndQuotedNames)
{
    juce::String error;
    // One string packs in the forms the parser must accept: a CRLF after the header, spaces around
    // header names and fields, a quoted name containing a comma, an empty line, an upper-case
    // action and a last row with no newline.
    const auto rows = parseHandEditsCsv ("track, seconds, action\r\n\"Tom, Floor\",4.212,add\n\n  Kick In , 12 ,REFUSE\nKick In,0.5,keep", error);
    ASSERT_TRUE (rows.has_value()) << error;
    ASSERT_EQ (rows->size(), 3u);
    const struct { int line; const char* track; double seconds; HandAction action; } expected[] = {
        { 2, "Tom, Floor", 4.212, handAdd }, { 4, "Kick In", 12.0, handRefuse }, { 5, "Kick In", 0.5, handKeep } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ ((*rows)[i].line, expected[i].line);
        EXPECT_EQ ((*rows)[i].track, expected[i].track);
        EXPECT_DOUBLE_EQ ((*rows)[i].seconds, expected[i].seconds);
        EXPECT_EQ ((*rows)[i].action, expected[i].action);
    }

    const std::pair<const char*, const char*> bad[] = {
        { "Kick,1,keep\nKick,-1,keep", "line 2: '-1' is not a time in seconds" },
        { "Kick,1e3,keep", "line 1: '1e3' is not a time" },
        { "Kick,1.2.3,keep", "line 1: '1.2.3' is not a time" },
        { ",1,keep", "line 1: no track named" },
        { "Kick,1,keep,now", "line 1: 'Kick,1,keep,now' is not track,seconds,action" },
        { "\"Kick,1,keep", "line 1: '\"Kick,1,keep' is not track,seconds,action" },
        { "Kick,1,", "line 1: '' is not an action (keep, refuse or add)" },
        { "track,seconds,action\ntrack,seconds,action", "line 2: 'seconds' is not a time" },
    };
    for (const auto& [text, message] : bad)
    {
        EXPECT_FALSE (parseHandEditsCsv (text, error).has_value()) << text;
        // Only the start of the message is compared, so the wording after it may change without
        // touching the table.
        EXPECT_TRUE (error.startsWith (message)) << error;
    }
}

namespace
{
constexpr double rate = 48000.0;

// Level of channel 0 over a window, in dB. Taking 10 * log10 of the mean square equals 20 * log10
// of the RMS, so no root is needed. The window must lie inside the buffer and hold at least one
// sample; 0.05 s is 2400 samples.
double rmsDb (const juce::AudioBuffer<float>& b, double from, double seconds)
{
    double sum = 0.0;
    const int first = (int) (from * rate), n = (int) (seconds * rate);
    for (int i = first; i < first + n; ++i)
        sum += (double) b.getSample (0, i) * b.getSample (0, i);
    // The tiny offset keeps the logarithm finite: pure silence reads as -200 dB.
    return 10.0 * std::log10 (sum / n + 1e-20);
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true flag has it deleted if the format
    // can't be opened.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> b (1, reader != nullptr ? (int) reader->lengthInSamples : 0);
    if (reader != nullptr)
        reader->read (&b, 0, b.getNumSamples(), 0, true, false);
    return b;
}

bool writeWav (const juce::File& file, const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b (1, (int) samples.size());
    b.copyFrom (0, 0, samples.data(), (int) samples.size());
    juce::WavAudioFormat wav;
    // A JUCE file output stream opens at the end of an existing file, so an old one has to go
    // first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0) : nullptr);
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it exists, so the pointer lets go only after the null check;
    // released earlier, a failed creation would leak it. The writer's destructor then completes
    // the file on return.
    stream.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}
} // namespace

// A floor tom with a stroke too faint for the detector (4.2 s) and one the
// user calls bleed (2.9 s): with --edits the first is kept and heard, the
// second turned down by the depth; the hits file and the summary say so.
TEST (GateRun, EditsFileDecidesHitsAndTheOutputFollows)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("hushling-edits", "");
    dir.createDirectory();
    ASSERT_TRUE (writeWav (dir.getChildFile ("Kick In.wav"), quorbletest::strokes (rate, 8.0, quorbletest::handEditKickStrokes())));
    ASSERT_TRUE (writeWav (dir.getChildFile ("Floor Tom.wav"), quorbletest::strokes (rate, 8.0, quorbletest::handEditTomStrokes())));
    const auto edits = dir.getChildFile ("edits.csv");
    // The add is 12 ms later than the stroke at 4.2 s, and the refusal spells the track in lower
    // case. Both must still find their target.
    edits.replaceWithText ("track,seconds,action\nFloor Tom,4.212,add\nfloor tom,2.9,refuse\n");

    const auto hits = dir.getChildFile ("hits.csv");
    const auto r = tool_testing::hushling ({ "gate", "--quiet", "-o", dir.getChildFile ("out").getFullPathName(),
                                            "--set", "Floor Tom:pitch=100,tail=300", "--edits", edits.getFullPathName(),
                                            "--hits", hits.getFullPathName(), dir.getChildFile ("Kick In.wav").getFullPathName(),
                                            dir.getChildFile ("Floor Tom.wav").getFullPathName() });
    ASSERT_EQ (r.code, 0) << r.err;
    EXPECT_TRUE (juce::String (r.out).contains ("FLOOR TOM: 7 tom hits found")) << r.out;
    EXPECT_TRUE (juce::String (r.out).contains ("2 decided by hand.")) << r.out;

    int byHand = 0;
    for (const auto& line : juce::StringArray::fromLines (hits.loadFileAsString()))
    {
        // A row ending in 1 is one decided by hand; the header and the detector's own verdicts are
        // passed over.
        if (! line.endsWith (",1"))
            continue;
        ++byHand;
        const auto fields = juce::StringArray::fromTokens (line, ",", "");
        const double at = fields[1].getDoubleValue();
        EXPECT_EQ (fields[0], "Floor Tom");
        // The added hit must be listed within 2 ms of 4.2 s, so the 4.212 typed in the edit would
        // fail here: the time has to move to the stroke itself.
        EXPECT_TRUE ((std::abs (at - 4.2) < 0.002 && fields[2] == "kept") || (std::abs (at - 2.9) < 0.002 && fields[2] == "shape")) << line;
    }
    // Without this count the loop would pass on a file with no hand-decided rows.
    EXPECT_EQ (byHand, 2);

    const auto in = readWav (dir.getChildFile ("Floor Tom.wav"));
    const auto out = readWav (dir.getChildFile ("out/Floor Tom.wav"));
    ASSERT_EQ (in.getNumSamples(), out.getNumSamples());
    EXPECT_NEAR (rmsDb (out, 4.2, 0.05), rmsDb (in, 4.2, 0.05), 0.5) << "the added hit is heard";
    // No depth is given on the command line, so 40 dB is the run's own setting. A window at -20 dB
    // going in must come out between -62 and -58 dB.
    EXPECT_NEAR (rmsDb (out, 2.9, 0.05) - rmsDb (in, 2.9, 0.05), -40.0, 2.0) << "the refused one is turned down by the depth";
    // No edit names 2.1 s, so this level shows that the refusal at 2.9 s leaves other parts of the
    // track alone.
    EXPECT_NEAR (rmsDb (out, 2.1, 0.05), rmsDb (in, 2.1, 0.05), 0.5);
    dir.deleteRecursively();
}
