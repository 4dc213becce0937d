// The scripted host as a plug-in meets it: reads at and past a source's
// ends, archive IDs, partial persistence filters, instances prepared around
// region changes, the host's own checks of ARA's rules, the record of
// content changes and the DAW edits. A small document controller of the
// test's own records what the plug-in side is given.
#include "host/InProcess.h"
#include "host/RoleOnlyInstance.h"
#include "host/ScriptedHost.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <mutex>

using arahost::ScriptedHost;

namespace
{
/** What the plug-in side was asked to store or restore last. */
struct SeenFilter
{
    // Both handlers reset the whole struct before filling it, so nothing from an earlier call can
    // be mistaken for the last one.
    bool documentData = false;
    std::vector<std::string> sources, modifications;
};

/** A document controller that keeps no state: it writes one marker, and
    records the filters it is given and, on restore, which of this
    document's objects each archived ID asked about maps to. */
class RecordingController : public juce::ARADocumentControllerSpecialisation
{
public:
    using juce::ARADocumentControllerSpecialisation::ARADocumentControllerSpecialisation;

    // Static because the factory creates the controllers. The values are therefore shared by every
    // document and test in the process, and describe the last store or restore whichever document
    // made it.
    static inline SeenFilter stored, restored;
    // Keeps growing across tests, so a test either zeroes it first or compares it with a value
    // read earlier.
    static inline int restores = 0;
    // Set by a test before a restore and cleared afterwards, or later tests would ask about the
    // same IDs.
    static inline std::vector<std::string> askSources, askModifications; // archived IDs

protected:
    // Reads the filter rather than walking the document, so the record shows what the host asked
    // for and not what the document holds. The filter must not be null.
    bool doStoreObjectsToStream (juce::ARAOutputStream& out, const juce::ARAStoreObjectsFilter* filter) override
    {
        stored = {};
        stored.documentData = filter->shouldStoreDocumentData();
        for (const auto* s : filter->getAudioSourcesToStore())
            stored.sources.push_back (s->getPersistentID());
        for (const auto* m : filter->getAudioModificationsToStore())
            stored.modifications.push_back (m->getPersistentID());
        // This one integer is the whole archive, and the restore below accepts no other value.
        return out.writeInt (7);
    }

    // Asks the filter about each archived ID in turn and records one entry per question, so the
    // results line up by position with the ask lists.
    bool doRestoreObjectsFromStream (juce::ARAInputStream& in, const juce::ARARestoreObjectsFilter* filter) override
    {
        // Counted before the stream is read, so that an unchanged count proves the host refused an
        // archive without calling the plug-in.
        ++restores;
        restored = {};
        restored.documentData = filter->shouldRestoreDocumentData();
        for (const auto& id : askSources)
        {
            // The look-up takes the archived ID but gives back an object of this document. What is
            // recorded is the current ID, for example "imported kick" when "kick audio" was asked
            // about, or "-" when the filter maps it to nothing.
            const auto* s = filter->getAudioSourceToRestoreStateWithID (id.c_str());
            restored.sources.push_back (s != nullptr ? s->getPersistentID() : "-");
        }
        for (const auto& id : askModifications)
        {
            const auto* m = filter->getAudioModificationToRestoreStateWithID (id.c_str());
            restored.modifications.push_back (m != nullptr ? m->getPersistentID() : "-");
        }
        return in.readInt() == 7;
    }
};

const ARA::ARAFactory* recordingFactory()
{
    return juce::ARADocumentControllerSpecialisation::createARAFactory<RecordingController>();
}

/** An instance that prepares its renderers through JUCE's ARA extension, as
    a real plug-in does, and counts what the host asks of it. */
class CountingInstance : public arahost::RoleOnlyInstance
{
public:
    // Keeps the last rate and block size, so that a test can see that preparing again brought back
    // the same settings. The renderers are always prepared for two channels.
    void prepareToPlay (double rate, int block) override
    {
        ++prepares;
        preparedRate = rate;
        preparedBlock = block;
        prepareToPlayForARA (rate, block, 2, getProcessingPrecision());
    }

    // Counted apart from the prepares: when both totals are equal, each prepare has had its
    // release.
    void releaseResources() override
    {
        ++releases;
        releaseResourcesForARA();
    }

