// The whole tool in-process on a small synthetic kit: files of several
// formats in, gated files out, and what the gate did to them measured
// against the kit's true hits.
#include "tool/ToolRun.h"
#include "support/SessionTracks.h"
#include "tool/lib/DemoFiles.h"
#include "tool/lib/GateRun.h"
#include "tool/lib/HitsCsv.h"
#include "tool/lib/ProjectFile.h"
#include "tool/lib/ToolMain.h"
#include "host/ScriptedHost.h"

#include "demo/DemoKit.h"
#include "editor/QuorbleEditorContent.h"
#include "family/FamilyPalette.h"
#include "shell/UserOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

using namespace quorble;

namespace
{
// The kit is rendered at this rate and writeAudio puts it in the header of what it writes, so a
// true hit's sample position indexes the audio read back without conversion. Measuring windows are
// derived from it: 0.05 s is 2205 samples, 0.02 s is 882.
constexpr double rate = 44100.0;
// Sets the length expected of the gated kit files, 8 x 44100 = 352800 samples, and the point past
// which a bleed window is not measured.
constexpr double kitSeconds = 8.0;
// Goes to the tool as text in --set and is compared with EXPECT_EQ after a trip through the saved
// project, so it needs to be a value that text carries exactly, as it does 30. The bleed test
// expects the same figure as a level change of -30 dB.
constexpr float kickDepthDb = 30.0f;

// Every test program has a home folder of its own (see TestMain.cpp): folders
// made there cannot clash with those of a test program running beside it, as
// two picking the same free name in /tmp at once did.
juce::File scratchFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

using tool_testing::Run;
using tool_testing::hushling;

// Writes the whole buffer at the shared rate and returns false if the file cannot be opened, the
// format refuses the channel count or bit depth, or the write fails. An existing file of that name
// is replaced.
bool writeAudio (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, int bits)
{
    // A JUCE file output stream opened on an existing file starts at its end. Without the delete,
    // a second write would put a new header and audio after the old ones, and a reader would still
    // find the old audio.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from the moment it exists, so the unique_ptr has to let go here
    // or the stream would be deleted twice. Releasing it before the null check would leak it when
    // no writer could be made.
    stream.release();
    // The result is worked out before the writer is destroyed. Its destructor then completes the
    // file and closes the stream, so by the time the caller sees the result the file can be read.
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Loads a whole file as float samples. A file that JUCE cannot open gives a buffer of no channels
// and no samples and leaves the three optional outputs as the caller set them, so callers compare
// sizes before they measure samples.
juce::AudioBuffer<float> readAudio (const juce::File& file, juce::String* formatName = nullptr, int* bits = nullptr,
                                    double* sampleRate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    if (formatName != nullptr)
        *formatName = reader->getFormatName();
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return b;
}

// Mean level of one channel over a window, in dB relative to full scale: a steady 0.5 has a mean
// square of 0.25 and gives about -6 dB. The tests mostly use differences of two such levels, in
// which the track's own loudness cancels out. The channel must exist in the buffer.
double rmsDb (const juce::AudioBuffer<float>& b, long long start, int count, int channel = 0)
{
    double sum = 0.0;
    int n = 0;
    // The window is clipped to the buffer and n counts the samples really summed, so a clipped
    // window is still averaged correctly. With start -100 and count 500, samples 0 to 399 are read
    // and n is 400.
    for (long long i = std::max (0LL, start); i < start + count && i < b.getNumSamples(); ++i, ++n)
        sum += (double) b.getSample (channel, (int) i) * b.getSample (channel, (int) i);
    // The small addend keeps the logarithm finite: silence gives -200 dB. max (1, n) covers a
    // window wholly outside the buffer, which then reads as silence too instead of dividing by
    // zero.
    return 10.0 * std::log10 (sum / std::max (1, n) + 1e-20);
}

// A folder that does not exist passes as well, since a refused run may never have made it. A
// subfolder counts as something left behind, but the search does not go down into it.
bool noFilesIn (const juce::File& folder)
{
    // Hidden files count too: a temporary file left behind is output.
    return ! folder.isDirectory() || folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty();
}

/** The kit written once in several formats, gated once, shared by the tests. */
struct GatedKit
{
    // One file of the kit and what its gated copy must look like. Entries are matched by position
    // with the tracks of the rendered take.
    struct Input
    {
        // The name without its extension is the track's name in --set, in the hits file and in the
        // messages, and the extension picks the format to write.
        juce::String file;
        // The name JUCE's reader reports for the format, compared with that of the output file.
        juce::String format;
        int bits;
        // The take's tracks have one channel of samples; for 2 the constructor writes a second
        // channel at 0.8 of the first.
        int channels;
    };

    // This only picks a free name; the constructor creates the folder. The tests' own output goes
    // in subfolders of it, under names of their own, because the kit is shared by all tests that
    // ask for it.
    juce::File dir = scratchFolder().getNonexistentChildFile ("hushling-tool-test", "");
    // Kept for its list of hits: their instruments and sample positions are known from the
    // rendering, so the tests can measure at the true hits and not at the ones the tool itself
    // reports.
    demo::DemoTake take = demo::DemoKit::render (rate, 11, kitSeconds);
    // The order must follow the order of the take's tracks, as inputs[i] receives the audio of
    // tracks[i]. Tests also pick files by position: 0 is the kick, 1 the FLAC snare, 3 Tom 1 and 5
    // the floor tom, so a reordering here changes what they test.
    std::vector<Input> inputs { { "Kick In.wav", "WAV file", 24, 1 },       { "Snare Top.flac", "FLAC file", 16, 2 },
                                { "Snare Bottom.aiff", "AIFF file", 16, 1 }, { "Tom 1.wav", "WAV file", 32, 1 },
                                { "Tom 2.ogg", "Ogg-Vorbis file", 16, 1 },  { "Floor Tom.wav", "WAV file", 24, 1 } };
    // Full paths in the order of the inputs, ready to be passed as arguments.
    juce::StringArray files;
    // The result of the one shared run. Tests that use its output assert its exit code first,
    // since a failed run would otherwise show up as a confusing mismatch further on.
    Run run;

    // Writes the six files and gates them in one run that also makes the hits, MIDI and project
    // files. The checks here use EXPECT because gtest's ASSERT returns from the function, which a
    // constructor does not allow; a failure counts against the test that asked for the kit first.
    GatedKit()
    {
        dir.createDirectory();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            // The same samples go to both channels of the stereo file, at 1.0 and 0.8, so the two
            // channels have the same timing but differ in level.
            const auto& t = take.tracks[i];
            juce::AudioBuffer<float> audio (inputs[i].channels, (int) t.samples.size());
            for (int c = 0; c < audio.getNumChannels(); ++c)
                for (int s = 0; s < audio.getNumSamples(); ++s)
                    audio.setSample (c, s, t.samples[(size_t) s] * (c == 0 ? 1.0f : 0.8f));
            const auto file = dir.getChildFile (inputs[i].file);
            auto* format = formats.findFormatForFileExtension (file.getFileExtension());
            // The null check comes first so that an extension no registered format handles is
            // reported as a failed expectation instead of being dereferenced.
            EXPECT_TRUE (format != nullptr && writeAudio (file, *format, audio, inputs[i].bits)) << inputs[i].file;
            files.add (file.getFullPathName());
        }

        // Only the kick's depth is set, which leaves the other tracks at their own defaults. The
        // hits, MIDI and project files go beside the "out" folder, not into it, so that folder
        // holds nothing but gated audio.
        juce::StringArray args { "gate", "-o", dir.getChildFile ("out").getFullPathName(), "--quiet",
                                 "--set", "Kick In:depth=" + juce::String (kickDepthDb),
                                 "--hits", dir.getChildFile ("hits.csv").getFullPathName(),
                                 "--midi", dir.getChildFile ("kept.mid").getFullPathName(),
                                 "--project", dir.getChildFile ("drums.hushling").getFullPathName() };
        args.addArray (files);
        run = hushling (args);
    }

    // The one instance is a static, so this runs at program exit, after main has returned, and not
    // between tests.
    ~GatedKit() { dir.deleteRecursively(); }

    // The first test to call this pays for rendering and gating; later ones get the same object.
    // Any single test can thus be run alone, but none may alter the kit's files or its "out"
    // folder, as the others read them.
    static GatedKit& get()
    {
        static GatedKit kit;
        return kit;
    }
};
} // namespace

