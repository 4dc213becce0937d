// The app's document without a window or a device: opening with the tool's
// rules and nothing lost on bad input, the project round trip, the transport
// and the plug-in's seek requests, and an export that writes what
// `hushling gate` writes for the same settings.
#include "AppTestKit.h"
#include "support/SessionTracks.h"

#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"
#include "app/lib/OneInstance.h"
#include "shell/PluginProcessor.h"
#include "shell/UserFolders.h"
#include "tool/ToolRun.h"
#include "tool/lib/HitsCsv.h"
#include "tool/lib/Progress.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <map>
#include <iostream>
#include <sstream>

#include <unistd.h>

using hushlingapp::AppSession;
using hushlingapp::OpenRequest;

namespace
{
bool writeBuffer (const juce::File& file, double rate, const juce::AudioBuffer<float>& b)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), rate, (unsigned) b.getNumChannels(), 24, {}, 0));
    if (w == nullptr)
        return false;
    stream.release();
    return w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

bool writeWav (const juce::File& file, double rate, int samples)
{
    juce::AudioBuffer<float> b (1, samples);
    for (int i = 0; i < samples; ++i)
        b.setSample (0, i, 0.3f * std::sin ((float) i * 0.05f));
    return writeBuffer (file, rate, b);
}

juce::AudioBuffer<float> readAll (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

std::vector<std::string> idsOf (const AppSession& s)
{
    std::vector<std::string> ids;
    for (int i = 0; i < s.trackCount(); ++i)
        ids.push_back (s.track (i).id);
    return ids;
}
} // namespace

TEST (AppSession, OpensTracksByTheToolsRulesAndKeepsWhatIsOpenOnBadInput)
{
    const auto dir = apptest::freshFolder ("app-open");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    ASSERT_EQ (kit.size(), 6);

    AppSession session (nullptr);
    auto first = session.addFiles ({ kit[0], kit[1], kit[2] });
    ASSERT_FALSE (first.failed()) << first.problem;
    ASSERT_EQ (session.trackCount(), 3);
    EXPECT_EQ (session.track (1).name, "Snare Top");
    EXPECT_EQ (session.track (1).id, quorbleara::trackKey (quorbleara::cleanTrackName ("Snare Top"), 1));
    const auto before = idsOf (session);

    const auto notes = dir.getChildFile ("notes.wav");
    notes.replaceWithText ("not audio at all");
    const auto empty = dir.getChildFile ("Empty.wav");
    empty.create();
    const auto otherKick = dir.getChildFile ("other").getChildFile ("Kick In.wav");
    otherKick.getParentDirectory().createDirectory();
    ASSERT_TRUE (kit[0].copyFileTo (otherKick));
    const auto faster = dir.getChildFile ("Tom 9.wav");
    ASSERT_TRUE (writeWav (faster, 48000.0, 4800));
    const auto noAudio = dir.getChildFile ("no-audio");
    noAudio.createDirectory();
    noAudio.getChildFile ("readme.txt").replaceWithText ("hello");

    const struct
    {
        juce::Array<juce::File> items;
        const char* expected;
    } cases[] = {
        { { notes }, "notes.wav': not an audio file" },
        { { empty }, "Empty.wav': the file is empty" },
        { { dir.getChildFile ("missing.wav") }, "missing.wav': no such file" },
        { { kit[3], otherKick }, "a track named 'Kick In' is already open" },
        { { faster }, "'Tom 9.wav' is at 48000 Hz, the open tracks at 44100 Hz: a session has one sample rate" },
        { { kit[3], notes }, "notes.wav'" },   // a good file with a bad one: neither opens
    };
    for (const auto& c : cases)
    {
        const auto outcome = session.addFiles (c.items);
        EXPECT_TRUE (outcome.problem.contains (c.expected)) << outcome.problem;
        EXPECT_EQ (idsOf (session), before) << c.expected;
    }

    // Folders: every audio file in kit order, or a problem when there is none.
    EXPECT_TRUE (OpenRequest::from ({ noAudio }).problem.contains ("the folder holds no audio files"));
    const auto fromFolder = OpenRequest::from ({ kit[0].getParentDirectory() });
    ASSERT_EQ (fromFolder.audioFiles.size(), 6);
    juce::StringArray order;
    for (const auto& f : fromFolder.audioFiles)
        order.add (f.getFileNameWithoutExtension());
    EXPECT_EQ (order.joinIntoString (", "), "Kick In, Snare Top, Snare Bottom, Tom 1, Tom 2, Floor Tom");
    // Files go in kit order however they come: a dialog's or a shell's
    // alphabetical list, or a folder with files beside it.
    auto alphabetical = kit;
    std::sort (alphabetical.begin(), alphabetical.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    ASSERT_EQ (alphabetical[0].getFileNameWithoutExtension(), "Floor Tom");
    const auto extra = dir.getChildFile ("Tom 3.wav");
    ASSERT_TRUE (kit[4].copyFileTo (extra));
    for (const auto& items : { alphabetical, juce::Array<juce::File> { extra, kit[0].getParentDirectory() } })
    {
        juce::StringArray names;
        for (const auto& f : OpenRequest::from (items).audioFiles)
            names.add (f.getFileNameWithoutExtension());
        EXPECT_TRUE (names.joinIntoString (", ").startsWith ("Kick In, Snare Top, Snare Bottom, Tom 1, Tom 2, ")) << names.joinIntoString (", ");
        EXPECT_EQ (names[names.size() - 1], "Floor Tom");
    }
    EXPECT_TRUE (OpenRequest::from ({ dir.getChildFile ("a.hushling"), kit[0] }).problem.contains ("a project opens on its own"));
    EXPECT_EQ (OpenRequest::from ({ dir.getChildFile ("a.hushling") }).project, dir.getChildFile ("a.hushling"));

    // The rest of the kit joins after what is open.
    const auto rest = session.addFiles ({ kit[3], kit[4], kit[5] });
    ASSERT_FALSE (rest.failed()) << rest.problem;
    ASSERT_EQ (session.trackCount(), 6);
    EXPECT_EQ (session.track (5).id, quorbleara::trackKey (quorbleara::cleanTrackName (kit[5].getFileNameWithoutExtension().toStdString()), 5));
    EXPECT_NEAR (session.lengthSeconds(), 4.0, 0.01);
    EXPECT_TRUE (apptest::waitForAnalysis (session));
}

TEST (AppSession, ProjectSavesAndReopensEverySettingAndExportsAsTheToolGates)
{
    const auto dir = apptest::freshFolder ("app-project");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 6.0);
    const auto projectFile = dir.getChildFile ("Drums.hushling");

    quorble::Settings tom;
    {
        AppSession session (nullptr);
        ASSERT_FALSE (session.addFiles (kit).failed());
        ASSERT_TRUE (apptest::waitForAnalysis (session));

        EXPECT_FALSE (session.hasUnsavedChanges()) << "tracks opened and never changed lose nothing";

        // The editor's way of changing a track: through its instance.
        auto& editorHost = *session.instance (0);
        const auto id = session.track (3).id;
        tom = editorHost.getSettings (id);
        tom.depthDb = 33.0f;
        tom.tailMs = 420.0f;
        editorHost.setSettings (id, tom);

        juce::String error;
        ASSERT_TRUE (session.saveProject (projectFile, error)) << error;
        EXPECT_EQ (session.projectFile(), projectFile);
        EXPECT_FALSE (session.hasUnsavedChanges());
        editorHost.setSettings (id, tom);
        EXPECT_FALSE (session.hasUnsavedChanges()) << "the same settings again are no change";

        // Export with the hits and the MIDI file, then the tool on the saved
        // project; the output level is the playback's alone.
        session.setOutputLevelDb (-20.0f);
        const auto exported = dir.getChildFile ("exported");
        std::ostringstream quiet;
        quorble::Progress progress (quiet, quorble::Progress::Style::silent);
        const auto outcome = session.exportTracks ({ exported, true, true }, progress);
        ASSERT_EQ (outcome.exitCode, 0) << outcome.error;
        EXPECT_FALSE (outcome.cancelled);

        const auto gated = dir.getChildFile ("gated-by-tool");
        const auto r = tool_testing::hushling ({ "gate", "--quiet", "-o", gated.getFullPathName(), "--project", projectFile.getFullPathName(),
                                                 "--hits", gated.getChildFile ("hits.csv").getFullPathName(),
                                                 "--midi", gated.getChildFile ("kept.mid").getFullPathName() });
        ASSERT_EQ (r.code, 0) << r.err;
        for (const auto& f : kit)
            EXPECT_TRUE (apptest::sameBytes (exported.getChildFile (f.getFileName()), gated.getChildFile (f.getFileName())));
        EXPECT_TRUE (apptest::sameBytes (AppSession::hitsFileIn (exported), gated.getChildFile ("hits.csv")));
        EXPECT_TRUE (apptest::sameBytes (AppSession::midiFileIn (exported), gated.getChildFile ("kept.mid")));
    }

    AppSession reopened (nullptr);
    const auto outcome = reopened.openProject (projectFile);
    ASSERT_FALSE (outcome.failed()) << outcome.problem;
    ASSERT_EQ (reopened.trackCount(), 6);
    EXPECT_EQ (reopened.track (3).file, kit[3]);
    const auto back = reopened.instance (2)->getSettings (reopened.track (3).id);
    EXPECT_EQ (back.depthDb, 33.0f);
    EXPECT_EQ (back.tailMs, 420.0f);
    EXPECT_EQ (back.drum, tom.drum);
    EXPECT_FALSE (reopened.hasUnsavedChanges());
    auto changed = back;
    changed.sensitivityDb += 3.0f;
    reopened.instance (2)->setSettings (reopened.track (3).id, changed);
    EXPECT_TRUE (reopened.hasUnsavedChanges());

    // A project opens only into an empty session, and a damaged one changes nothing.
    EXPECT_TRUE (reopened.openProject (projectFile).problem.contains ("opens into an empty window"));
    const auto damaged = dir.getChildFile ("Damaged.hushling");
    damaged.replaceWithText ("<HUSHLINGPROJECT version=\"1\"><TRACK path=\"kit/Kick In.wav\"/><ARCHIVE>AQAA</ARCHIVE></HUSHLINGPROJECT>");
    AppSession other (nullptr);
    EXPECT_TRUE (other.openProject (damaged).problem.contains ("not a Hushling project"));
    EXPECT_EQ (other.trackCount(), 0);
}