    // Never reset, so tests compare values taken before and after a step.
    int prepares = 0, releases = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
};

/** While alive, API violations are collected here instead of failing the test. */
class CollectedViolations
{
public:
    // The texts are static and outlive the object, so whatever an earlier collector left behind is
    // dropped here.
    CollectedViolations() : previous (arahost::setApiViolationHandler (&collect))
    {
        const std::lock_guard<std::mutex> lock (mutex());
        texts().clear();
    }

    // Puts back the handler found at construction, after which violations go where they went
    // before.
    ~CollectedViolations() { arahost::setApiViolationHandler (previous); }

    // Returns what has come in since the last call or since construction, and leaves the list
    // empty. Consecutive checks therefore each see their own violations.
    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock (mutex());
        auto all = std::move (texts());
        // A vector that has been moved from may hold anything, so it is emptied explicitly.
        texts().clear();
        return all;
    }

private:
    // The handler is a plain function without an object, which is why the lock and the texts are
    // static. A null diagnosis is stored as an empty string, so the violation still counts.
    static void collect (ARA::ARAAssertCategory, const void*, const char* diagnosis)
    {
        const std::lock_guard<std::mutex> lock (mutex());
        texts().push_back (diagnosis != nullptr ? diagnosis : "");
    }

    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }

    static std::vector<std::string>& texts()
    {
        static std::vector<std::string> t;
        return t;
    }

    // Initialised by the call that installs the new handler, so the exchange is one step.
    arahost::ApiViolationHandler previous;
};

// Gives each sample a value that tells its channel and position: channel 0 starts at 101, and
// sample 7 of channel 1 is 208. No sample is zero, so silence cannot pass for audio. A sign of -1
// gives a signal that differs from the default one everywhere.
juce::AudioBuffer<float> ramp (int channels, int samples, float sign = 1.0f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, sign * (float) ((c + 1) * 100 + i + 1));
    return b;
}
} // namespace

//==============================================================================
TEST (ScriptedHost, ReadsOutsideASourceAreSilenceAndSucceedOnlyARealFailureFails)
{
    // The test reads as a plug-in would, but from anywhere: the check of
    // where readers are made is another test's.
    ScriptedHost::Options options;
    options.checkReaderCalls = false;
    ScriptedHost host (recordingFactory(), options);
    auto* source = host.addSource ("two channels", ramp (2, 8), 48000.0);
    const auto* plugInSource = arahost::inProcess (source);
    ASSERT_NE (plugInSource, nullptr);

    const struct
    {
        // In order: the whole source, a part inside it, across the start, across the end, across
        // both ends, wholly past the end, wholly before the start, and an empty read.
        long long position, count;
    } reads[] = { { 0, 8 }, { 2, 3 }, { -3, 5 }, { 6, 5 }, { -2, 12 }, { 10, 4 }, { -6, 3 }, { 3, 0 } };

    for (const bool use64 : { false, true })
    {
        // The sample format is fixed when the reader is made, so the buffers handed to it below
        // must match use64.
        const ARA::PlugIn::HostAudioReader reader (plugInSource, use64);
        for (const auto& r : reads)
        {
            SCOPED_TRACE (testing::Message() << "read of " << r.count << " at " << r.position << (use64 ? ", 64-bit" : ""));
            std::vector<double> wide[2];
            std::vector<float> narrow[2];
            void* buffers[2];
            for (int c = 0; c < 2; ++c)
            {
                // Filled with -1, which is neither silence nor a value of the ramp, so a sample
                // the read leaves untouched fails the comparison.
                wide[c].assign ((size_t) r.count, -1.0);
                narrow[c].assign ((size_t) r.count, -1.0f);
                // Passes the buffers of the reader's own format; the other set is not read back.
                // For the empty read the vectors have no elements, yet the read must still
                // succeed.
                buffers[c] = use64 ? (void*) wide[c].data() : (void*) narrow[c].data();
            }
            ASSERT_TRUE (reader.readAudioSamples (r.position, r.count, buffers));
            for (int c = 0; c < 2; ++c)
                for (long long i = 0; i < r.count; ++i)
                {
                    const long long at = r.position + i;
                    // For the read of 5 at 6, channel 0 must give 107 and 108 for samples 6 and 7,
                    // then zeros for 8 to 10.
                    const double expected = (at >= 0 && at < 8) ? (c + 1) * 100 + at + 1 : 0.0;
                    const double got = use64 ? wide[c][(size_t) i] : narrow[c][(size_t) i];
                    // Exact comparison works because the ramp holds small whole numbers, which a
                    // float represents exactly.
                    ASSERT_EQ (got, expected) << "channel " << c << ", sample " << at;
                }
        }
    }

    // A failing disk fails the read, with silence, inside the source as well.
    host.setReadFailure (source, true);
    const ARA::PlugIn::HostAudioReader reader (plugInSource);
    std::vector<float> out[2] = { std::vector<float> (4, -1.0f), std::vector<float> (4, -1.0f) };
    void* buffers[2] = { out[0].data(), out[1].data() };
    // Two of these four samples lie inside the source and two past its end. All four must be
    // overwritten with zeros, so a failed read leaves neither audio nor the old -1 behind.
    EXPECT_FALSE (reader.readAudioSamples (6, 4, buffers));
    EXPECT_EQ (out[0], std::vector<float> (4, 0.0f));
    EXPECT_EQ (out[1], std::vector<float> (4, 0.0f));
}

