// The document controller as a host drives it: creation, edit brackets,
// sources, sample access, content updates and the factory.
#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <thread>

using namespace testing_support;

// Makes the calls a host would make and checks what each leaves behind in the controller's public
// fields, its log and its answers. The scripted host works with its own source objects, and
// plugIn() leads from one of those to the plug-in's object for the same source. Marks and counters
// stay set from one call to the next, and so does the log, so tests clear them or note their value
// just before the call they look at.
TEST (Controller, CreationLogsAndTicksEvery100ms)
{
    clearLog();
    Document doc (false);
    EXPECT_TRUE (readLog().contains ("document controller created"));

    // The timer ticks by itself every 100 ms: three ticks take at least 200 ms.
    const auto before = doc.controller.ticks;
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] { return doc.controller.ticks - before >= 3; }, 10000));
    // The wait can begin just before a tick is due, so the first may come at once and only two
    // full periods are certain.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 200u);
}

TEST (Controller, EditBracketsHoldTheProcessingLockForWriting)
{
    Document doc;
    // Tried from a second thread because a read-write lock such as JUCE's lets the thread that
    // holds it for writing read as well, which would hide the lock. The attempt must fail at once
    // and not wait: this thread sits in join() and could not end the edit.
    auto tryReadFromAnotherThread = [&doc]
    {
        bool locked = false;
        std::thread t ([&] { locked = doc.controller.getProcessingLock().isLocked(); });
        t.join();
        return locked;
    };

    EXPECT_TRUE (tryReadFromAnotherThread());
    doc.host.beginEditing();
    EXPECT_TRUE (doc.controller.editing.load());
    EXPECT_FALSE (tryReadFromAnotherThread());
    doc.host.endEditing();
    EXPECT_FALSE (doc.controller.editing.load());
    EXPECT_TRUE (tryReadFromAnotherThread());
}

TEST (Controller, SourcesRegisterAndUnregister)
{
    Document doc;
    auto* a = doc.host.addSource ("A.wav", silence (1, 100), 44100.0);
    auto* b = doc.host.addSource ("B.wav", silence (1, 100), 44100.0);
    EXPECT_EQ (doc.controller.sources.size(), 2u);

    // Adding sources may already have raised the count, so it is compared with its value just
    // before the removal.
    const auto generation = doc.controller.generation.load();
    // Any value but 0 would do; it makes the reset visible.
    doc.controller.lastHash = 123;
    doc.host.removeSource (a);
    EXPECT_EQ (doc.controller.sources.size(), 1u);
    // The size alone would also fit if the wrong source had been dropped.
    EXPECT_EQ (doc.controller.sources.count (plugIn (b)), 1u);
    EXPECT_EQ (doc.controller.generation.load(), generation + 1);
    EXPECT_EQ (doc.controller.lastHash, 0u);
}

TEST (Controller, SampleAccessAndContentUpdatesLogAndMark)
{
    Document doc;
    clearLog();
    auto* raw = doc.host.addSource ("Kick.wav", silence (1, 1000), 44100.0, false);
    auto* source = plugIn (raw);
    EXPECT_TRUE (readLog().contains ("host created an audio source"));

    // Cleared by hand so that the mark seen below can only come from enabling access.
    source->changed = false;
    doc.host.enableSampleAccess (raw, true);
    EXPECT_TRUE (readLog().contains ("host enabled sample access for 'Kick.wav', 44100 Hz, 1 ch, 1000 samples, access on"));
    EXPECT_TRUE (source->changed.load());

    source->changed = false;
    doc.host.enableSampleAccess (raw, false);
    EXPECT_TRUE (readLog().contains ("host disabled sample access for 'Kick.wav', 44100 Hz, 1 ch, 1000 samples, access off"));
    // Losing access is logged but does not count as a change of the audio.
    EXPECT_FALSE (source->changed.load());

    clearLog();
    // This scope says that the samples are as they were, so the update is neither logged nor
    // marked.
    doc.host.signalContentChanged (raw, ARA::kARAContentUpdateSignalScopeRemainsUnchanged);
    EXPECT_FALSE (readLog().contains ("audio changed"));
    EXPECT_FALSE (source->changed.load());

    // A scope of 0 rules nothing out, so the audio counts as changed, even while access is off.
    doc.host.signalContentChanged (raw, 0);
    EXPECT_TRUE (readLog().contains ("audio changed in 'Kick.wav', 44100 Hz, 1 ch, 1000 samples, access off"));
    EXPECT_TRUE (source->changed.load());
}

TEST (Controller, UnnamedSourceIsDescribedAsSuch)
{
    Document doc;
    auto* unnamed = doc.host.addUnnamedSource (silence (2, 10), 48000.0, false);
    EXPECT_EQ (quorbleara::QuorbleDocumentController::describe (plugIn (unnamed)), "(unnamed)', 48000 Hz, 2 ch, 10 samples, access off");
}