// What closing would lose: a change of the tracks since they were opened or
// saved. Tracks added to tracks never changed are as opened, those added to
// a project are not in it; a setting or hand edit put back is no change.
// Every change, save and open moves the revision that the work's keeper
// watches.
TEST (AppSession, OnlyWhatChangedSinceOpeningOrSavingIsUnsaved)
{
    const auto dir = apptest::freshFolder ("app-unsaved");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles ({ kit[0], kit[1] }).failed());
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    auto& editor = *session.instance (0);
    auto revision = session.revision();
    const auto moved = [&] {
        const bool grew = session.revision() != revision;
        revision = session.revision();
        return grew;
    };

    EXPECT_FALSE (session.hasUnsavedChanges()) << "opened, analysed and never changed";
    ASSERT_FALSE (session.addFiles ({ kit[3] }).failed());
    EXPECT_FALSE (session.hasUnsavedChanges()) << "added to tracks never changed";
    EXPECT_TRUE (moved());

    const auto tom = session.track (2).id;
    const auto before = editor.getSettings (tom);
    auto s = before;
    s.depthDb += 5.0f;
    editor.setSettings (tom, s);
    EXPECT_TRUE (session.hasUnsavedChanges()) << "a setting";
    EXPECT_TRUE (moved());
    editor.setSettings (tom, before);
    EXPECT_FALSE (session.hasUnsavedChanges()) << "the setting put back";

    ASSERT_TRUE (editor.editHit (tom, 1.0, quorble::handAdd));
    EXPECT_TRUE (session.hasUnsavedChanges()) << "a hand edit";
    EXPECT_TRUE (moved());
    editor.setHandEdits (tom, {});
    EXPECT_FALSE (session.hasUnsavedChanges()) << "the hand edit taken back";

    session.removeTrack (2);
    EXPECT_TRUE (session.hasUnsavedChanges()) << "a track removed";
    EXPECT_TRUE (moved());

    juce::String error;
    ASSERT_TRUE (session.saveProject (dir.getChildFile ("Two.hushling"), error)) << error;
    EXPECT_FALSE (session.hasUnsavedChanges());
    EXPECT_TRUE (moved()) << "a save";
    ASSERT_FALSE (session.addFiles ({ kit[3] }).failed());
    EXPECT_TRUE (session.hasUnsavedChanges()) << "a track the project does not hold";
    dir.deleteRecursively();
}