// Checks the shared run from outside: one summary line per file in the order given, and each
// output opened again to compare format, channels, length, rate and bit depth with its input.
TEST (GateRun, WritesEveryTrackInItsOwnFormatWithSummaries)
{
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;
    EXPECT_TRUE (kit.run.err.empty()) << "--quiet: " << kit.run.err;

    // The line break that ends the output is trimmed first; it would otherwise add an empty
    // seventh entry to the six.
    const auto lines = juce::StringArray::fromLines (juce::String (kit.run.out).trimEnd());
    ASSERT_EQ (lines.size(), 6) << kit.run.out;
    EXPECT_TRUE (lines[0].startsWith ("KICK IN: ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (" kick hits found (pitch ")) << lines[0];
    EXPECT_TRUE (lines[3].startsWith ("TOM 1: ")) << lines[3];

    const auto out = kit.dir.getChildFile ("out");
    for (const auto& in : kit.inputs)
    {
        juce::String format;
        int bits = 0;
        double sampleRate = 0.0;
        const auto written = readAudio (out.getChildFile (in.file), &format, &bits, &sampleRate);
        EXPECT_EQ (format, in.format) << in.file;
        EXPECT_EQ (written.getNumChannels(), in.channels) << in.file;
        EXPECT_EQ (written.getNumSamples(), (int) std::lround (kitSeconds * rate)) << in.file;
        EXPECT_EQ (sampleRate, rate) << in.file;
        // Vorbis is a lossy format that does not store samples at a fixed bit depth, so the depth
        // a reader reports for it says nothing about the file.
        if (in.format != "Ogg-Vorbis file")
        {
            EXPECT_EQ (bits, in.bits) << in.file;
        }
    }
    EXPECT_TRUE (out.findChildFiles (juce::File::findFiles, false, ".*").isEmpty()) << "no temporary files left";
}

// Measures the kick track at every usable true hit before and after the gate. A kick should come
// out unchanged, near 0 dB, and another drum's bleed should drop by the depth, near -30 dB.
TEST (GateRun, KeptHitsAtFullLevelAndBleedTurnedDownByTheDepth)
{
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;
    const auto in = readAudio (kit.dir.getChildFile ("Kick In.wav"));
    const auto out = readAudio (kit.dir.getChildFile ("out/Kick In.wav"));
    ASSERT_EQ (in.getNumSamples(), out.getNumSamples());

    const int window = (int) (0.05 * rate);
    std::vector<double> kicks, others;
    for (const auto& hit : kit.take.hits)
    {
        const bool kick = hit.instrument == demo::Instrument::kick;
        if (! kick)
        {
            // Bleed between kicks: nothing of the kick within the gate's reach.
            bool nearKick = false;
            // A bleed hit counts only if no kick lies between 0.8 s before it and 0.1 s after it.
            // A snare at 2.0 s is dropped for a kick at 1.3 s, whose opening may still reach it,
            // or at 2.05 s, inside the measured window; kicks at 1.1 s and 2.2 s do not matter.
            for (const auto& k : kit.take.hits)
                if (k.instrument == demo::Instrument::kick && k.seconds > hit.seconds - 0.8 && k.seconds < hit.seconds + 0.1)
                    nearKick = true;
            // A hit close to the end is left out too: past 7.9 s there is less than 0.1 s of audio
            // to measure.
            if (nearKick || hit.seconds + 0.1 > kitSeconds)
                continue;
        }
        // The difference of the two levels is the gate's gain at this hit: bleed at -40 dB that
        // comes out at -70 dB gives -30.
        const double change = rmsDb (out, hit.sample, window) - rmsDb (in, hit.sample, window);
        (kick ? kicks : others).push_back (change);
    }

    // The loops below pass on empty lists, so these minimums make sure that something was
    // measured. If the take or the choice of bleed hits changes, these are the lines that notice.
    ASSERT_GE (kicks.size(), 5u);
    ASSERT_GE (others.size(), 3u);
    for (double c : kicks)
        EXPECT_NEAR (c, 0.0, 0.5) << "a kept kick keeps its level";
    for (double c : others)
        EXPECT_NEAR (c, -kickDepthDb, 2.0) << "bleed between the kicks is turned down by the depth";
}

// With --listen the output is what was removed, so at the true kicks it should be nearly silent.
// More than 20 dB under the input means less than a tenth of its amplitude. Other drums' hits are
// not checked here.
TEST (GateRun, ListenWritesWhatTheGateTakesOut)
{
    auto& kit = GatedKit::get();
    const auto out = kit.dir.getChildFile ("listen");
    const auto r = hushling ({ "gate", "--quiet", "--listen", "-o", out.getFullPathName(), kit.files[0] });
    ASSERT_EQ (r.code, 0) << r.err;

    const auto in = readAudio (kit.dir.getChildFile ("Kick In.wav"));
    const auto taken = readAudio (out.getChildFile ("Kick In.wav"));
    ASSERT_EQ (in.getNumSamples(), taken.getNumSamples());
    const int window = (int) (0.02 * rate);
    for (const auto& hit : kit.take.hits)
    {
        if (hit.instrument == demo::Instrument::kick)
        {
            EXPECT_LT (rmsDb (taken, hit.sample, window) - rmsDb (in, hit.sample, window), -20.0)
                << "a kept kick is not taken out (at " << hit.seconds << " s)";
        }
    }
}

// Gates one file four times and compares the outputs in two ways: as file bytes, which tell the
// compression levels apart, and as decoded samples, which must not depend on the level.
TEST (GateRun, FlacIsWrittenAtLevelFiveUnlessAskedAndEveryLevelKeepsTheSamples)
{
    auto& kit = GatedKit::get();
    const auto& flac = kit.files[1];
    ASSERT_TRUE (flac.endsWith (".flac"));
    std::map<juce::String, juce::MemoryBlock> bytes;
    std::map<juce::String, juce::AudioBuffer<float>> samples;
    for (const juce::String level : { "", "5", "1", "8" })
    {
        const auto out = kit.dir.getChildFile ("flac-level" + level);
        juce::StringArray args { "gate", "--quiet", "-o", out.getFullPathName() };
        // The empty string stands for a run without the option, whose output is the reference for
        // the others.
        if (level.isNotEmpty())
            args.addArray ({ "--flac-level", level });
        args.add (flac);
        const auto r = hushling (args);
        ASSERT_EQ (r.code, 0) << level << ": " << r.err;
        const auto written = out.getChildFile ("Snare Top.flac");
        ASSERT_TRUE (written.loadFileAsData (bytes[level])) << level;
        samples[level] = readAudio (written);
    }
    EXPECT_EQ (bytes[""], bytes["5"]) << "the default is level 5";
    // Different bytes show that the option reaches the encoder; equal samples alone would also
    // pass if the level were ignored.
    EXPECT_NE (bytes["1"], bytes["5"]);
    EXPECT_NE (bytes["8"], bytes["5"]);
    for (const juce::String level : { "5", "1", "8" })
    {
        // The length is asserted before memcmp, which reads as many samples from both buffers as
        // the reference has. A bitwise comparison is right here because FLAC is lossless and the
        // gated samples should be the same in each run.
        ASSERT_EQ (samples[level].getNumSamples(), samples[""].getNumSamples()) << level;
        for (int c = 0; c < samples[""].getNumChannels(); ++c)
            EXPECT_EQ (std::memcmp (samples[level].getReadPointer (c), samples[""].getReadPointer (c),
                                    sizeof (float) * (size_t) samples[""].getNumSamples()), 0)
                << "level " << level << ", channel " << c;
    }
}

TEST (GateRun, MoreThanTwoChannelsKeepEveryChannel)
{
    // A file of more than two channels plays through its instance in a
    // discrete layout of as many channels.
    auto& kit = GatedKit::get();
    // The three channels are made from the kit's own kick, so the true hits of the take hold for
    // the wide file as well.
    const auto mono = readAudio (kit.dir.getChildFile ("Kick In.wav"));
    juce::AudioBuffer<float> wide (3, mono.getNumSamples());
    for (int c = 0; c < 3; ++c)
    {
        wide.copyFrom (c, 0, mono, 0, 0, mono.getNumSamples());
        // Gains of 1, 1/2 and 1/3 put the channels at 0, about -6 and about -9.5 dB. The closest
        // two are 3.5 dB apart, well over the 0.5 dB tolerance below, so exchanged or copied
        // channels would fail.
        wide.applyGain (c, 0, mono.getNumSamples(), 1.0f / (float) (c + 1));
    }
    // The file keeps the name "Kick In", from which the tool tells the drum, and has a folder of
    // its own so that the kit's file is not overwritten.
    const auto file = kit.dir.getChildFile ("wide/Kick In.wav");
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (file, wav, wide, 24));

    const auto out = kit.dir.getChildFile ("wide-out");
    const auto r = hushling ({ "gate", "--quiet", "-o", out.getFullPathName(), file.getFullPathName() });
    ASSERT_EQ (r.code, 0) << r.err;
    const auto gated = readAudio (out.getChildFile ("Kick In.wav"));
    ASSERT_EQ (gated.getNumChannels(), 3);
    ASSERT_EQ (gated.getNumSamples(), wide.getNumSamples());

    const int window = (int) (0.05 * rate);
    for (const auto& hit : kit.take.hits)
    {
        if (hit.instrument != demo::Instrument::kick)
            continue;
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR (rmsDb (gated, hit.sample, window, c), rmsDb (wide, hit.sample, window, c), 0.5)
                << "channel " << c << " at " << hit.seconds << " s";
        }
    }
}

// Reads the shared run's side files and checks them against each other: the kept kick rows in the
// CSV must equal the kick notes in the MIDI file. The project is then used twice, without files
// and with one file, to show that it carries both the inputs and the settings.
TEST (GateRun, HitsMidiAndProjectFiles)
{
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;

    const auto csv = juce::StringArray::fromLines (kit.dir.getChildFile ("hits.csv").loadFileAsString().trimEnd());
    ASSERT_GT (csv.size(), 1);
    EXPECT_EQ (csv[0], hitsCsvHeader);
    int keptKicks = 0;
    for (int i = 1; i < csv.size(); ++i)
    {
        // Splitting on commas outside quotation marks keeps a quoted track name with a comma in
        // one field. The size is asserted before the fields are used by position: 0 is the track,
        // 2 the decision and 7 the hand edit mark.
        const auto fields = juce::StringArray::fromTokens (csv[i], ",", "\"");
        ASSERT_EQ (fields.size(), 8) << csv[i];
        EXPECT_TRUE (juce::StringArray ({ "kept", "quiet", "louder", "shape" }).contains (fields[2])) << csv[i];
        EXPECT_EQ (fields[7], "0") << "no hand edits given";
        // The condition is added as 0 or 1, so this counts the rows of kept kicks.
        keptKicks += fields[0] == "Kick In" && fields[2] == "kept";
    }
    EXPECT_GT (keptKicks, 0);

    juce::MidiFile midi;
    juce::FileInputStream stream (kit.dir.getChildFile ("kept.mid"));
    ASSERT_TRUE (midi.readFrom (stream));
    int kickNotes = 0;
    // The kick's notes are looked for in track 1 because the audio tracks start there, as
    // midiNotes also assumes, and the kick comes first in kit order.
    for (const auto* e : *midi.getTrack (1))
        if (e->message.isNoteOn())
            kickNotes += e->message.getNoteNumber() == 36;
    EXPECT_EQ (kickNotes, keptKicks);

    // The project names the kit's files, relative to its own folder: without
    // files, they are the input, with the saved settings.
    {
        juce::String reason;
        const auto project = ProjectFile::read (kit.dir.getChildFile ("drums.hushling"), reason);
        ASSERT_TRUE (project.has_value()) << reason;
        EXPECT_EQ (project->archive.archiveID, "com.orrinax.quorble.aradocumentarchive.1");
        ASSERT_EQ (project->tracks.size(), (int) kit.files.size());
        for (int i = 0; i < project->tracks.size(); ++i)
            EXPECT_EQ (project->tracks[i].getFullPathName(), kit.files[i]);
        // The full paths compared above would be equal for absolute paths too. Only the raw text
        // shows that the file is stored relative to the project's folder.
        EXPECT_TRUE (kit.dir.getChildFile ("drums.hushling").loadFileAsString().contains ("path=\"Kick In.wav\""));

        const auto whole = kit.dir.getChildFile ("whole");
        const auto r = hushling ({ "gate", "--quiet", "-o", whole.getFullPathName(), "--project",
                                   kit.dir.getChildFile ("drums.hushling").getFullPathName() });
        ASSERT_EQ (r.code, 0) << r.err;
        for (const auto& f : kit.files)
        {
            const auto name = juce::File (f).getFileName();
            EXPECT_TRUE (whole.getChildFile (name).loadFileAsString() == kit.dir.getChildFile ("out").getChildFile (name).loadFileAsString())
                << name << " differs from the first run's";
        }
    }

    // The saved project brings the setting back on the next run.
    const auto again = kit.dir.getChildFile ("again");
    juce::StringArray args { "gate", "--quiet", "-o", again.getFullPathName(), "--project",
                             kit.dir.getChildFile ("drums.hushling").getFullPathName(), kit.files[0] };
    // The arguments are known to be valid, so the parsed options are dereferenced directly.
    // Calling runGate and not the whole command line gives access to the settings each track ended
    // up with, which the printed output does not show in full.
    ToolOptions o = *parseCommandLine (args).options;
    std::ostringstream out, err;
    Progress progress (err, Progress::Style::silent);
    const auto outcome = runGate (o, progress, out);
    ASSERT_EQ (outcome.exitCode, 0) << outcome.error;
    ASSERT_EQ (outcome.tracks.size(), 1u);
    // No --set is given in this run, so the depth can only have come from the project.
    EXPECT_EQ (outcome.tracks[0].settings.depthDb, kickDepthDb);
    EXPECT_EQ (outcome.tracks[0].settings.drum, Drum::kick);
}

namespace
{
/** The kept.mid's tracks: each audio track's name with its note. */
std::vector<std::pair<juce::String, int>> midiNotes (const juce::File& file)
{
    juce::MidiFile midi;
    juce::FileInputStream stream (file);
    std::vector<std::pair<juce::String, int>> notes;
    // A missing or unreadable file gives an empty list, which fails the caller's comparison with
    // the expected notes.
    if (! stream.openedOk() || ! midi.readFrom (stream))
        return notes;
    // Track 0 is passed over; each later one belongs to an audio track.
    for (int t = 1; t < midi.getNumTracks(); ++t)
    {
        juce::String name;
        // Stays -1 for a track without a note, so a track with no kept hits is still listed but
        // cannot match an expected note. Only the first note is taken, as later ones no longer
        // find it below zero.
        int note = -1;
        for (const auto* e : *midi.getTrack (t))
        {
            if (e->message.isTrackNameEvent())
                name = e->message.getTextFromTextMetaEvent();
            if (e->message.isNoteOn() && note < 0)
                note = e->message.getNoteNumber();
        }
        notes.emplace_back (name, note);
    }
    return notes;
}

/** Links to the files under other names, in a fresh folder. */
juce::StringArray linkedAs (const juce::File& folder, const std::vector<std::pair<juce::File, juce::String>>& names)
{
    // Each link keeps its target's extension, so the tables give bare names. One file may be
    // linked under several names, as Snare Top is for SN and OH. A link that cannot be made is
    // reported and its path still returned, so the lists keep their length.
    folder.createDirectory();
    juce::StringArray paths;
    for (const auto& [file, name] : names)
    {
        const auto link = folder.getChildFile (name + file.getFileExtension());
        EXPECT_TRUE (file.createSymbolicLink (link, true)) << link.getFullPathName();
        paths.add (link.getFullPathName());
    }
    return paths;
}
} // namespace

// Files given in a shell's order (alphabetical: Floor Tom first) go in kit
// order, and a tom's note follows its pitch, not its name or place: the toms'
// names are crossed here so that only the audio tells them apart. The names
// engineers write do the same: a floor tom called FT is a tom, SnB follows SN,
// and an overhead called OH has no note and comes last.
TEST (GateRun, FilesGoInKitOrderAndTomsTakeTheirNotesByPitch)
{
    // The demo files are written here and not taken from the shared kit, because the test depends
    // on the three tom pitches noted below.
    const auto dir = scratchFolder().getNonexistentChildFile ("kit-order", "");
    juce::String error;
    const auto kit = DemoFiles::write (dir.getChildFile ("kit"), 12.0, error);
    ASSERT_EQ (kit.size(), 6) << error;
    // Mic order: Kick In, Snare Top, Snare Bottom, Tom 1 (147 Hz), Tom 2 (110 Hz), Floor Tom (82 Hz).
    const struct
    {
        const char* folder;
        std::vector<std::pair<juce::File, juce::String>> names;
        // The expected MIDI tracks in order. In the crossed case the name "Tom 1" holds the 82 Hz
        // floor tom and so gets 43, the lowest tom note, while "Tom 3" holds the 147 Hz tom and
        // gets 48.
        std::vector<std::pair<juce::String, int>> notes;
        juce::StringArray lines; // how each summary line starts
    } cases[] = {
        { "crossed",
          { { kit[0], "Kick In" }, { kit[1], "Snare Top" }, { kit[2], "Snare Bottom" }, { kit[3], "Tom 3" }, { kit[4], "Tom 2" }, { kit[5], "Tom 1" } },
          { { "Kick In", 36 }, { "Snare Top", 38 }, { "Snare Bottom", 38 }, { "Tom 1", 43 }, { "Tom 2", 45 }, { "Tom 3", 48 } },
          { "KICK IN: ", "SNARE TOP: ", "SNARE BOTTOM: ", "TOM 1: ", "TOM 2: ", "TOM 3: " } },
        { "engineers",
          { { kit[5], "FT" }, { kit[4], "T2" }, { kit[0], "K" }, { kit[3], "T1" }, { kit[2], "SnB" }, { kit[1], "SN" }, { kit[1], "OH" } },
          { { "K", 36 }, { "SN", 38 }, { "SnB", 38 }, { "T1", 48 }, { "T2", 45 }, { "FT", 43 } },
          { "K: ", "SN: ", "SNB: ", "T1: ", "T2: ", "FT: ", "OH (not a drum: its name says overhead)" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        auto files = linkedAs (dir.getChildFile (c.folder), c.names);
        // Sorting ignores case and gives FT, K, OH, SN, SnB, T1, T2 for the second case, while K,
        // SN, SnB, T1, T2, FT, OH is expected. The tool therefore has to reorder the files to
        // pass.
        files.sort (true);
        const auto midi = dir.getChildFile ("kept.mid");
        juce::StringArray args { "gate", "--quiet", "-o", dir.getChildFile ("out").getFullPathName(), "--midi", midi.getFullPathName() };
        args.addArray (files);
        const auto r = hushling (args);
        ASSERT_EQ (r.code, 0) << r.err;

        // The pairs are compared as a list, so this checks names, notes and order at once. It also
        // shows that the overhead has no MIDI track.
        EXPECT_EQ (midiNotes (midi), c.notes);
        // The summary lines come in the same order.
        const auto lines = juce::StringArray::fromLines (juce::String (r.out).trimEnd());
        // Asserted because the loop below indexes both lists by the same position.
        ASSERT_EQ (lines.size(), c.lines.size()) << r.out;
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_TRUE (lines[i].startsWith (c.lines[i])) << lines[i];
    }
    dir.deleteRecursively();
}

// The same on the real groove, four toms: the floor tom gets 41 whichever
// order its files come in, and whatever they are called.
TEST (GateRun, GroovesFloorTomGets41WhicheverOrderItsFilesCome)
{
    // An empty File means that the recordings are not on this machine; the test is then skipped
    // with a message, not passed.
    const auto groove = tool_testing::corpusCase ("groove");
    if (groove == juce::File())
        GTEST_SKIP() << "the drum corpus is not here ($HUSHLING_CORPUS or ../shared/corpus): the groove's notes are not checked";
    const auto mix = groove.getChildFile ("mix");
    auto track = [&] (const char* name) { return mix.getChildFile (juce::String (name) + ".flac"); };
    const auto dir = scratchFolder().getNonexistentChildFile ("groove-notes", "");

    juce::StringArray alphabetical;
    for (const auto& f : mix.findChildFiles (juce::File::findFiles, false, "*.flac"))
        alphabetical.add (f.getFullPathName());
    alphabetical.sort (true);
    ASSERT_EQ (alphabetical.size(), 7);
    auto reversed = alphabetical;
    std::reverse (reversed.begin(), reversed.end());
    // The floor tom's audio named "Tom 1", the first rack tom's "Floor Tom".
    const auto crossed = linkedAs (dir.getChildFile ("crossed"), { { track ("Kick In"), "Kick In" }, { track ("Snare Top"), "Snare Top" },
                                                                   { track ("Snare Bottom"), "Snare Bottom" }, { track ("Floor Tom"), "Tom 1" },
                                                                   { track ("Tom 2"), "Tom 2" }, { track ("Tom 3"), "Tom 3" },
                                                                   { track ("Tom 1"), "Floor Tom" } });
    const struct
    {
        const char* what;
        juce::StringArray files;
        // The name under which the floor tom's audio is given in this case: "Tom 1" when the names
        // are crossed. The highest tom's name follows in the same way.
        const char* floorTomIs;
        const char* highTomIs;
    } cases[] = { { "alphabetical", alphabetical, "Floor Tom", "Tom 1" },
                  { "reversed", reversed, "Floor Tom", "Tom 1" },
                  { "names crossed", crossed, "Tom 1", "Floor Tom" } };
    for (const auto& c : cases)
    {
        const auto midi = dir.getChildFile ("kept.mid");
        juce::StringArray args { "gate", "--quiet", "-o", dir.getChildFile ("out").getFullPathName(), "--midi", midi.getFullPathName() };
        args.addArray (c.files);
        const auto r = hushling (args);
        ASSERT_EQ (r.code, 0) << c.what << ": " << r.err;
        // Looking up a name that is not in the map gives 0, which matches none of the expected
        // notes, so a missing track shows as a failed comparison.
        std::map<juce::String, int> notes;
        for (const auto& [name, note] : midiNotes (midi))
            notes[name] = note;
        // The four toms take 48, 45, 43 and 41 from high to low. The lowest of the three demo toms
        // above gets 43, so the floor tom's note depends on how many toms there are as well as on
        // its pitch.
        EXPECT_EQ (notes[c.floorTomIs], 41) << c.what;
        EXPECT_EQ (notes[c.highTomIs], 48) << c.what;
        EXPECT_EQ (notes["Tom 2"], 45) << c.what;
        EXPECT_EQ (notes["Tom 3"], 43) << c.what;
    }
    dir.deleteRecursively();
}

// Makes one light picture with a chosen size and track and one dark picture with neither. It then
// checks that the stored options are untouched and looks at the pixels for the size, the theme and
// the drawn hits.
TEST (GateRun, PngPicturesTheEditorAsOneTracksInstanceShowsIt)
{
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;

    // The user's window size and theme are theirs: a picture leaves both as they were.
    const auto sizeFile = quorbledefaults::options().getDefaultFile();
    {
        // The stored 1000x900 matches neither picture. The dark one is made without --size and
        // must still be 800x696, so a run that took the stored window size or wrote its own over
        // it would be noticed.
        juce::PropertiesFile stored (quorbledefaults::options());
        stored.setValue ("windowWidth", 1000);
        stored.setValue ("windowHeight", 900);
        ASSERT_TRUE (stored.save());
    }
    const auto sizeBefore = sizeFile.loadFileAsString();
    const auto themeFile = family::helpSettingsOptions().getDefaultFile();
    // A missing file and an empty one both load as an empty string, so whether the theme file
    // exists is remembered apart from its text.
    const bool themeExisted = themeFile.existsAsFile();
    const auto themeBefore = themeFile.loadFileAsString();

    const auto light = kit.dir.getChildFile ("light.png"), dark = kit.dir.getChildFile ("dark.png");
    const auto out = kit.dir.getChildFile ("pictures").getFullPathName();
    const juce::String kick = kit.files[0], snare = kit.files[1];
    // The track is asked for in lower case while the file is called "Snare Top"; the run must
    // accept it.
    auto r = hushling ({ "gate", "--quiet", "-o", out, "--png", light.getFullPathName(), "--size", "700x600",
                         "--png-track", "snare top", kick, snare });
    ASSERT_EQ (r.code, 0) << r.err;
    r = hushling ({ "gate", "--quiet", "-o", out, "--png", dark.getFullPathName(), "--dark", kick, snare });
    ASSERT_EQ (r.code, 0) << r.err;

    EXPECT_EQ (sizeFile.loadFileAsString(), sizeBefore);
    EXPECT_EQ (themeFile.existsAsFile(), themeExisted);
    EXPECT_EQ (themeFile.loadFileAsString(), themeBefore);
    EXPECT_TRUE (kit.dir.findChildFiles (juce::File::findFiles, false, ".*").isEmpty()) << "no temporary files left";

    // Kept hits are drawn in the accent colour across the whole width of the
    // lanes, not only in the picked track's name pill at their left.
    const struct
    {
        juce::File file;
        juce::Point<int> size;
        juce::Colour accent;
    } pictures[] = { { light, { 700, 600 }, FamilyPalette::light().accent },
                     { dark, { 800, 696 }, FamilyPalette::dark().accent } };
    std::vector<juce::Image> images;
    for (const auto& p : pictures)
    {
        const auto image = juce::ImageFileFormat::loadFrom (p.file);
        ASSERT_TRUE (image.isValid()) << p.file.getFullPathName();
        // The image's bounds start at 0, 0, so the bottom right corner is its width and height as
        // one point.
        EXPECT_EQ (image.getBounds().getBottomRight(), p.size) << p.file.getFileName();

        int accentColumns = 0;
        // Starts two fifths across, right of the name pills, and stops 40 pixels short of the
        // right edge. At 700 wide that is columns 280 to 659, of which more than 38 must show the
        // accent colour.
        const int from = image.getWidth() * 2 / 5, to = image.getWidth() - 40;
        for (int x = from; x < to; ++x)
        {
            bool accent = false;
            // A column counts once, at the first exact match in the upper half of the picture, so
            // a tall hit weighs no more than a short one.
            for (int y = 0; y < image.getHeight() / 2 && ! accent; ++y)
                accent = image.getPixelAt (x, y) == p.accent;
            accentColumns += accent;
        }
        EXPECT_GT (accentColumns, (to - from) / 10) << p.file.getFileName() << ": kept hits in the lanes";
        images.push_back (image);
    }

    // The themes differ where nothing but the background is drawn: the header's left edge.
    const auto lightBackground = images[0].getPixelAt (2, 60), darkBackground = images[1].getPixelAt (2, 60);
    EXPECT_GT (lightBackground.getPerceivedBrightness(), 0.8f) << lightBackground.toDisplayString (true);
    EXPECT_LT (darkBackground.getPerceivedBrightness(), 0.3f) << darkBackground.toDisplayString (true);
}

// Runs the gate three times and raises the cancel flag from the progress callback as soon as the
// chosen stage reports itself. Every run must come back as cancelled and leave the folder empty.
TEST (GateRun, CancelledAtAnyStageWritesNothing)
{
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;

    // Cancelled when a given stage starts: reading, measuring, or rendering
    // (from a render thread).
    for (const juce::String stopAt : { "reading", "measuring", "rendering" })
    {
        const auto out = kit.dir.getChildFile ("cancelled-" + stopAt);
        out.createDirectory();
        // The hits file is placed inside the checked folder too, so one that was written despite
        // the cancel would be found along with any audio.
        ToolOptions o = *parseCommandLine ({ "gate", "--quiet", "-o", out.getFullPathName(), "--hits",
                                             out.getChildFile ("hits.csv").getFullPathName(), kit.files[0], kit.files[1] }).options;
        std::ostringstream summaries, err;
        Progress progress (err, Progress::Style::silent);
        // Atomic because the rendering stage reports from a render thread while the flag may be
        // read on another.
        std::atomic<bool> stop { false };
        juce::StringArray stages;
        progress.onChange = [&] (const juce::String& stage, double, const juce::String&) {
            if (stage == stopAt)
                stop = true;
            if (! stages.contains (stage))
                stages.add (stage);
        };
        progress.isCancelled = [&] { return stop.load(); };
        const auto outcome = runGate (o, progress, summaries);
        // If a stage were renamed, the flag would never be raised and the run would finish
        // normally. The list of stages seen in the message makes that cause plain.
        EXPECT_TRUE (outcome.cancelled) << stopAt << ", stages seen: " << stages.joinIntoString (", ");
        EXPECT_NE (outcome.exitCode, 0) << stopAt;
        EXPECT_TRUE (noFilesIn (out)) << stopAt << ": a cancelled run left files behind";
    }
}

namespace
{
/** Fails one read of a source, the first of the analysis's: its reads come
    in 32768 samples, the measuring's in 65536. The host's disk stalls once. */
struct FailFirstAnalysisRead : arahost::ReadObserver
{
    void didRead (long long, long long count) override
    {
        // The size is tested first, so a read of another size does not use up the one failure. The
        // exchange returns the old value: the first read of 32768 samples gives true, and later
        // ones give false.
        const bool fail = count == 32768 && ! failed.exchange (true);
        // Called for every observed read, so the call after the failing one switches the failure
        // off again. The analysis therefore loses one read and not the whole source.
        host->setReadFailure (source, fail);
    }
    // Both pointers are borrowed from the running host and must be filled in before the observer
    // is attached, as didRead uses them without a check.
    arahost::ScriptedHost* host = nullptr;
    arahost::HostAudioSource* source = nullptr;
    // Read by the test after the run to confirm that a failure really took place.
    std::atomic<bool> failed { false };
};
} // namespace

// Makes one analysis read of the second track fail, in a run without and one with
// --allow-incomplete. Without it the run must fail and write nothing, not even the kick that read
// well; with it both files are written and a warning names the track.
TEST (GateRun, ATrackTheAnalysisCouldNotReadFailsTheRunUnlessAllowed)
{
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;
    for (const bool allow : { false, true })
    {
        const auto out = kit.dir.getChildFile (allow ? "incomplete-allowed" : "incomplete");
        juce::StringArray args { "gate", "--quiet", "-o", out.getFullPathName(), kit.files[0], kit.files[3] };
        if (allow)
            args.add ("--allow-incomplete");
        ToolOptions o = *parseCommandLine (args).options;
        FailFirstAnalysisRead failing;
        // Called with the host and its sources, which come in the order of the files given. The
        // lambda holds a reference to the observer, which lives until runGate has returned.
        o.hostReady = [&failing] (arahost::ScriptedHost& host, const std::vector<arahost::HostAudioSource*>& sources)
        {
            failing.host = &host;
            failing.source = sources[1]; // Tom 1, after the kick
            host.observeReads (sources[1], &failing);
        };
        std::ostringstream summaries, err;
        Progress progress (err, Progress::Style::silent);
        const auto outcome = runGate (o, progress, summaries);
        // Without this check a change in the analysis's read size would let the run succeed with
        // no failure made, and the expectations below would then point at the wrong cause.
        ASSERT_TRUE (failing.failed.load()) << "the analysis read in other sizes: the test must fail its read otherwise";
        if (! allow)
        {
            EXPECT_EQ (outcome.exitCode, exitFailure);
            EXPECT_TRUE (outcome.error.startsWith ("'Tom 1': its audio could not be read for the analysis")) << outcome.error;
            EXPECT_TRUE (noFilesIn (out)) << "an ungated track was written";
        }
        else
        {
            EXPECT_EQ (outcome.exitCode, exitOk) << outcome.error;
            EXPECT_TRUE (juce::String (err.str()).contains ("warning: 'Tom 1': its audio could not be read")) << err.str();
            EXPECT_TRUE (out.getChildFile ("Tom 1.wav").existsAsFile());
            EXPECT_TRUE (out.getChildFile ("Kick In.wav").existsAsFile());
        }
    }
}

// Each row of the table is a command line that must be refused with one error line, no summary and
// no output folder. The part after the table checks which folders a refused run may remove and
// which it must leave.
TEST (GateRun, BadInputGivesOneLineErrorAndNoOutput)
{
    const auto dir = scratchFolder().getNonexistentChildFile ("hushling-bad", "");
    dir.createDirectory();
    const auto good = dir.getChildFile ("Kick.wav");
    juce::WavAudioFormat wav;
    // 4410 samples are 0.1 s at the shared rate, so the edits at 0.05 s lie inside the audio and
    // the one at 5 s lies past it.
    juce::AudioBuffer<float> tone (1, 4410);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
    ASSERT_TRUE (writeAudio (good, wav, tone, 16));

    const auto text = dir.getChildFile ("notes.wav");
    text.replaceWithText ("these are not samples");
    const auto empty = dir.getChildFile ("empty.wav");
    empty.create();
    const auto nine = dir.getChildFile ("nine.wav");
    // Nine channels are one more than the eight the tool's error message allows.
    juce::AudioBuffer<float> wide (9, 100);
    wide.clear();
    ASSERT_TRUE (writeAudio (nine, wav, wide, 16));
    // A plain file used as the parent of an output folder, so that the folder cannot be created.
    const auto aFile = dir.getChildFile ("plain");
    aFile.replaceWithText ("x");
    // Settings in a format of another archive ID (a later Hushling's).
    const auto foreign = dir.getChildFile ("later.hushling");
    foreign.replaceWithText ("<HUSHLINGPROJECT version=\"1\"><ARCHIVE id=\"com.orrinax.quorble.aradocumentarchive.2\">"
                             "AQAAAAAAAAA=</ARCHIVE></HUSHLINGPROJECT>");

    // Hand edits: a bad row, a track that is not there, a time past the audio.
    const auto editsFile = [&dir] (const char* name, const char* text)
    {
        const auto f = dir.getChildFile (name);
        f.replaceWithText (text);
        return f.getFullPathName();
    };
    const auto badTime = editsFile ("time.csv", "track,seconds,action\nKick,0.05,keep\nKick,abc,add\n");
    const auto badAction = editsFile ("action.csv", "Kick,0.05,keep\n\nKick,0.06,delete\n");
    const auto badFields = editsFile ("fields.csv", "Kick,0.05\n");
    const auto noTrack = editsFile ("track.csv", "Kick,0.05,keep\nSnare,0.05,keep\n");
    const auto pastTheEnd = editsFile ("late.csv", "Kick,5,refuse\n");

    const auto out = dir.getChildFile ("out").getFullPathName();
    const struct
    {
        juce::StringArray args;
        int code;
        // The end of the message from the file's name on, since the full path before it changes
        // from run to run.
        juce::String error;
    } cases[] = {
        { { "gate", "-o", out, "--edits", badTime, good.getFullPathName() }, 2, "time.csv' line 3: 'abc' is not a time in seconds" },
        { { "gate", "-o", out, "--edits", badAction, good.getFullPathName() }, 2, "action.csv' line 3: 'delete' is not an action (keep, refuse or add)" },
        { { "gate", "-o", out, "--edits", badFields, good.getFullPathName() }, 2, "fields.csv' line 1: 'Kick,0.05' is not track,seconds,action" },
        { { "gate", "-o", out, "--edits", noTrack, good.getFullPathName() }, 2, "track.csv' line 2: no track named 'Snare' (tracks: 'Kick')" },
        { { "gate", "-o", out, "--edits", pastTheEnd, good.getFullPathName() }, 2, "late.csv' line 1: 'Kick' has no audio at 5 s" },
        { { "gate", "-o", out, "--edits", dir.getChildFile ("none.csv").getFullPathName(), good.getFullPathName() }, 2,
          "none.csv': no such edits file" },
        { { "gate", "-o", out, text.getFullPathName() }, 2, "notes.wav': not an audio file" },
        { { "gate", "-o", out, good.getFullPathName(), empty.getFullPathName() }, 2, "empty.wav': the file is empty" },
        { { "gate", "-o", out, nine.getFullPathName() }, 2, "nine.wav': has 9 channels; at most 8" },
        { { "gate", "-o", out, dir.getChildFile ("missing.wav").getFullPathName() }, 2, "missing.wav': no such file" },
        { { "gate", "-o", aFile.getChildFile ("out").getFullPathName(), good.getFullPathName() }, 2, "cannot create output folder" },
        { { "gate", "-o", out, "--set", "Snare:depth=10", good.getFullPathName() }, 2, "no track named 'Snare' (tracks: 'Kick')" },
        { { "gate", "-o", out, "--set", "Kick:depth=81", good.getFullPathName() }, 2, "depth 81 is out of range" },
        { { "gate", "-o", out, "--loud", good.getFullPathName() }, 2, "unknown option '--loud'" },
        { { "gate", "-o", out, good.getFullPathName(), good.getFullPathName() }, 2, "a track named 'Kick' is already given" },
        { { "gate", "-o", dir.getFullPathName(), good.getFullPathName() }, 2, "would overwrite the input" },
        { { "gate", "-o", out, "--hits", dir.getChildFile ("no/such/hits.csv").getFullPathName(), good.getFullPathName() }, 2,
          "its folder does not exist" },
        { { "gate", "-o", out, "--project", text.getFullPathName(), good.getFullPathName() }, 2, "not a Hushling project" },
        { { "gate", "-o", out, "--project", foreign.getFullPathName(), good.getFullPathName() }, 2,
          "not a Hushling project (or one from a newer version)" },
        { { "gate", "-o", out, "--png", out + "/k.png", "--png-track", "Snare", good.getFullPathName() }, 2,
          "--png-track: no track named 'Snare' (tracks: 'Kick')" },
        { { "gate", "-o", out, "--png", dir.getChildFile ("no/such/k.png").getFullPathName(), good.getFullPathName() }, 2,
          "cannot write the picture" },
        { { "gate", "-o", out, "--midi", dir.getChildFile ("no/such/kept.mid").getFullPathName(), good.getFullPathName() }, 2,
          "cannot write the MIDI file" },
        { { "gate", "-o", out, "--hits", dir.getFullPathName(), good.getFullPathName() }, 2, "is a folder" },
    };

    for (const auto& c : cases)
    {
        const auto r = hushling (c.args);
        const auto err = juce::String (r.err).trimEnd();
        EXPECT_EQ (r.code, c.code) << c.args.joinIntoString (" ");
        // The start and the telling part are checked separately, because a path that is not known
        // in advance can stand between them.
        EXPECT_TRUE (err.startsWith ("hushling: error: ") && err.contains (c.error)) << err;
        EXPECT_EQ (juce::StringArray::fromLines (err).size(), 1) << err;
        EXPECT_TRUE (r.out.empty()) << r.out;
        EXPECT_TRUE (noFilesIn (juce::File (out))) << c.args.joinIntoString (" ");
        // Stricter than the check before it, which an empty folder would pass. It also means that
        // every row starts with the shared output folder absent.
        EXPECT_FALSE (juce::File (out).exists()) << "an empty output folder was left: " << c.args.joinIntoString (" ");
        // Matters most for the row whose output folder is the input's own: the refusal must come
        // before the input is touched.
        EXPECT_TRUE (good.existsAsFile());
    }
    EXPECT_TRUE (aFile.existsAsFile());

    // Refused after the output folder was made: the folders made on the way
    // to it go again; one that was there before stays, with what it held.
    const auto bad = dir.getChildFile ("no/such/hits.csv").getFullPathName();
    const auto made = dir.getChildFile ("new");
    // None of new, new/deeper and new/deeper/out exists beforehand. Checking that the topmost is
    // gone covers all three.
    auto r = hushling ({ "gate", "-o", made.getChildFile ("deeper/out").getFullPathName(), "--hits", bad, good.getFullPathName() });
    EXPECT_EQ (r.code, 2) << r.err;
    EXPECT_FALSE (made.exists()) << "the folders made for the output were left";
    const auto kept = dir.getChildFile ("kept");
    ASSERT_TRUE (kept.createDirectory().wasOk() && kept.getChildFile ("mine.txt").replaceWithText ("the user's"));
    // Here the parent was there before the run, so only its new "out" folder may go.
    r = hushling ({ "gate", "-o", kept.getChildFile ("out").getFullPathName(), "--midi", bad, good.getFullPathName() });
    EXPECT_EQ (r.code, 2) << r.err;
    EXPECT_FALSE (kept.getChildFile ("out").exists());
    EXPECT_EQ (kept.getChildFile ("mine.txt").loadFileAsString(), "the user's");
    r = hushling ({ "gate", "-o", kept.getFullPathName(), "--png", bad, good.getFullPathName() });
    EXPECT_EQ (r.code, 2) << r.err;
    EXPECT_TRUE (kept.isDirectory()) << "a folder that was there is not the run's to remove";
    dir.deleteRecursively();
}

// A picture asked for smaller than its lanes need is drawn as tall as they
// need (a window scrolls its lanes; a picture shows every one), and the run
// says so.
TEST (GateRun, APictureTooShortForItsLanesIsDrawnTallEnoughAndSaysSo)
{
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;
    const int lanes = kit.files.size();
    const int needed = QuorbleEditorContent::heightForLanes (lanes);
    // The cases ask for a height of 560 and expect it to be raised, so they mean something only if
    // the lanes need more than that.
    ASSERT_GT (needed, 560) << "the kit's lanes fit the smallest picture: the test needs more of them";
    const struct
    {
        const char* size;
        juce::Point<int> drawn;
        // Whether the run must mention the larger size. It is false for the 900 pixel picture,
        // which has room for all the lanes.
        bool told;
    } cases[] = { { "640x560", { 640, needed }, true },
                  { "1000x560", { 1000, needed }, true },
                  { "640x900", { 640, 900 }, false } };
    for (const auto& c : cases)
    {
        const auto png = kit.dir.getChildFile ("short.png");
        juce::StringArray args { "gate", "--quiet", "-o", kit.dir.getChildFile ("short").getFullPathName(), "--png",
                                 png.getFullPathName(), "--size", c.size };
        args.addArray (kit.files);
        const auto r = hushling (args);
        ASSERT_EQ (r.code, 0) << r.err;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        EXPECT_EQ (image.getBounds().getBottomRight(), c.drawn) << c.size;
        const auto err = juce::String (r.err);
        // The expected message is put together from the lane count, the size asked for and the
        // size drawn. Comparing contains with a bool checks both that it appears and that it stays
        // away when the picture fits.
        EXPECT_EQ (err.contains (juce::String (lanes) + " lanes do not fit above the time ruler at " + c.size + ": the picture is "
                                 + juce::String (c.drawn.x) + "x" + juce::String (c.drawn.y)),
                   c.told)
            << c.size << ": " << err;
    }
}

// A track whose name says no kind ("Audio 07", a tom) is gated as a snare;
// its summary line says that the kind is guessed, until --set gives one, the
// guess's own included.
TEST (GateRun, ATrackWhoseNameSaysNoKindIsToldItIsAGuess)
{
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;
    const auto audio07 = kit.dir.getChildFile ("names").getChildFile ("Audio 07.wav");
    ASSERT_TRUE (audio07.getParentDirectory().createDirectory());
    // The audio is the kit's Tom 1, so the guess of snare comes from the name giving no hint and
    // not from what the file holds.
    ASSERT_TRUE (juce::File (kit.files[3]).copyFileTo (audio07));

    const struct
    {
        const char* set;   // --set, or none
        const char* line;  // how Audio 07's summary line starts
    } cases[] = {
        { nullptr, "AUDIO 07 (kind guessed: snare; set it if it is not): " },
        { "Audio 07:drum=tom", "AUDIO 07: " },
        { "Audio 07:drum=snare", "AUDIO 07: " },
        { "Audio 07:depth=30", "AUDIO 07 (kind guessed: snare; set it if it is not): " },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args { "gate", "--quiet", "-o", kit.dir.getChildFile ("names-out").getFullPathName() };
        if (c.set != nullptr)
            args.addArray ({ "--set", c.set });
        args.addArray ({ kit.files[0], audio07.getFullPathName() });
        const auto r = hushling (args);
        ASSERT_EQ (r.code, 0) << r.err;
        const auto lines = juce::StringArray::fromLines (juce::String (r.out).trim());
        ASSERT_EQ (lines.size(), 2) << r.out;
        EXPECT_TRUE (lines[0].startsWith ("KICK IN: ")) << lines[0];
        EXPECT_TRUE (lines[1].startsWith (c.line)) << (c.set != nullptr ? c.set : "no --set") << ": " << lines[1];
        // The summary speaks of tom hits only when --set made the track a tom. The null check
        // comes first because the first case has no --set text.
        EXPECT_EQ (lines[1].contains (" tom hits found"), c.set != nullptr && juce::String (c.set).contains ("tom"));
    }
}

// Two files whose names clean to one ("Tom 1", "Tom 1 [0123abcd]": a tag a
// host appends) are two tracks, the second "Tom 1 (2)", as the plug-in names
// two tracks of one name: each with its own settings, edits, summary and hit
// rows, and so again from the project saved.
TEST (GateRun, TwoFilesOfOneCleanedNameAreTwoTracks)
{
    // Gates two toms whose names clean to one, giving settings and an edit to the second only. It
    // checks that neither leaks to the first, then repeats the run from the project alone.
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;
    const auto dir = kit.dir.getChildFile ("one-name");
    dir.createDirectory();
    const auto tagged = dir.getChildFile ("Tom 1 [0123abcd].wav");
    ASSERT_TRUE (juce::File (kit.files[3]).copyFileTo (dir.getChildFile ("Tom 1.wav")));
    // The tagged file holds the floor tom, so the two tracks differ in audio as well as in name.
    ASSERT_TRUE (juce::File (kit.files[5]).copyFileTo (tagged));
    const auto edits = dir.getChildFile ("edits.csv");
    // The edit and the --set below address the second track by its file name with the tag, while
    // the results call it "Tom 1 (2)".
    ASSERT_TRUE (edits.replaceWithText ("track,seconds,action\nTom 1 [0123abcd],1.0,add\n"));

    // Runs the gate in-process and returns the outcome with the printed summaries, so that a test
    // can look at both the settings used and the text.
    const auto gate = [&] (juce::StringArray args)
    {
        ToolOptions o = *parseCommandLine (args).options;
        std::ostringstream out, err;
        Progress progress (err, Progress::Style::silent);
        auto outcome = runGate (o, progress, out);
        return std::make_pair (std::move (outcome), juce::String (out.str()));
    };
    const auto project = dir.getChildFile ("toms.hushling").getFullPathName();
    const auto [first, summaries] = gate ({ "gate", "--quiet", "-o", dir.getChildFile ("out").getFullPathName(), "--set",
                                            "Tom 1 [0123abcd]:depth=6", "--edits", edits.getFullPathName(), "--hits",
                                            dir.getChildFile ("hits.csv").getFullPathName(), "--project", project,
                                            dir.getChildFile ("Tom 1.wav").getFullPathName(), tagged.getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.error;
    ASSERT_EQ (first.tracks.size(), 2u);
    EXPECT_EQ (first.tracks[0].id, "Tom 1");
    EXPECT_EQ (first.tracks[1].id, "Tom 1 (2)");
    EXPECT_EQ (first.tracks[0].settings.depthDb, defaultSettings (Drum::tom).depthDb);
    EXPECT_EQ (first.tracks[1].settings.depthDb, 6.0f);
    EXPECT_TRUE (first.tracks[0].summary.startsWith ("TOM 1:")) << first.tracks[0].summary;
    EXPECT_TRUE (first.tracks[1].summary.startsWith ("TOM 1 (2):")) << first.tracks[1].summary;
    // The phrase is somewhere in the printed summaries but not in the first track's, so the hand
    // edit was not credited to the wrong tom.
    EXPECT_TRUE (summaries.contains ("decided by hand") && ! first.tracks[0].summary.contains ("decided by hand"));

    std::map<juce::String, int> rows, byHand;
    for (const auto& line : juce::StringArray::fromLines (dir.getChildFile ("hits.csv").loadFileAsString().trimEnd()))
    {
        const auto fields = juce::StringArray::fromTokens (line, ",", "\"");
        // The header line is counted too, under its own first column's name, which is never looked
        // up.
        ++rows[fields[0]];
        byHand[fields[0]] += fields[7] == "1";
    }
    EXPECT_GT (rows["Tom 1"], 0);
    EXPECT_GT (rows["Tom 1 (2)"], 0);
    EXPECT_EQ (byHand["Tom 1"], 0);
    // Exactly the one row that the edits file added.
    EXPECT_EQ (byHand["Tom 1 (2)"], 1);

    // No files, --set or edits are given, so the tracks, the depth of 6 and the hand edit all have
    // to come from the saved project.
    const auto again = gate ({ "gate", "--quiet", "-o", dir.getChildFile ("again").getFullPathName(), "--project", project }).first;
    ASSERT_EQ (again.exitCode, 0) << again.error;
    ASSERT_EQ (again.tracks.size(), 2u);
    EXPECT_EQ (again.tracks[0].settings.depthDb, defaultSettings (Drum::tom).depthDb);
    EXPECT_EQ (again.tracks[1].settings.depthDb, 6.0f);
    EXPECT_TRUE (again.tracks[1].summary.contains ("1 decided by hand.")) << again.tracks[1].summary;
}

namespace
{
/** The residual of `b` against `a`, in dB under `a`. */
double residualDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Buffers of different shape give 0 dB, meaning an error as large as the signal, which fails
    // any check for a small residual.
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return 0.0;
    double err = 0.0, ref = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double x = a.getSample (c, i), y = b.getSample (c, i);
            err += (x - y) * (x - y);
            ref += x * x;
        }
    // Compares the energy of the difference with that of the reference: if b is a scaled by 0.999,
    // the result is -60 dB. The small addends avoid a logarithm of zero and a division by zero;
    // two silent or empty buffers give 0 dB, so a pair of unreadable files does not pass as a
    // match.
    return 10.0 * std::log10 ((err + 1e-30) / (ref + 1e-30));
}

juce::StringArray csvRowsOf (const juce::File& csv, const juce::String& track)
{
    juce::StringArray rows;
    // The comma is part of the match, so "Tom 1" does not also collect the rows of "Tom 1 (2)".
    for (const auto& line : juce::StringArray::fromLines (csv.loadFileAsString()))
        if (line.startsWith (track + ","))
            rows.add (line);
    return rows;
}

/** The kit's six mics and, beside them, the rest of a session folder. */
struct SessionFolder
{
    juce::File dir = scratchFolder().getNonexistentChildFile ("session-folder", "");
    juce::StringArray drums, others;
    // Kept after writing because the test needs to know what each name is said to be for the
    // expected left-out line.
    std::vector<testing_support::OtherTrack> made;

    // The order matters: the drum files are written first and read back, the other tracks are made
    // from those mics, and these are then written beside them. Drums and others are listed
    // separately so that tests can mix them in any order.
    SessionFolder()
    {
        juce::String error;
        const auto kit = DemoFiles::write (dir.getChildFile ("song"), 10.0, error);
        EXPECT_EQ (kit.size(), 6) << error;
        std::vector<juce::AudioBuffer<float>> mics;
        for (const auto& f : kit)
        {
            drums.add (f.getFullPathName());
            mics.push_back (readAudio (f));
        }
        made = testing_support::otherTracksOf (mics, rate);
        juce::WavAudioFormat wav;
        for (const auto& o : made)
        {
            const auto file = dir.getChildFile ("song").getChildFile (o.name + ".wav");
            EXPECT_TRUE (writeAudio (file, wav, o.audio, 24)) << o.name;
            others.add (file.getFullPathName());
        }
    }

    ~SessionFolder() { dir.deleteRecursively(); }

    // Gates the files into a subfolder called out and puts the hits beside it as out.csv, so runs
    // with different names do not overwrite each other. The extra options go before the files.
    Run gate (const juce::String& out, const juce::StringArray& files, const juce::StringArray& more = {}) const
    {
        juce::StringArray args { "gate", "--quiet", "-o", dir.getChildFile (out).getFullPathName(),
                                 "--hits", dir.getChildFile (out + ".csv").getFullPathName() };
        args.addArray (more);
        args.addArray (files);
        return hushling (args);
    }
};
} // namespace

// A session folder as it comes out of the studio, in the folder's order and
// two others: every close mic is gated as it is among the drums alone, the
// snare bottom takes the same hits, and every other track is named as left
// out in one line, with the --set that brings it in, and not written.
TEST (GateRun, ASessionFolderGatesItsCloseMicsAsIfTheyWereAlone)
{
    const SessionFolder folder;
    // The reference run: the summaries, audio and hit rows of the drums alone are what the full
    // folder has to reproduce.
    const auto alone = folder.gate ("alone", folder.drums);
    ASSERT_EQ (alone.code, 0) << alone.err;
    const auto aloneLines = juce::StringArray::fromLines (juce::String (alone.out).trimEnd());
    ASSERT_EQ (aloneLines.size(), 6);

    auto byName = folder.drums;
    byName.addArray (folder.others);
    byName.sort (true);
    auto reversed = byName;
    std::reverse (reversed.begin(), reversed.end());
    auto othersFirst = folder.others;
    // Steps through the six drums by fives: i from 5 down to 0 gives 1, 2, 3, 4, 5, 0. As 5 and 6
    // share no factor, each drum is added once, and the kick comes last.
    for (int i = folder.drums.size(); --i >= 0;)
        othersFirst.add (folder.drums[(i * 5) % folder.drums.size()]);
    const std::pair<const char*, juce::StringArray> orders[] = { { "by name", byName }, { "reversed", reversed },
                                                                 { "the others first", othersFirst } };
    for (const auto& [what, files] : orders)
    {
        SCOPED_TRACE (what);
        ASSERT_EQ (files.size(), 12);
        const auto out = juce::String ("all ") + what;
        const auto r = folder.gate (out, files);
        ASSERT_EQ (r.code, 0) << r.err;
        const auto lines = juce::StringArray::fromLines (juce::String (r.out).trimEnd());
        ASSERT_EQ (lines.size(), 12) << r.out;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (lines[i], aloneLines[i]) << "the drums first, as they were";

        for (const auto& d : folder.drums)
        {
            const auto name = juce::File (d).getFileName();
            const auto residual = residualDb (readAudio (folder.dir.getChildFile ("alone").getChildFile (name)),
                                              readAudio (folder.dir.getChildFile (out).getChildFile (name)));
            // A residual of -60 dB leaves room for small numerical differences between the runs
            // but not for a hit opened or closed differently.
            EXPECT_LE (residual, -60.0) << name;
        }
        EXPECT_EQ (csvRowsOf (folder.dir.getChildFile (out + ".csv"), "Snare Bottom"),
                   csvRowsOf (folder.dir.getChildFile ("alone.csv"), "Snare Bottom"));

        // The others after the kit, in name order, each told once.
        const char* const otherOrder[] = { "Bass DI", "Hat", "OH L", "OH R", "Room", "Vox" };
        for (int i = 0; i < 6; ++i)
        {
            const juce::String name = otherOrder[i];
            // The result of find_if is used without a check, so every name in the list above must
            // be among the tracks that were made.
            const auto& made = *std::find_if (folder.made.begin(), folder.made.end(), [&] (const auto& o) { return o.name == name; });
            EXPECT_EQ (lines[6 + i], name.toUpperCase() + " (not a drum: its name says " + made.nameSays
                                         + "): left out, not gated and not written; --set \"" + name
                                         + ":drum=KIND\" brings it in (KIND: kick, snare, snare-bottom or tom)");
            EXPECT_FALSE (folder.dir.getChildFile (out).getChildFile (name + ".wav").exists()) << name;
            EXPECT_TRUE (csvRowsOf (folder.dir.getChildFile (out + ".csv"), name).isEmpty()) << name;
        }
    }

    // --set brings one in (gated as its drum, and written) and leaves a drum out.
    const auto set = folder.gate ("set", byName, { "--set", "Bass DI:drum=tom", "--set", "Tom 2:drum=none" });
    ASSERT_EQ (set.code, 0) << set.err;
    const auto setOut = juce::String (set.out);
    // The line break ties the name to the start of a line, and the colon right after it shows that
    // the track is gated; a left-out track has a bracket there.
    EXPECT_TRUE (setOut.contains ("\nBASS DI: ")) << setOut;
    EXPECT_TRUE (setOut.contains ("\nTOM 2 (set to not a drum): left out, not gated and not written; --set \"Tom 2:drum=KIND\" "))
        << setOut;
    EXPECT_TRUE (folder.dir.getChildFile ("set").getChildFile ("Bass DI.wav").existsAsFile());
    EXPECT_FALSE (folder.dir.getChildFile ("set").getChildFile ("Tom 2.wav").exists());

    // The run's last word counts the tracks it wrote, not those it left out.
    juce::StringArray told { "gate", "-o", folder.dir.getChildFile ("told").getFullPathName() };
    told.addArray (byName);
    const auto last = hushling (told);
    ASSERT_EQ (last.code, 0) << last.err;
    // Twelve files are given and six are drums. This run goes without --quiet, since the closing
    // line is looked for among the messages on the error stream.
    EXPECT_TRUE (juce::String (last.err).contains ("\ngated 6 tracks into '")) << last.err;
}

// A track none of whose audio can be read (the host fails every read of its
// take) is not taken for one with no hits: the run ends at once naming it,
// rather than waiting out its time limit, and writes nothing.
TEST (GateRun, ATrackWhoseAudioCannotBeReadAtAllIsNamed)
{
    auto& kit = GatedKit::get();
    ASSERT_EQ (kit.run.code, 0) << kit.run.err;
    const auto out = kit.dir.getChildFile ("unreadable");
    ToolOptions o = *parseCommandLine ({ "gate", "--quiet", "-o", out.getFullPathName(), kit.files[0], kit.files[3] }).options;
    o.hostReady = [] (arahost::ScriptedHost& host, const std::vector<arahost::HostAudioSource*>& sources)
    {
        // Set before the run reads and never lifted, unlike the single failure in
        // FailFirstAnalysisRead, so no part of this track can be read.
        host.setReadFailure (sources[1], true); // Tom 1, after the kick
    };
    std::ostringstream summaries, err;
    Progress progress (err, Progress::Style::silent);
    const auto outcome = runGate (o, progress, summaries);
    EXPECT_EQ (outcome.exitCode, exitFailure);
    EXPECT_TRUE (outcome.error.startsWith ("'Tom 1': its audio could not be read for the analysis")) << outcome.error;
    // The kick could be read, yet it must not be written either: one unreadable track stops the
    // whole run's output.
    EXPECT_TRUE (noFilesIn (out));
}