//==============================================================================
TEST (ScriptedHost, ArchivesKeepTheirIdAndAForeignOneIsRefusedBeforeThePlugInSeesIt)
{
    ScriptedHost host (recordingFactory());
    bool ok = false;
    const auto archive = host.storeArchive (&ok);
    ASSERT_TRUE (ok);
    EXPECT_EQ (archive.archiveID, host.getFactory()->documentArchiveID);

    // The counter is static and other tests restore too, so it has to start from zero for the
    // exact counts below.
    RecordingController::restores = 0;
    EXPECT_TRUE (host.restoreArchive (archive));
    EXPECT_TRUE (host.restoreArchive (archive.bytes)) << "bare bytes are taken as the factory's own format";
    EXPECT_EQ (RecordingController::restores, 2);

    // The last ID starts with the right one and adds a suffix, so a comparison of the beginning
    // alone would wrongly accept it.
    for (const auto& other : std::vector<std::string> { "", "com.example.other.archive", archive.archiveID + ".2" })
    {
        // The bytes are those just restored successfully, so the ID is the sole reason for
        // refusal. The count must stay at two.
        EXPECT_FALSE (host.restoreArchive (arahost::DocumentArchive { archive.bytes, other })) << other;
        EXPECT_EQ (RecordingController::restores, 2) << other;
    }
}