// A device at 48 kHz over tracks at 44.1 kHz (a JACK server's rate): the
// instances play, and are analysed, at the tracks' rate, as the export and
// the tool run them, so what the window shows of every track is what the
// export's hits.csv writes; the device gets the mix converted, as loud as it
// plays at the tracks' own rate, for as long.
TEST (AppSession, AtAnotherDeviceRateTheWindowShowsWhatTheExportWrites)
{
    const auto dir = apptest::freshFolder ("app-device-rate");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 6.0);
    ASSERT_EQ (quorble::DemoFiles::sampleRate, 44100.0);

    /** The first seconds of the mix as a device at `rate` gets it. */
    const auto playedAt = [] (double rate, AppSession& session) {
        session.prepare (rate, 512);
        // Offline, reads wait for the audio: nothing missed, whatever the load.
        for (int i = 0; i < session.trackCount(); ++i)
            session.instance (i)->setNonRealtime (true);
        session.play();
        juce::AudioBuffer<float> heard (2, (int) (4.0 * rate));
        std::vector<float> left (512), right (512);
        float* outs[] = { left.data(), right.data() };
        for (int done = 0; done < heard.getNumSamples(); done += 512)
        {
            session.renderBlock (outs, 2, 512);
            const int n = std::min (512, heard.getNumSamples() - done);
            heard.copyFrom (0, done, left.data(), n);
            heard.copyFrom (1, done, right.data(), n);
        }
        session.stop();
        return heard;
    };

    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles (kit).failed());
    session.prepare (48000.0, 512);
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    const auto converted = playedAt (48000.0, session);
    EXPECT_NEAR (session.positionSeconds(), 4.0, 0.02) << "the transport counts at the tracks' rate";

    const auto exported = dir.getChildFile ("exported");
    std::ostringstream quiet;
    quorble::Progress progress (quiet, quorble::Progress::Style::silent);
    ASSERT_EQ (session.exportTracks ({ exported, true, false }, progress).exitCode, 0);
    const auto csv = AppSession::hitsFileIn (exported).loadFileAsString();

    // The window's picture of the analysis: its marks, its summary's counts.
    const auto results = apptest::controllerOf (session)->currentResults();
    ASSERT_NE (results, nullptr);
    EXPECT_EQ (quorble::hitsCsv (*results), csv) << "the window's hits are not the export's";
    const auto rows = juce::StringArray::fromLines (csv.trim());
    const auto display = session.instance (0)->getDisplay();
    ASSERT_NE (display.data, nullptr);
    ASSERT_EQ (display.data->lanes.size(), kit.size());
    for (const auto& lane : display.data->lanes)
    {
        std::map<juce::String, int> verdicts;
        for (const auto& row : rows)
            if (row.startsWith (juce::String (lane.name) + ","))
                ++verdicts[juce::StringArray::fromTokens (row, ",", "\"")[2]];
        EXPECT_EQ (lane.marks.size(), (size_t) (verdicts["kept"] + verdicts["quiet"] + verdicts["louder"] + verdicts["shape"])) << lane.name;
        EXPECT_EQ (lane.quietCount, verdicts["quiet"]) << lane.name;
        EXPECT_EQ (lane.louderCount, verdicts["louder"]) << lane.name;
        EXPECT_EQ (lane.shapeCount, verdicts["shape"]) << lane.name;
        EXPECT_EQ (lane.hitCount, verdicts["kept"]) << lane.name;
    }

    // The converted mix: as loud as at the tracks' own rate, in step with it.
    AppSession same (nullptr);
    ASSERT_FALSE (same.addFiles (kit).failed());
    ASSERT_TRUE (apptest::waitForAnalysis (same));
    const auto plain = playedAt (44100.0, same);
    const auto db = [] (const juce::AudioBuffer<float>& b, double from, double to, double rate) {
        return juce::Decibels::gainToDecibels (b.getRMSLevel (0, (int) (from * rate), (int) ((to - from) * rate)));
    };
    for (const auto& [from, to] : { std::pair { 0.5, 1.5 }, std::pair { 1.5, 3.5 } })
        EXPECT_NEAR (db (converted, from, to, 48000.0), db (plain, from, to, 44100.0), 0.1) << from << " to " << to << " s";
    dir.deleteRecursively();
}

TEST (AppSession, TransportFollowsTheBlocksAndThePlugInsSeekRequests)
{
    const auto dir = apptest::freshFolder ("app-transport");
    const auto kit = apptest::writeKit (dir, 2.0);
    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles (kit).failed());
    session.prepare (44100.0, 512);

    std::vector<float> left (512), right (512);
    float* outs[] = { left.data(), right.data() };
    auto blocks = [&] (int n) {
        for (int k = 0; k < n; ++k)
            session.renderBlock (outs, 2, 512);
    };

    // Stopped, blocks leave the position alone.
    blocks (4);
    EXPECT_EQ (session.positionSeconds(), 0.0);
    session.play();
    blocks (10);
    EXPECT_NEAR (session.positionSeconds(), 5120 / 44100.0, 1e-9);

    // The lanes view's click goes to the host as a seek request, which moves
    // the transport before the next block.
    session.instance (0)->seekTo (1.5);
    ASSERT_FALSE (session.host().seekRequests().empty());
    EXPECT_NEAR (session.positionSeconds(), 1.5, 1e-4);
    blocks (1);
    EXPECT_NEAR (session.positionSeconds(), 1.5 + 512 / 44100.0, 1e-4);

    // The end of the tracks stops the transport there; play starts over.
    blocks (200);
    EXPECT_FALSE (session.isPlaying());
    EXPECT_NEAR (session.positionSeconds(), session.lengthSeconds(), 1e-9);
    session.play();
    EXPECT_EQ (session.positionSeconds(), 0.0);
    session.stop();
    session.seek (-3.0);
    EXPECT_EQ (session.positionSeconds(), 0.0);
    session.seek (99.0);
    EXPECT_NEAR (session.positionSeconds(), session.lengthSeconds(), 1e-9);
    EXPECT_EQ (session.whyNotPlaying(), "No audio device: playing is off");
}

