// The built Hushling.vst3 as an ARA host meets it: loaded from disk through
// JUCE's VST3 hosting, its ARA factory fetched from the module, a document of
// the demo kit's six mics built through the real ARA API, one instance bound
// per track, the analysis awaited, every instance rendered offline and its
// audio compared with what `hushling gate` writes for the same files; then
// the document archive stored and restored into a new document. Skipped with
// a message when the bundle is not built (a partial developer build).
// HUSHLING_VST3 names another bundle to check the same way (the package's).
#include "host/ScriptedHost.h"
#include "tool/lib/DemoFiles.h"
#include "tool/lib/ProjectFile.h"
#include "tool/lib/ToolMain.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace
{
juce::File findVst3()
{
    if (const char* given = std::getenv ("HUSHLING_VST3"); given != nullptr && *given != 0)
        return juce::File (juce::String::fromUTF8 (given));
    const auto artefacts = juce::File (HUSHLING_BINARY_DIR).getChildFile ("HushlingPlugin_artefacts");
    juce::File best;
    for (const auto& config : artefacts.findChildFiles (juce::File::findDirectories, false))
    {
        const auto bundle = config.getChildFile ("VST3/Hushling.vst3");
        if (bundle.isDirectory() && (best == juce::File() || bundle.getLastModificationTime() > best.getLastModificationTime()))
            best = bundle;
    }
    return best;
}

juce::File freshFolder (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

/** The module's ARA factory, as JUCE's hosting hands it out (it needs the
    message loop to run). */
juce::ARAFactoryWrapper araFactoryOf (juce::AudioPluginInstance& instance)
{
    juce::ARAFactoryWrapper result;
    bool called = false;
    juce::createARAFactoryAsync (instance, [&] (juce::ARAFactoryWrapper f)
    {
        // Called twice for a module whose description says it has no ARA:
        // the first answer stands.
        if (! called)
            result = std::move (f);
        called = true;
    });
    arahost::ScriptedHost::runMessageThreadUntil ([&] { return called; }, 10000);
    return result;
}

struct FixedHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

juce::AudioBuffer<float> readAll (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> b;
    if (reader != nullptr)
    {
        b.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    }
    return b;
}
} // namespace

TEST (RealPlugin, Vst3FromDiskGatesTheDemoKitAsTheToolDoesAndKeepsItsArchive)
{
    const auto bundle = findVst3();
    if (std::getenv ("HUSHLING_VST3") != nullptr)
    {
        ASSERT_TRUE (bundle.isDirectory()) << "no bundle at HUSHLING_VST3 '" << bundle.getFullPathName() << "'";
    }
    if (! bundle.isDirectory())
        GTEST_SKIP() << "Hushling.vst3 is not built: build the HushlingPlugin_VST3 target to run this test";

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    ASSERT_FALSE (types.isEmpty());
    const auto& description = *types[0];
    EXPECT_TRUE (description.hasARAExtension) << "the module offers no ARA main factory class";

    juce::String error;
    auto probe = format.createInstanceFromDescription (description, 44100.0, 512, error);
    ASSERT_NE (probe, nullptr) << error;
    const auto factory = araFactoryOf (*probe);
    ASSERT_NE (factory.get(), nullptr) << "no ARA factory from the module";

    // What the factory tells a host.
    const auto* f = factory.get();
    EXPECT_STREQ (f->plugInName, "Hushling");
    EXPECT_STREQ (f->manufacturerName, "Orrinax Audio");
    EXPECT_STREQ (f->informationURL, "https://orrinax.example");
    EXPECT_STREQ (f->version, "1.4.3");
    EXPECT_STREQ (f->factoryID, "com.orrinax.quorble.arafactory");
    EXPECT_STREQ (f->documentArchiveID, "com.orrinax.quorble.aradocumentarchive.1");
    EXPECT_EQ (f->compatibleDocumentArchiveIDsCount, 0u);
    EXPECT_EQ (f->compatibleDocumentArchiveIDs, nullptr);
    EXPECT_EQ (f->analyzeableContentTypesCount, 0u);
    EXPECT_EQ (f->analyzeableContentTypes, nullptr);
    EXPECT_EQ (f->supportedPlaybackTransformationFlags, 0u);
    EXPECT_FALSE (f->supportsStoringAudioFileChunks);
    EXPECT_EQ (f->lowestSupportedApiGeneration, 3);
    EXPECT_EQ (f->highestSupportedApiGeneration, 5);

    // The demo kit, and what the tool makes of it with some settings of the
    // user's, which it saves as a project (the document archive).
    const auto kitDir = freshFolder ("real-plugin-kit");
    const auto gatedDir = freshFolder ("real-plugin-gated");
    const auto project = kitDir.getChildFile ("kit.hushling");
    const auto files = quorble::DemoFiles::write (kitDir, 12.0, error);
    ASSERT_EQ (files.size(), 6) << error;
    {
        juce::StringArray args { "gate", "--quiet", "-o", gatedDir.getFullPathName(), "--project", project.getFullPathName(),
                                 "--set", "Kick In:depth=30,tail=250", "--set", "Tom 1:clean=60,sensitivity=12" };
        for (const auto& file : files)
            args.add (file.getFullPathName());
        std::ostringstream out, err;
        ASSERT_EQ (quorble::runHushling (args, out, err, false), 0) << err.str();
    }

    const auto projectFile = quorble::ProjectFile::read (project, error);
    ASSERT_TRUE (projectFile.has_value()) << error;
    const auto& saved = projectFile->archive;

    // The same document through the module's ARA factory, with the settings
    // of the project: one track each.
    arahost::DocumentArchive archive;
    {
        arahost::ScriptedHost host (factory, {});
        ASSERT_TRUE (host.isValid());
        EXPECT_FALSE (host.isInProcess());
        ASSERT_TRUE (host.restoreArchive (saved));

        struct Track
        {
            arahost::HostPlaybackRegion* region = nullptr;
            std::unique_ptr<juce::AudioPluginInstance> instance;
            juce::AudioBuffer<float> expected;
            FixedHead head;
        };
        std::vector<Track> tracks (6);
        {
            arahost::ScriptedHost::EditScope edit (host);
            for (int i = 0; i < 6; ++i)
            {
                juce::String reason;
                auto* source = host.addSourceFromFile (files[i], &reason);
                ASSERT_NE (source, nullptr) << reason;
                // Named as the tool names its sources, so the archive (which
                // keeps the IDs of each track's audio) comes back the same.
                ASSERT_TRUE (host.setPersistentID (source, "file:" + files[i].getFileName()));
                const auto name = files[i].getFileNameWithoutExtension();
                const double seconds = (double) source->getSampleCount() / source->getSampleRate();
                tracks[(size_t) i].region = host.addRegion (host.addModification (source, name), host.addSequence (name, i),
                                                            0.0, seconds, 0.0, seconds, name);
            }
        }

        for (int i = 0; i < 6; ++i)
        {
            auto& t = tracks[(size_t) i];
            t.expected = readAll (gatedDir.getChildFile (files[i].getFileName()));
            ASSERT_EQ (t.expected.getNumChannels(), 1);
            t.instance = format.createInstanceFromDescription (description, quorble::DemoFiles::sampleRate, 512, error);
            ASSERT_NE (t.instance, nullptr) << error;
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            ASSERT_TRUE (t.instance->setBusesLayout (mono));
            ASSERT_TRUE (host.bind (*t.instance, arahost::ScriptedHost::playbackRendererRole | arahost::ScriptedHost::editorViewRole));
            host.assignRegion (*t.instance, t.region);
            t.instance->setPlayHead (&t.head);
            t.instance->setNonRealtime (true);
            t.instance->prepareToPlay (quorble::DemoFiles::sampleRate, 512);
        }

        // The plug-in tells the host when what its regions play changes: once
        // per region when the analysis is published.
        ASSERT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] { return host.contentChangeNotifications() >= 6; }, 180000))
            << "the analysis was not published";

        for (int i = 0; i < 6; ++i)
        {
            auto& t = tracks[(size_t) i];
            const int length = t.expected.getNumSamples();
            juce::AudioBuffer<float> block (1, 512);
            juce::MidiBuffer midi;
            float worst = 0.0f;
            t.head.info.setIsPlaying (true);
            for (int start = 0; start < length; start += 512)
            {
                const int n = std::min (512, length - start);
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 1, n);
                view.clear();
                t.head.info.setTimeInSamples (start);
                t.head.info.setTimeInSeconds (start / quorble::DemoFiles::sampleRate);
                t.instance->processBlock (view, midi);
                // The file holds at most full scale; the clean plan's
                // spectral gains may lift a full-scale hit a little past it.
                for (int k = 0; k < n; ++k)
                    worst = std::max (worst, std::abs (juce::jlimit (-1.0f, 1.0f, view.getSample (0, k)) - t.expected.getSample (0, start + k)));
            }
            // The tool writes 24-bit files: one step of those is 2^-23.
            EXPECT_LE (worst, 2.0f / 8388608.0f) << files[i].getFileName();
            t.instance->releaseResources();
        }

        bool ok = false;
        archive = host.storeArchive (&ok);
        ASSERT_TRUE (ok);
        EXPECT_EQ (archive, saved);

        host.destroyDocumentController();
        tracks.clear();
    }

    // A new document gets the same settings back from the archive.
    arahost::ScriptedHost restored (factory, {});
    ASSERT_TRUE (restored.restoreArchive (archive));
    bool ok = false;
    // With no track playing audio it keeps no audio IDs: the settings
    // records, which come first, are the same.
    const auto again = restored.storeArchive (&ok);
    EXPECT_TRUE (ok);
    ASSERT_LE (again.bytes.getSize(), archive.bytes.getSize());
    EXPECT_EQ (again.bytes, juce::MemoryBlock (archive.bytes.getData(), again.bytes.getSize()));
}

// What a plain LV2 host shows of the plug-in before loading it: its preset has
// a name, and the maintainer's mailbox is a mail address, not the bundle's
// own file.
TEST (RealPlugin, Lv2MetadataAsAHostShowsIt)
{
    const auto artefacts = juce::File (HUSHLING_BINARY_DIR).getChildFile ("HushlingPlugin_artefacts");
    juce::File bundle;
    for (const auto& config : artefacts.findChildFiles (juce::File::findDirectories, false))
        if (config.getChildFile ("LV2/Hushling.lv2/manifest.ttl").existsAsFile())
            bundle = config.getChildFile ("LV2/Hushling.lv2");
    if (bundle == juce::File())
        GTEST_SKIP() << "no LV2 bundle in this build";

    juce::String all;
    for (const auto& ttl : bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        all << ttl.loadFileAsString();
    ASSERT_TRUE (all.contains ("pset:Preset"));
    EXPECT_FALSE (all.contains ("rdfs:label \"\"")) << "a preset with an empty name";
    EXPECT_TRUE (all.contains ("foaf:mbox <mailto:")) << "the maintainer's mailbox";
    EXPECT_FALSE (all.contains ("foaf:mbox <>"));
}