TEST (ScriptedHost, PartialPersistenceHandsTheFiltersAndIdMappingsToThePlugIn)
{
    ScriptedHost host (recordingFactory());
    const auto kick = host.addTrack ("Kick", ramp (1, 480), 48000.0, 0);
    const auto snare = host.addTrack ("Snare", ramp (1, 480), 48000.0, 1);
    ASSERT_TRUE (host.setPersistentID (kick.source, "kick audio"));
    ASSERT_TRUE (host.setPersistentID (snare.modification, "snare take"));
    EXPECT_STREQ (arahost::inProcess (kick.source)->getPersistentID().c_str(), "kick audio");
    EXPECT_STREQ (arahost::inProcess (snare.modification)->getPersistentID().c_str(), "snare take");
    // IDs are unique within the document (sources and modifications apart).
    EXPECT_FALSE (host.setPersistentID (snare.source, "kick audio"));
    // The same ID is already in use by a modification, which does not clash with a source.
    EXPECT_TRUE (host.setPersistentID (snare.source, "snare take"));

    bool ok = false;
    auto whole = host.storeArchive (&ok);
    ASSERT_TRUE (ok);
    // The record is overwritten by the next store, so it is checked before the slice is stored.
    // The sources are expected in the order in which the tracks were added.
    EXPECT_TRUE (RecordingController::stored.documentData);
    EXPECT_EQ (RecordingController::stored.sources, (std::vector<std::string> { "kick audio", "snare take" }));

    // Takes the source from one track and the modification from the other, so a host that derived
    // one list from the other would be caught.
    ScriptedHost::StoreFilter slice;
    slice.documentData = false;
    slice.sources = { kick.source };
    slice.modifications = { snare.modification };
    host.storeArchive (slice, &ok);
    ASSERT_TRUE (ok);
    EXPECT_FALSE (RecordingController::stored.documentData);
    EXPECT_EQ (RecordingController::stored.sources, std::vector<std::string> { "kick audio" });
    EXPECT_EQ (RecordingController::stored.modifications, std::vector<std::string> { "snare take" });

    // Another document imports one track under its own IDs.
    ScriptedHost other (recordingFactory());
    const auto there = other.addTrack ("Kick", ramp (1, 480), 48000.0, 0);
    ASSERT_TRUE (other.setPersistentID (there.source, "imported kick"));
    // One ID the import maps and one it leaves out, so that both answers are seen. The whole
    // archive contains both.
    RecordingController::askSources = { "kick audio", "snare take" };
    RecordingController::askModifications = { "snare take" };
    ScriptedHost::RestoreFilter import;
    import.documentData = false;
    import.sourceIDs = { "kick audio" };
    import.currentSourceIDs = { "imported kick" };
    // The two ID lists are matched by position: archived "kick audio" becomes this document's
    // "imported kick". "snare take" is not listed, and no modification is listed at all, so both
    // of those come back as "-".
    ASSERT_TRUE (other.restoreArchive (whole, import));
    EXPECT_FALSE (RecordingController::restored.documentData);
    EXPECT_EQ (RecordingController::restored.sources, (std::vector<std::string> { "imported kick", "-" }));
    EXPECT_EQ (RecordingController::restored.modifications, std::vector<std::string> { "-" });

    // Without a mapping the archived IDs are this document's; a mapping must
    // name one current ID for each archived one.
    ScriptedHost::RestoreFilter same;
    // The list of current IDs stays empty, so the archived ID has to find the object with the same
    // ID. Document data is left at its default, which the check below expects to be on.
    same.modificationIDs = { "snare take" };
    ASSERT_TRUE (host.restoreArchive (whole, same));
    EXPECT_TRUE (RecordingController::restored.documentData);
    EXPECT_EQ (RecordingController::restored.modifications, std::vector<std::string> { "snare take" });
    // Taken after the successful restores, so the refused one must leave it unchanged. The import
    // now has two current IDs for one archived ID.
    const auto before = RecordingController::restores;
    import.currentSourceIDs.push_back ("one too many");
    EXPECT_FALSE (other.restoreArchive (whole, import));
    EXPECT_EQ (RecordingController::restores, before);
    // The lists are static and would otherwise still be asked about in later tests.
    RecordingController::askSources.clear();
    RecordingController::askModifications.clear();
}

//==============================================================================
TEST (ScriptedHost, APreparedInstanceIsReleasedAroundEveryChangeOfItsPlaybackRegions)
{
    ScriptedHost host (recordingFactory());
    const auto track = host.addTrack ("Kick", ramp (1, 4800), 48000.0, 0);
    // A second region of the same modification on the same sequence, not yet given to any
    // instance.
    auto* second = host.addRegion (track.modification, track.sequence, 0.2, 0.05, 0.0, 0.05);
    CountingInstance instance;
    ASSERT_TRUE (host.bind (instance, ScriptedHost::allRoles));
    host.prepare (instance, 44100.0, 256);
    ASSERT_TRUE (host.isPrepared (instance));

    // Each step must leave the instance prepared with its settings, having
    // been released around the change or not at all; JUCE's own check of
    // the rule fails the test on a change made while prepared.
    const struct
    {
        const char* what;
        std::function<void()> step;
        // The number of releases expected from this step alone. The steps run in order and each
        // starts from the state the previous one left, so they cannot be rearranged. Assigning a
        // region again, or giving one to the editor renderer alone, leaves the playback renderer's
        // regions as they were and needs no release.
        int releases;
        // The regions the playback renderer must have afterwards, in the order they were assigned.
        std::vector<arahost::HostPlaybackRegion*> regions;
    } steps[] = {
        { "assign", [&] { host.assignRegion (instance, track.region); }, 1, { track.region } },
        { "assign again", [&] { host.assignRegion (instance, track.region); }, 0, { track.region } },
        { "to the editor renderer only", [&] { host.assignRegion (instance, second, ScriptedHost::editorRendererRole); }, 0, { track.region } },
        { "a second region", [&] { host.assignRegion (instance, second); }, 1, { track.region, second } },
        { "unassign", [&] { host.unassignRegion (instance, second); }, 1, { track.region } },
        { "remove the region it plays", [&] { host.removeRegion (track.region); }, 1, {} },
    };
    for (const auto& s : steps)
    {
        // The counters include all earlier steps, so the difference is what this step caused.
        const int releases = instance.releases, prepares = instance.prepares;
        s.step();
        EXPECT_EQ (instance.releases - releases, s.releases) << s.what;
        // Each release must be followed by one prepare, hence the same expected number.
        EXPECT_EQ (instance.prepares - prepares, s.releases) << s.what;
        EXPECT_TRUE (host.isPrepared (instance)) << s.what;
        EXPECT_EQ (instance.preparedRate, 44100.0) << s.what;
        EXPECT_EQ (instance.preparedBlock, 256) << s.what;
        EXPECT_EQ (host.playbackRegionsOf (instance), s.regions) << s.what;
        // Asks the plug-in's own renderer as well, since the host's list alone would not show that
        // the change reached it.
        const auto* renderer = instance.getPlaybackRenderer();
        ASSERT_NE (renderer, nullptr);
        EXPECT_EQ (renderer->getPlaybackRegions().size(), s.regions.size()) << s.what;
    }

    host.release (instance);
    EXPECT_FALSE (host.isPrepared (instance));
    // Read after the release above, so the assignment that follows must not add to it.
    const int releases = instance.releases;
    host.assignRegion (instance, second);
    EXPECT_EQ (instance.releases, releases) << "an unprepared instance is left as it is";
    EXPECT_FALSE (host.isPrepared (instance));

    // Closing the document stops a prepared instance before its regions go.
    host.prepare (instance, 48000.0, 512);
    // The instance was prepared again just before, so exactly one more release is expected, made
    // by the host itself.
    host.destroyDocumentController();
    EXPECT_EQ (instance.releases, releases + 1);
}