namespace
{
/** Plays a session from the start to its end as a device would, in blocks
    of 512, with its instances reading as an offline render does (so no block
    plays silence for want of a buffer), and returns the loudest sample. */
float playThrough (AppSession& session)
{
    session.prepare (session.sampleRate(), 512);
    for (int i = 0; i < session.trackCount(); ++i)
        session.instance (i)->setNonRealtime (true);
    std::vector<float> left (512), right (512);
    float* outs[] = { left.data(), right.data() };
    float loudest = 0.0f;
    session.seek (0.0);
    session.play();
    while (session.isPlaying())
    {
        session.renderBlock (outs, 2, 512);
        for (const auto* channel : { &left, &right })
            for (float x : *channel)
                loudest = std::max (loudest, std::abs (x));
    }
    return loudest;
}
} // namespace

// The mix plays at the output level: by default with headroom for a whole
// kit, which the plain sum of the groove's gated mics does not have; the
// meter sees the peaks and the clip light stays lit until it is cleared.
TEST (AppSession, PlaybackLevelLeavesHeadroomForAWholeKit)
{
    const auto dir = apptest::freshFolder ("app-level");
    const auto groove = tool_testing::corpusCase ("groove");
    const struct
    {
        const char* what;
        juce::Array<juce::File> files;
    } kits[] = {
        { "demo kit", apptest::writeKit (dir, 8.0) },
        { "groove", groove != juce::File() ? groove.getChildFile ("mix").findChildFiles (juce::File::findFiles, false, "*.flac")
                                           : juce::Array<juce::File>() },
    };
    for (const auto& kit : kits)
    {
        if (kit.files.isEmpty())
        {
            std::cout << "the drum corpus is not here ($HUSHLING_CORPUS or ../shared/corpus): the groove's level is not checked\n";
            continue;
        }
        AppSession session (nullptr);
        ASSERT_FALSE (session.addFiles (kit.files).failed()) << kit.what;
        ASSERT_TRUE (apptest::waitForAnalysis (session)) << kit.what;
        EXPECT_EQ (session.outputLevelDb(), AppSession::defaultOutputDb);

        const auto loudest = playThrough (session);
        EXPECT_GT (loudest, 0.05f) << kit.what << ": nothing played";
        EXPECT_LE (loudest, 1.0f) << kit.what << " at the default level";
        EXPECT_FALSE (session.hasClipped()) << kit.what;
        EXPECT_FLOAT_EQ (session.takePeak(), loudest) << kit.what << ": the meter's peak";
        EXPECT_EQ (session.takePeak(), 0.0f) << "a peak is read once";

        if (kit.files.size() == 7)
        {
            // At 0 dB the groove's sum goes over full scale where its hits meet.
            session.setOutputLevelDb (0.0f);
            const auto plain = playThrough (session);
            EXPECT_GT (plain, 1.0f);
            EXPECT_NEAR (juce::Decibels::gainToDecibels (plain) - juce::Decibels::gainToDecibels (loudest), 6.0f, 0.01f);
            EXPECT_TRUE (session.hasClipped());
            session.clearClip();
            EXPECT_FALSE (session.hasClipped());
        }
    }
    dir.deleteRecursively();
}

// The window's one editor is the first track's; its Bypass plays every track
// as it came in, whatever its channels. One soloed track (not the first; a
// mono mic, then a four-channel one, whose channels go round the two outputs)
// is played with Bypass on, off and with Listen on, and compared with its
// input, with the gated file `hushling gate` writes and with the one
// `hushling gate --listen` writes, all at the output level; and gated and
// taken away add up to the input.
TEST (AppSession, BypassInTheWindowPlaysEveryTrackAsItCameIn)
{
    const auto dir = apptest::freshFolder ("app-bypass");
    auto kit = apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    // Tom 1 again as a four-channel track, each channel at its own level.
    const auto wide = dir.getChildFile ("kit").getChildFile ("Tom 3.wav");
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (kit[3]));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> mono (1, (int) reader->lengthInSamples), four (4, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&mono, 0, mono.getNumSamples(), 0, true, false));
        for (int ch = 0; ch < 4; ++ch)
            four.copyFrom (ch, 0, mono, 0, 0, mono.getNumSamples()), four.applyGain (ch, 0, four.getNumSamples(), 1.0f - 0.2f * (float) ch);
        auto stream = wide.createOutputStream();
        ASSERT_NE (stream, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), reader->sampleRate, 4, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (four, 0, four.getNumSamples()));
    }
    kit.add (wide);

    // What the tool writes of the same tracks with the same settings.
    juce::StringArray args { "gate", "--quiet", "-o", dir.getChildFile ("gated").getFullPathName() };
    for (const auto& f : kit)
        args.add (f.getFullPathName());
    ASSERT_EQ (tool_testing::hushling (args).code, 0);
    args.set (3, dir.getChildFile ("listen").getFullPathName());
    args.add ("--listen");
    ASSERT_EQ (tool_testing::hushling (args).code, 0);

    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles (kit).failed());
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    const float level = juce::Decibels::decibelsToGain (session.outputLevelDb());

    /** Both outputs of the whole time line. */
    const auto render = [&session]
    {
        session.prepare (session.sampleRate(), 512);
        for (int i = 0; i < session.trackCount(); ++i)
            session.instance (i)->setNonRealtime (true);
        std::vector<float> left (512), right (512);
        juce::AudioBuffer<float> all (2, 0);
        float* outs[] = { left.data(), right.data() };
        session.seek (0.0);
        session.play();
        while (session.isPlaying())
        {
            session.renderBlock (outs, 2, 512);
            const int at = all.getNumSamples();
            all.setSize (2, at + 512, true);
            all.copyFrom (0, at, left.data(), 512);
            all.copyFrom (1, at, right.data(), 512);
        }
        return all;
    };
    /** A file as the two outputs play it: mono to both, more channels round them. */
    const auto asPlayed = [level] (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> in ((int) reader->numChannels, (int) reader->lengthInSamples), out (2, (int) reader->lengthInSamples);
        reader->read (&in, 0, in.getNumSamples(), 0, true, true);
        out.clear();
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            for (int o = in.getNumChannels() == 1 ? 0 : ch % 2; o < 2; o += in.getNumChannels() == 1 ? 1 : 2)
                out.addFrom (o, 0, in, ch, 0, in.getNumSamples(), level);
        return out;
    };
    const auto largestDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float d = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                d = std::max (d, std::abs ((i < a.getNumSamples() ? a.getSample (ch, i) : 0.0f) - b.getSample (ch, i)));
        return d;
    };

    for (const int picked : { 3, 6 })
    {
        const auto& track = session.track (picked);
        SCOPED_TRACE (track.name + ", " + juce::String (track.channels) + " channels");
        ASSERT_EQ (track.channels, picked == 6 ? 4 : 1);
        EXPECT_EQ (session.instance (picked)->getMainBusNumOutputChannels(), track.channels) << "it plays through its instance";
        const auto name = track.file.getFileName();
        const auto input = asPlayed (track.file), gatedFile = asPlayed (dir.getChildFile ("gated").getChildFile (name)),
                   listenFile = asPlayed (dir.getChildFile ("listen").getChildFile (name));
        session.instance (0)->setSolo (track.id);

        session.instance (0)->setListen (false);
        session.instance (0)->setBypassed (true);
        const auto bypassed = render();
        session.instance (0)->setBypassed (false);
        const auto gated = render();
        session.instance (0)->setListen (true);
        const auto takenAway = render();
        // Bypass wins over Listen, as it does in a host.
        session.instance (0)->setBypassed (true);
        const auto bypassedListening = render();
        session.instance (0)->setBypassed (false);
        session.instance (0)->setListen (false);

        // The files hold 24 bits: a step of 1.2e-7 at full scale.
        EXPECT_LT (largestDifference (bypassed, input), 1e-6f) << "Bypass plays the input";
        EXPECT_LT (largestDifference (bypassedListening, input), 1e-6f) << "Bypass plays the input with Listen on too";
        EXPECT_LT (largestDifference (gated, gatedFile), 1e-5f) << "without Bypass the track plays as the tool gates it";
        EXPECT_LT (largestDifference (takenAway, listenFile), 1e-5f) << "Listen plays what the tool's --listen writes";
        EXPECT_GT (largestDifference (gated, input), 0.01f) << "without Bypass the track is gated";
        juce::AudioBuffer<float> sum (gated);
        for (int ch = 0; ch < 2; ++ch)
            sum.addFrom (ch, 0, takenAway, ch, 0, sum.getNumSamples());
        EXPECT_LT (largestDifference (sum, input), 1e-5f) << "what is kept and what is taken away add up to the input";
    }
    dir.deleteRecursively();
}