TEST (Controller, FactoryAnswers)
{
    const auto* f = factory();
    EXPECT_STREQ (f->plugInName, "Hushling");
    EXPECT_STREQ (f->manufacturerName, "Orrinax Audio");
    EXPECT_STREQ (f->version, "1.4.3");
    EXPECT_TRUE (juce::String (f->factoryID).endsWith (".quorble.arafactory"));
    // Hosts keep this ID with a saved document to find the plug-in that can read it. No compatible
    // IDs are listed below, so changing it would cut off documents already saved.
    EXPECT_TRUE (juce::String (f->documentArchiveID).endsWith (".quorble.aradocumentarchive.1"));
    EXPECT_EQ (f->compatibleDocumentArchiveIDsCount, 0);
    EXPECT_EQ (f->compatibleDocumentArchiveIDs, nullptr);
    EXPECT_EQ (f->analyzeableContentTypesCount, 0);
    EXPECT_EQ (f->analyzeableContentTypes, nullptr);
    EXPECT_EQ (f->supportedPlaybackTransformationFlags, 0u);
    EXPECT_FALSE (f->supportsStoringAudioFileChunks);
    // A host has to choose an API generation within this range, so narrowing it at either end
    // shuts hosts out.
    EXPECT_EQ (f->lowestSupportedApiGeneration, 3);
    EXPECT_EQ (f->highestSupportedApiGeneration, 5);
}

TEST (Controller, HostMisuseIsReportedAndIgnored)
{
    // Nothing throws across a host call: a bad call leaves the document as it was.
    Document doc;
    auto track = doc.host.addTrack ("Kick", silence (1, 100), 44100.0, 0);
    EXPECT_NO_THROW (doc.host.endEditing());
    EXPECT_FALSE (doc.host.isEditing());
    doc.host.removeRegion (track.region);
    // The region is already gone, and the same pointer is used again on purpose, here and in the
    // move.
    EXPECT_NO_THROW (doc.host.removeRegion (track.region));
    EXPECT_NO_THROW (doc.host.moveRegion (track.region, 1.0));
    // Removing a region leaves its audio source in the document.
    EXPECT_EQ (doc.controller.sources.size(), 1u);
    EXPECT_EQ (doc.host.addModification (nullptr), nullptr);
}

TEST (SharedSourceReader, ReadsOutsideTheSourceGiveSilenceAndAGoneSourceFails)
{
    // A source's reader for the background jobs, made by the controller
    // where ARA lets it make one (the host checks where readers are made).
    Document doc;
    juce::AudioBuffer<float> ones (1, 1000);
    for (int i = 0; i < 1000; ++i)
        ones.setSample (0, i, 1.0f);
    auto* source = doc.host.addSource ("Ones.wav", ones, 44100.0);
    // Held in a variable of its own because it is still used after the source is removed.
    const auto reader = plugIn (source)->forJobs;
    ASSERT_FALSE (reader->needsRenewal());

    struct Case { juce::int64 start; int count; int firstOne; int ones; };
    // The source ends at 1000, so 20 samples from 990 give 10 ones and then 10 zeros; 10 from -5
    // give 5 zeros and then 5 ones. The last two lie wholly before and after the source, and still
    // succeed.
    for (const auto& c : { Case { 990, 20, 0, 10 }, Case { -5, 10, 5, 5 }, Case { -100, 10, 0, 0 }, Case { 2000, 10, 0, 0 } })
    {
        // Filled with a value that is neither 0 nor 1, so a sample the reader leaves unwritten
        // shows up.
        std::vector<float> out ((size_t) c.count, -7.0f);
        float* dest[] = { out.data() };
        ASSERT_TRUE (reader->read (dest, 1, c.start, c.count)) << c.start;
        for (int i = 0; i < c.count; ++i)
        {
            const bool one = i >= c.firstOne && i < c.firstOne + c.ones;
            EXPECT_EQ (out[(size_t) i], one ? 1.0f : 0.0f) << c.start << " at " << i;
        }
    }

    doc.host.enableSampleAccess (source, false);
    std::vector<float> out (10);
    float* dest[] = { out.data() };
    // Without access the read fails, where a range outside the source gives silence and true. The
    // same reader works again once access is back.
    EXPECT_FALSE (reader->read (dest, 1, 0, 10));
    doc.host.enableSampleAccess (source, true);
    EXPECT_TRUE (reader->read (dest, 1, 0, 10));
    doc.host.removeSource (source);
    EXPECT_FALSE (reader->read (dest, 1, 0, 10));
}