TEST (ScriptedHost, ValidationCatchesARegionGivenToAnInstancePreparedBehindTheHostsBack)
{
    if (! arahost::araValidatesApiCalls())
        GTEST_SKIP() << "built without ARA's API validation (HUSHLING_ARA_VALIDATION=OFF)";

    ScriptedHost host (recordingFactory());
    const auto track = host.addTrack ("Kick", ramp (1, 4800), 48000.0, 0);
    CountingInstance instance;
    ASSERT_TRUE (host.bind (instance));
    // Prepared directly and not through the host, which therefore does not know it must release
    // the instance before the assignment.
    instance.prepareToPlay (48000.0, 512);
    // Created after the set-up, so a violation during that is not swallowed, and before the
    // assignment that is meant to cause one.
    CollectedViolations violations;
    host.assignRegion (instance, track.region);
    EXPECT_FALSE (violations.take().empty()) << "the plug-in side's validation is not reporting";
    // Released by hand, as it was prepared by hand, so the region is taken away from an unprepared
    // instance.
    instance.releaseResources();
    host.unassignRegion (instance, track.region);
}

//==============================================================================
TEST (ScriptedHost, ReportsReadersAndNotificationsThePlugInMakesWhereAraForbidsThem)
{
    ScriptedHost::Options options;
    options.checkReaderCalls = true;
    ScriptedHost host (recordingFactory(), options);
    auto* source = host.addSource ("Kick.wav", ramp (1, 480), 48000.0, false);
    auto* plugInSource = arahost::inProcess (source);
    auto* controller = host.specialisation<RecordingController>()->getDocumentController();
    CollectedViolations violations;

    // JUCE's reader makes and drops its host reader inside the source's
    // management calls: allowed.
    auto allowed = std::make_unique<juce::ARAAudioSourceReader> (plugInSource);
    host.enableSampleAccess (source, true);
    host.enableSampleAccess (source, false);
    host.enableSampleAccess (source, true);
    host.signalContentChanged (source);
    // This happens outside any management call, yet nothing is reported: JUCE's reader has already
    // given up its host reader when the content changed.
    allowed.reset();
    EXPECT_TRUE (violations.take().empty());

    // Made and destroyed from nowhere in particular (a timer, a test).
    {
        const ARA::PlugIn::HostAudioReader reader (plugInSource);
        // Taking the text inside the scope leaves the list empty, so the check after the scope
        // sees just the destruction.
        EXPECT_EQ (violations.take(), std::vector<std::string> { "createAudioReaderForSource outside the source's management calls and endEditing" });
    }
    EXPECT_EQ (violations.take(), std::vector<std::string> { "destroyAudioReader outside the source's management calls and endEditing" });

    // Inside endEditing any source's reader may be made.
    std::unique_ptr<ARA::PlugIn::HostAudioReader> inEndEditing;
    struct MakeOnEndEditing : juce::ARADocument::Listener
    {
        // Called by JUCE while the host's endEditing is still running, which is the moment this
        // part needs.
        void didEndEditing (juce::ARADocument*) override { make(); }
        std::function<void()> make;
    } listener;
    listener.make = [&] { inEndEditing = std::make_unique<ARA::PlugIn::HostAudioReader> (plugInSource); };
    auto* document = controller->getDocument<juce::ARADocument>();
    // The rename opens and closes an edit, and so triggers the listener. It is removed at once,
    // because it lives on the stack and a later edit would make another reader.
    document->addListener (&listener);
    host.renameSource (source, "Kick In.wav");
    document->removeListener (&listener);
    // Shows that the listener ran; without it, an empty list of violations would prove nothing.
    ASSERT_NE (inEndEditing, nullptr);
    EXPECT_TRUE (violations.take().empty());
    // Destroyed after endEditing has returned, so the reader that was allowed to be made now
    // causes one violation.
    inEndEditing.reset();
    EXPECT_EQ (violations.take().size(), 1u);

    // Content changes are told only when the host asks for model updates.
    controller->getHostModelUpdateController()->notifyAudioSourceContentChanged (
        reinterpret_cast<ARA::ARAAudioSourceHostRef> (source), nullptr, ARA::kARAContentUpdateEverythingChanged);
    // The call went straight to the host's controller. JUCE's notifyContentChanged holds a change
    // back until the host asks for updates, and so could not arrive at the wrong time.
    EXPECT_EQ (violations.take(), std::vector<std::string> { "notifyAudioSourceContentChanged outside notifyModelUpdates" });
}