// A track removed as a host deletes one: its instance, its lane and its
// settings go, the others play and analyse on, and the change is unsaved.
TEST (AppSession, RemovingATrackLeavesTheOthersPlaying)
{
    const auto dir = apptest::freshFolder ("app-remove");
    const auto kit = apptest::writeKit (dir, 4.0);
    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles (kit).failed());
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    juce::String error;
    ASSERT_TRUE (session.saveProject (dir.getChildFile ("Kit.hushling"), error)) << error;
    const auto snareBottom = session.track (2).id;
    session.instance (1)->setSolo (snareBottom);

    session.removeTrack (2);
    ASSERT_EQ (session.trackCount(), 5);
    EXPECT_TRUE (session.hasUnsavedChanges());
    for (int i = 0; i < session.trackCount(); ++i)
        EXPECT_NE (session.track (i).id, snareBottom);
    EXPECT_TRUE (apptest::controllerOf (session)->soloId.empty()) << "a solo on the removed track would silence the rest";
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    EXPECT_EQ ((int) apptest::controllerOf (session)->currentResults()->display.lanes.size(), 5);

    session.removeTrack (0);
    ASSERT_EQ (session.trackCount(), 4);
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    EXPECT_GT (playThrough (session), 0.01f);

    // Saved and reopened: the removed tracks and their settings are gone.
    ASSERT_TRUE (session.saveProject (dir.getChildFile ("Kit.hushling"), error)) << error;
    AppSession reopened (nullptr);
    ASSERT_FALSE (reopened.openProject (dir.getChildFile ("Kit.hushling")).failed());
    EXPECT_EQ (reopened.trackCount(), 4);
    EXPECT_EQ (apptest::controllerOf (reopened)->settings.count (snareBottom), 0u);
    dir.deleteRecursively();
}

// Export into the folder of an earlier one: what it replaces and what of the
// earlier export it removes are known before it runs, and afterwards no file
// of the earlier export is left beside the new ones; the user's own stay.
TEST (AppSession, ExportNeverLeavesAnOlderExportMixedIn)
{
    const auto dir = apptest::freshFolder ("app-reexport");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles (kit).failed());
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    const auto out = dir.getChildFile ("out");
    std::ostringstream quiet;
    quorble::Progress progress (quiet, quorble::Progress::Style::silent);

    EXPECT_FALSE (session.exportClash ({ out, true, true }).any()) << "nothing there yet";
    ASSERT_EQ (session.exportTracks ({ out, true, true }, progress).exitCode, 0);
    out.getChildFile ("notes.txt").replaceWithText ("mine");

    // Without the MIDI file, and without the floor tom.
    session.removeTrack (5);
    const auto clash = session.exportClash ({ out, true, false });
    EXPECT_TRUE (clash.replaced.contains ("Kick In.wav") && clash.replaced.contains ("hits.csv")) << clash.replaced.joinIntoString (", ");
    EXPECT_EQ (clash.stale.joinIntoString (", "), "Floor Tom.wav, kept.mid");
    ASSERT_EQ (session.exportTracks ({ out, true, false }, progress).exitCode, 0);

    EXPECT_FALSE (out.getChildFile ("kept.mid").exists());
    EXPECT_FALSE (out.getChildFile ("Floor Tom.wav").exists());
    EXPECT_TRUE (out.getChildFile ("Tom 2.wav").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("notes.txt").existsAsFile());
    EXPECT_TRUE (AppSession::hitsFileIn (out).existsAsFile());
    EXPECT_TRUE (session.exportClash ({ out, true, false }).stale.isEmpty()) << "the list is the new export's";

    // A list naming a path outside the folder removes nothing there.
    const auto outside = dir.getChildFile ("keep.wav");
    outside.replaceWithText ("x");
    AppSession::exportListIn (out).replaceWithText ("../keep.wav\n");
    EXPECT_TRUE (session.exportClash ({ out, true, false }).stale.isEmpty());
    dir.deleteRecursively();
}

