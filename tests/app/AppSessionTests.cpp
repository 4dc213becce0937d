// The app's document without a window or a device: opening with the tool's
// rules and nothing lost on bad input, the project round trip, the transport
// and the plug-in's seek requests, and an export that writes what
// `hushling gate` writes for the same settings.
#include "AppTestKit.h"

#include "ara/TrackName.h"
#include "shell/PluginProcessor.h"
#include "tool/ToolRun.h"

#include <juce_audio_formats/juce_audio_formats.h>

using hushlingapp::AppSession;
using hushlingapp::OpenRequest;

namespace
{
bool writeWav (const juce::File& file, double rate, int samples)
{
    juce::AudioBuffer<float> b (1, samples);
    for (int i = 0; i < samples; ++i)
        b.setSample (0, i, 0.3f * std::sin ((float) i * 0.05f));
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    if (w == nullptr)
        return false;
    stream.release();
    return w->writeFromAudioSampleBuffer (b, 0, samples);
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
        { { faster }, "its sample rate is 48000 Hz, the other tracks' 44100 Hz" },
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

        EXPECT_TRUE (session.hasUnsavedChanges()) << "tracks never saved as a project";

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

        // Export with the hits and the MIDI file, then the tool on the saved project.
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