//==============================================================================
TEST (ScriptedHost, RecordsWhichObjectsThePlugInSaidChanged)
{
    ScriptedHost host (recordingFactory());
    const auto kick = host.addTrack ("Kick", ramp (1, 480), 48000.0, 0);
    const auto snare = host.addTrack ("Snare", ramp (1, 480), 48000.0, 1);
    // Delivers whatever adding the tracks left pending, so that it is not counted after the mark.
    host.requestModelUpdates();

    // Marks a place in the host's record; the queries count what was recorded after it.
    const auto start = host.contentChangeMark();
    arahost::inProcess (kick.region)->notifyContentChanged (juce::ARAContentUpdateScopes::samplesAreAffected(), true);
    // Affects nothing, so it must count as a notification while its samples flag stays false.
    arahost::inProcess (snare.source)->notifyContentChanged (juce::ARAContentUpdateScopes::nothingIsAffected(), true);
    EXPECT_EQ (host.contentChangesSince (kick.region, start).notifications, 0) << "told only at the next model update";
    host.requestModelUpdates();

    EXPECT_EQ (host.contentChangesSince (kick.region, start).notifications, 1);
    EXPECT_TRUE (host.contentChangesSince (kick.region, start).samples);
    // The change was told for the snare's source, and the record does not pass it on to the region
    // that plays it.
    EXPECT_EQ (host.contentChangesSince (snare.region, start).notifications, 0);
    EXPECT_EQ (host.contentChangesSince (snare.source, start).notifications, 1);
    EXPECT_FALSE (host.contentChangesSince (snare.source, start).samples);
    // Nor does a region's change count for its modification.
    EXPECT_EQ (host.contentChangesSince (kick.modification, start).notifications, 0);

    const auto later = host.contentChangeMark();
    arahost::inProcess (snare.modification)->notifyContentChanged (juce::ARAContentUpdateScopes::samplesAreAffected(), true);
    host.requestModelUpdates();
    // A change of the snare's modification counts for that object alone, so the kick's region has
    // nothing new since the later mark.
    EXPECT_EQ (host.contentChangesSince (kick.region, later).notifications, 0);
    EXPECT_EQ (host.contentChangesSince (snare.modification, later).notifications, 1);
    // The older mark still gives its answer: asking does not use up the record, and a new mark
    // does not cut it short.
    EXPECT_EQ (host.contentChangesSince (kick.region, start).notifications, 1);
}