// Settings kept for recovery come back as unsaved, belonging to the project
// they came from.
TEST (AppSession, ARecoveryCopyReopensAsUnsavedChangesOfItsProject)
{
    const auto dir = apptest::freshFolder ("app-recovery");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    const auto project = dir.getChildFile ("Kit.hushling");
    const auto copy = dir.getChildFile ("state").getChildFile ("Recovered.hushling");
    float depth = 0.0f;
    {
        AppSession session (nullptr);
        ASSERT_FALSE (session.addFiles (kit).failed());
        juce::String error;
        ASSERT_TRUE (session.saveProject (project, error)) << error;
        auto s = session.instance (0)->getSettings (session.track (3).id);
        depth = s.depthDb = 21.0f;
        session.instance (0)->setSettings (session.track (3).id, s);
        ASSERT_TRUE (session.saveCopy (copy, error)) << error;
        EXPECT_EQ (session.projectFile(), project) << "a copy is not the project";
        EXPECT_TRUE (session.hasUnsavedChanges());
    }
    AppSession restored (nullptr);
    ASSERT_FALSE (restored.openProject (copy).failed());
    restored.markRecovered (project);
    EXPECT_EQ (restored.projectFile(), project);
    EXPECT_TRUE (restored.hasUnsavedChanges());
    EXPECT_EQ (restored.instance (0)->getSettings (restored.track (3).id).depthDb, depth);
    dir.deleteRecursively();
}

// The work kept as it goes: a moment after a change the unsaved settings and
// hand edits are in the working copy, which a save removes; the next start
// takes a copy left behind for the work it offers, which reopens as unsaved
// changes of its project. A signal keeps the work for the next start; a clean
// end leaves only what was offered and left for later.
TEST (AppRecovery, WorkIsKeptAsItGoesAndOfferedAfterACrash)
{
    const auto dir = apptest::freshFolder ("app-keeper");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    const auto project = dir.getChildFile ("Kit.hushling");
    auto settings = hushlingapp::openAppSettings();
    juce::AudioDeviceManager devices;
    const auto working = hushlingapp::workingCopyFile(), kept = hushlingapp::recoveryFile();
    working.deleteFile();
    kept.deleteFile();

    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles (kit).failed());
    juce::String error;
    ASSERT_TRUE (session.saveProject (project, error)) << error;
    auto& editor = *session.instance (0);
    const auto tom = session.track (3).id;

    hushlingapp::WorkKeeper keeper (*settings);
    auto s = editor.getSettings (tom);
    s.depthDb = 17.0f;
    editor.setSettings (tom, s);
    keeper.keepAsItGoes (session);
    EXPECT_FALSE (working.exists()) << "kept before it was asked to";

    keeper.start();
    ASSERT_TRUE (editor.editHit (tom, 1.0, quorble::handAdd));
    const auto edits = editor.getHandEdits (tom);
    const auto keptNow = [&] {
        return arahost::ScriptedHost::runMessageThreadUntil ([&] {
            keeper.keepAsItGoes (session);
            AppSession copy (nullptr);
            return working.existsAsFile() && ! copy.openProject (working).failed()
                   && copy.instance (0)->getSettings (tom).depthDb == editor.getSettings (tom).depthDb
                   && copy.instance (0)->getHandEdits (tom) == editor.getHandEdits (tom);
        }, 5000);
    };
    EXPECT_TRUE (keptNow()) << "the change was not kept";
    s.depthDb = 19.0f;
    editor.setSettings (tom, s);
    EXPECT_TRUE (keptNow()) << "a change a moment later was not kept";

    ASSERT_TRUE (session.saveProject (project, error)) << error;
    EXPECT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] {
        keeper.keepAsItGoes (session);
        return ! working.exists();
    }, 5000)) << "a save left the copy behind";

    // Killed with a change kept: the next start offers it.
    s.tailMs = 333.0f;
    editor.setSettings (tom, s);
    EXPECT_TRUE (keptNow());
    {
        hushlingapp::WorkKeeper nextStart (*settings);
        nextStart.start();
        EXPECT_FALSE (working.exists());
        ASSERT_TRUE (kept.existsAsFile()) << "the copy left behind is not offered";
        hushlingapp::OpenOutcome outcome;
        auto restored = hushlingapp::reopenRecovery (devices, *settings, outcome);
        ASSERT_NE (restored, nullptr) << outcome.problem;
        EXPECT_FALSE (kept.exists()) << "restored, and still offered";
        EXPECT_EQ (restored->projectFile(), project);
        EXPECT_TRUE (restored->hasUnsavedChanges());
        EXPECT_EQ (restored->instance (0)->getSettings (tom).tailMs, 333.0f);
        EXPECT_EQ (restored->instance (0)->getHandEdits (tom), edits);

        // A signal: kept for the next start at once.
        nextStart.keepForNextStart (*restored);
        EXPECT_TRUE (kept.existsAsFile());
        EXPECT_FALSE (working.exists());
    }

    // Offered and left for later: a clean end, and a signal with nothing
    // unsaved, leave it there.
    hushlingapp::WorkKeeper later (*settings);
    later.start();
    later.keepAsItGoes (session);
    session.saveProject (project, error);
    later.keepForNextStart (session);
    EXPECT_TRUE (kept.existsAsFile());
    hushlingapp::WorkKeeper last (*settings);
    last.start();
    last.endCleanly();
    EXPECT_TRUE (kept.existsAsFile());
    hushlingapp::discardRecovery (*settings);
    EXPECT_FALSE (kept.exists());
    dir.deleteRecursively();
}

// Started where there is no display (over ssh without X forwarding), the app
// says what it needs and what works without one, and ends with 1 rather than
// crashing.
TEST (AppStart, WithoutADisplayItSaysSoAndEndsWithOne)
{
    const auto app = juce::File (HUSHLING_BINARY_DIR).getChildFile ("Hushling");
    if (! app.existsAsFile())
        GTEST_SKIP() << "the app is not built";
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", app.getFullPathName() },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto said = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (30000));
    EXPECT_EQ (process.getExitCode(), 1u) << said;
    EXPECT_TRUE (said.contains ("no display")) << said;
    EXPECT_TRUE (said.contains ("hushling gate")) << said;
}

// `man Hushling` names the places the app uses as it uses them: the work it
// keeps and offers, and the folder of the hand-over pipe.
TEST (AppStart, TheManPageNamesThePlacesTheAppUses)
{
    const auto page = juce::File (HUSHLING_BINARY_DIR).getChildFile ("packaging/Hushling.1");
    ASSERT_TRUE (page.existsAsFile()) << "configure the build: it makes " << page.getFullPathName();
    const auto man = page.loadFileAsString().replace ("\\-", "-");
    const auto state = userfolders::stateHome();
    for (const auto& file : { hushlingapp::workingCopyFile(), hushlingapp::recoveryFile() })
        EXPECT_TRUE (man.contains ("$XDG_STATE_HOME/" + file.getRelativePathFrom (state))) << file.getFullPathName();
    const juce::File pipe (hushlingapp::OneInstance::pipePathFor (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    ASSERT_EQ (pipe.getParentDirectory().getFileName(), "hushling-" + juce::String ((int) ::getuid()));
    EXPECT_TRUE (man.contains ("/hushling-<uid>/Hushling-*_in")) << "the pipe's folder";
    EXPECT_TRUE (pipe.getFileName().startsWith ("Hushling-"));
}

// The folder that holds the recordings is known before an export is asked
// about: the window refuses it rather than asking to replace the takes.
TEST (AppSession, AnExportIntoTheRecordingsFolderIsKnownBeforeItIsAsked)
{
    const auto dir = apptest::freshFolder ("app-export-recordings");
    const auto kit = apptest::writeKit (dir, 2.0);
    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles (kit).failed());
    EXPECT_TRUE (kit.contains (session.recordingIn (dir)));
    EXPECT_EQ (session.recordingIn (dir.getChildFile ("gated")), juce::File());
    dir.deleteRecursively();
}

// Tracks opened one at a time, out of order, take their places in kit order:
// the lanes, the saved project and its reopening, and the export's hits.csv
// and kept.mid; a folder opened at once gives the same order.
TEST (AppSession, TracksOpenedOneAtATimeTakeTheirPlacesInKitOrder)
{
    const auto dir = apptest::freshFolder ("app-kit-order");
    const auto kit = apptest::writeKit (dir, 2.0);
    juce::Array<juce::File> shuffled;
    for (const int i : { 3, 2, 5, 0, 4, 1 })
        shuffled.add (kit[i]);

    AppSession oneByOne (nullptr);
    for (const auto& f : shuffled)
        ASSERT_FALSE (oneByOne.addFiles ({ f }).failed()) << f.getFileName();
    AppSession folder (nullptr);
    ASSERT_FALSE (folder.addFiles (OpenRequest::from ({ dir }).audioFiles).failed());
    ASSERT_EQ (idsOf (oneByOne), idsOf (folder));
    EXPECT_NE (idsOf (oneByOne).front(), quorbleara::cleanTrackName (shuffled[0].getFileNameWithoutExtension().toStdString()))
        << "the first file opened is not the kit's first track";

    ASSERT_TRUE (apptest::waitForAnalysis (oneByOne));
    const auto lanes = apptest::controllerOf (oneByOne)->currentResults()->display.lanes;
    for (size_t i = 0; i < lanes.size(); ++i)
        EXPECT_EQ (lanes[i].id, idsOf (folder)[i]) << "lane " << i;

    juce::String error;
    ASSERT_TRUE (oneByOne.saveProject (dir.getChildFile ("Kit.hushling"), error)) << error;
    AppSession reopened (nullptr);
    ASSERT_FALSE (reopened.openProject (dir.getChildFile ("Kit.hushling")).failed());
    EXPECT_EQ (idsOf (reopened), idsOf (folder));

    ASSERT_TRUE (apptest::waitForAnalysis (reopened));
    const auto out = dir.getChildFile ("out");
    std::ostringstream quiet;
    quorble::Progress progress (quiet, quorble::Progress::Style::silent);
    ASSERT_EQ (reopened.exportTracks ({ out, true, false }, progress).exitCode, 0);
    juce::StringArray csvTracks;
    for (const auto& line : juce::StringArray::fromLines (out.getChildFile ("hits.csv").loadFileAsString()))
        if (line.isNotEmpty() && ! line.startsWith ("track,"))
            csvTracks.addIfNotAlreadyThere (line.upToFirstOccurrenceOf (",", false, false));
    juce::StringArray want;
    for (const auto& id : idsOf (folder))
        want.add (id);
    EXPECT_EQ (csvTracks, want);
    dir.deleteRecursively();
}

// Two files whose names clean to one ("Tom 1", "Tom 1 [0123abcd]") open as
// two tracks, "Tom 1" and "Tom 1 (2)", each with its own settings and hand
// edits; removing one leaves the other's, and files of that name opened
// later take the names left free.
TEST (AppSession, TwoFilesOfOneCleanedNameAreTwoTracks)
{
    const auto dir = apptest::freshFolder ("app-one-name");
    const auto kit = apptest::writeKit (dir, 4.0);
    const auto tagged = dir.getChildFile ("Tom 1 [0123abcd].wav");
    ASSERT_TRUE (kit[5].copyFileTo (tagged));
    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles ({ kit[3], tagged }).failed());
    ASSERT_EQ (idsOf (session), (std::vector<std::string> { "Tom 1", "Tom 1 (2)" }));
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    auto& door = *session.instance (0);
    auto s = door.getSettings ("Tom 1 (2)");
    s.depthDb = 6.0f;
    door.setSettings ("Tom 1 (2)", s);
    ASSERT_TRUE (door.editHit ("Tom 1 (2)", 1.0, quorble::handAdd));
    EXPECT_NE (door.getSettings ("Tom 1").depthDb, 6.0f);
    EXPECT_TRUE (door.getHandEdits ("Tom 1").empty());

    session.removeTrack (0);
    ASSERT_EQ (idsOf (session), (std::vector<std::string> { "Tom 1 (2)" }));
    EXPECT_EQ (session.instance (0)->getSettings ("Tom 1 (2)").depthDb, 6.0f);
    EXPECT_EQ (session.instance (0)->getHandEdits ("Tom 1 (2)").size(), 1u);

    const auto another = dir.getChildFile ("Tom 1 [89abcdef01].wav");
    ASSERT_TRUE (kit[4].copyFileTo (another));
    ASSERT_FALSE (session.addFiles ({ kit[3], another }).failed());
    auto ids = idsOf (session);
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, (std::vector<std::string> { "Tom 1", "Tom 1 (2)", "Tom 1 (3)" })) << "in kit order by their files";
    dir.deleteRecursively();
}