//==============================================================================
TEST (ScriptedHost, EditsOfADawUserKeepTheirRegionsWhereTheTrackPlays)
{
    ScriptedHost host (recordingFactory());
    const auto track = host.addTrack ("Tom", ramp (1, 48000), 48000.0, 0);
    {
        // Starts from the region's present properties, so that the fields not set here keep their
        // values.
        arahost::PlaybackRegionProperties p = track.region->getProperties();
        // The region plays from 2.0 to 2.75 and reads the audio from 0.25 to 1.0, the end of the
        // one-second source. These times are exact in binary, so the checks below can compare
        // without a tolerance.
        p.startInPlaybackTime = 2.0;
        p.durationInPlaybackTime = 0.75;
        p.startInModificationTime = 0.25;
        p.durationInModificationTime = 0.75;
        host.updateRegion (track.region, p);
    }
    CountingInstance instance;
    ASSERT_TRUE (host.bind (instance, ScriptedHost::allRoles));
    host.assignRegion (instance, track.region);
    host.prepare (instance, 48000.0, 512);

    // Split: the left keeps its start, the right plays on from the cut.
    auto* right = host.splitRegion (track.region, 2.5);
    // The cut at 2.5 is 0.5 into the region. The left part keeps 0.25 to 0.75 of the audio, and
    // the right part starts at 0.25 + 0.5 = 0.75 with the remaining 0.75 - 0.5 = 0.25.
    ASSERT_NE (right, nullptr);
    const auto* left = arahost::inProcess (track.region);
    const auto* cut = arahost::inProcess (right);
    EXPECT_EQ (left->getStartInPlaybackTime(), 2.0);
    EXPECT_EQ (left->getDurationInPlaybackTime(), 0.5);
    EXPECT_EQ (left->getStartInAudioModificationTime(), 0.25);
    EXPECT_EQ (left->getDurationInAudioModificationTime(), 0.5);
    EXPECT_EQ (cut->getStartInPlaybackTime(), 2.5);
    EXPECT_EQ (cut->getDurationInPlaybackTime(), 0.25);
    EXPECT_EQ (cut->getStartInAudioModificationTime(), 0.75);
    EXPECT_EQ (cut->getDurationInAudioModificationTime(), 0.25);
    // Both halves stay on the same sequence and modification; a split makes a new region but no
    // new audio.
    EXPECT_EQ (right->getRegionSequence(), track.sequence);
    EXPECT_EQ (right->getAudioModification(), track.modification);
    EXPECT_EQ (host.splitRegion (right, 2.5), nullptr) << "a cut at a region's edge";
    // The right part ends at 2.75, so this cut lies outside it. Neither attempt may create a
    // region, which the list of four further down confirms.
    EXPECT_EQ (host.splitRegion (right, 3.0), nullptr);

    // Copy: the same audio elsewhere on the track.
    auto* copy = host.copyRegion (right, 10.0);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (arahost::inProcess (copy)->getStartInPlaybackTime(), 10.0);
    // Only the place on the timeline moves; the copy reads the same 0.75 to 1.0 of the audio as
    // the region it came from.
    EXPECT_EQ (arahost::inProcess (copy)->getStartInAudioModificationTime(), 0.75);
    EXPECT_EQ (arahost::inProcess (copy)->getDurationInAudioModificationTime(), 0.25);

    // A comped take from other audio on the same track.
    auto* take = host.addClip (track.sequence, "Tom take 2.wav", ramp (1, 24000, -1.0f), 48000.0, 4.0);
    ASSERT_NE (take, nullptr);
    auto* takeSource = take->getAudioModification()->getAudioSource();
    // A clip brings its own source, unlike the split and the copy, which share the track's
    // modification.
    EXPECT_NE (takeSource, track.source);
    EXPECT_TRUE (takeSource->isSampleAccessEnabled());
    // 24000 samples at 48000 per second, so the region covers the whole clip.
    EXPECT_EQ (take->getDurationInPlaybackTime(), 0.5);
    EXPECT_EQ (take->getRegionSequence(), track.sequence);

    // Every new region plays through the track's instance, which stayed
    // prepared; the editor renderer has them as well.
    EXPECT_EQ (host.playbackRegionsOf (instance), (std::vector<arahost::HostPlaybackRegion*> { track.region, right, copy, take }));
    // The instance was bound with all roles, so its editor renderer is given the new regions too.
    EXPECT_EQ (instance.getEditorRenderer()->getPlaybackRegions().size(), 4u);
    EXPECT_TRUE (host.isPrepared (instance));
    host.unbind (instance);
    // Unbinding must release an instance that is still prepared. With the totals equal, every
    // prepare during the edits has had its release.
    EXPECT_EQ (instance.releases, instance.prepares);
}