// A session folder as it comes out of the studio: the tracks that are not
// close drum mics open after the kit as lanes that say so, play as they
// came with the gated drums, and are not exported.
TEST (AppSession, ASessionFolderPlaysItsOtherTracksUntouchedAndExportsTheDrums)
{
    const auto dir = apptest::freshFolder ("app-session-folder");
    const auto song = dir.getChildFile ("song");
    const auto kit = apptest::writeKit (song, 4.0);
    std::vector<juce::AudioBuffer<float>> mics;
    for (const auto& f : kit)
        mics.push_back (readAll (f));
    const auto others = testing_support::otherTracksOf (mics, 44100.0);
    for (const auto& o : others)
        ASSERT_TRUE (writeBuffer (song.getChildFile (o.name + ".wav"), 44100.0, o.audio)) << o.name;

    const auto request = OpenRequest::from ({ song });
    ASSERT_EQ (request.audioFiles.size(), 12);
    AppSession session (nullptr);
    ASSERT_FALSE (session.addFiles (request.audioFiles).failed());
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    const auto display = session.instance (0)->getDisplay();
    ASSERT_NE (display.data, nullptr);
    ASSERT_EQ (display.data->lanes.size(), 12u);
    const char* const afterTheKit[] = { "Bass DI", "Hat", "OH L", "OH R", "Room", "Vox" };
    for (int i = 0; i < 6; ++i)
    {
        const auto& t = session.track (6 + i);
        EXPECT_EQ (t.name, afterTheKit[i]);
        const auto& lane = display.data->lanes[(size_t) (6 + i)];
        EXPECT_EQ (lane.settings.drum, quorble::Drum::none) << t.name;
        EXPECT_TRUE (QuorbleLanesView::pillText (lane).endsWith ("NOT A DRUM")) << t.name;
        EXPECT_TRUE (quorble::summaryText (display.data.get(), t.id).startsWith (t.name.toUpperCase() + " (not a drum: its name says "))
            << quorble::summaryText (display.data.get(), t.id);
    }

    // Soloed, the overhead plays exactly as it came.
    const int oh = 8;
    ASSERT_EQ (session.track (oh).name, "OH L");
    session.instance (0)->setSolo (session.track (oh).id);
    session.setOutputLevelDb (0.0f);
    session.prepare (44100.0, 512);
    for (int i = 0; i < session.trackCount(); ++i)
        session.instance (i)->setNonRealtime (true);
    const auto heard = readAll (song.getChildFile ("OH L.wav"));
    std::vector<float> left (512), right (512);
    float* outs[] = { left.data(), right.data() };
    session.play();
    for (int block = 0; block < 40; ++block)
    {
        session.renderBlock (outs, 2, 512);
        if (block == 0)
            continue; // the output level moves to 0 dB over the first block
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (left[(size_t) i], heard.getSample (0, block * 512 + i), 1e-6f) << "block " << block << ", sample " << i;
    }
    session.stop();
    session.instance (0)->setSolo ({});

    // Exported: the drums, as the tool writes them; the others not.
    const auto exported = dir.getChildFile ("exported");
    std::ostringstream quiet;
    quorble::Progress progress (quiet, quorble::Progress::Style::silent);
    const auto outcome = session.exportTracks ({ exported, false, false }, progress);
    ASSERT_EQ (outcome.exitCode, 0) << outcome.error;
    for (const auto& f : kit)
        EXPECT_TRUE (exported.getChildFile (f.getFileName()).existsAsFile()) << f.getFileName();
    for (const auto& o : others)
        EXPECT_FALSE (exported.getChildFile (o.name + ".wav").exists()) << o.name;
    auto replaced = session.exportClash ({ exported, false, false }).replaced;
    replaced.sort (true);
    juce::StringArray drums;
    for (const auto& f : kit)
        drums.add (f.getFileName());
    drums.sort (true);
    EXPECT_EQ (replaced, drums);
}

// One rule for files at another rate, in the tool and the app alike: every
// file that differs is named, and nothing is gated or opened.
TEST (AppSession, FilesAtAnotherRateAreNamedEveryOneByTheToolAndTheAppAlike)
{
    const auto dir = apptest::freshFolder ("app-rates");
    const auto song = dir.getChildFile ("song");
    apptest::writeKit (song, 2.0);
    ASSERT_TRUE (writeWav (song.getChildFile ("Tom 9.wav"), 48000.0, 4800));
    ASSERT_TRUE (writeWav (song.getChildFile ("Tom 10.wav"), 96000.0, 9600));
    ASSERT_TRUE (writeWav (song.getChildFile ("Ride.wav"), 48000.0, 4800));
    const juce::String expected = "'Tom 9.wav' and 'Ride.wav' are at 48000 Hz, 'Tom 10.wav' at 96000 Hz, the other 6 files at "
                                  "44100 Hz: a session has one sample rate (convert them, or leave them out)";

    const auto request = OpenRequest::from ({ song });
    juce::StringArray paths;
    for (const auto& f : request.audioFiles)
        paths.add (f.getFullPathName());
    std::reverse (paths.begin(), paths.end()); // the tool puts them in kit order itself
    juce::StringArray args { "gate", "--quiet", "-o", dir.getChildFile ("out").getFullPathName() };
    args.addArray (paths);
    const auto r = tool_testing::hushling (args);
    EXPECT_EQ (r.code, 2);
    EXPECT_EQ (juce::String (r.err).trimEnd(), "hushling: error: " + expected);
    EXPECT_FALSE (dir.getChildFile ("out").exists());

    AppSession session (nullptr);
    EXPECT_EQ (session.addFiles (request.audioFiles).problem, expected);
    EXPECT_EQ (session.trackCount(), 0);
}
