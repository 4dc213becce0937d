#include "app/lib/AppSession.h"

#include "ara/OwnHostInterface.h"
#include "ara/TrackName.h"
#include "ara/WorkerPool.h"
#include "host/ChannelLayout.h"
#include "shell/PluginProcessor.h"
#include "tool/lib/KitOrder.h"
#include "tool/lib/ProjectFile.h"
#include "tool/lib/SessionRate.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace hushlingapp
{
namespace
{
juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

/** The block the instances are prepared for when there is no device. */
constexpr int blockWithoutDevice = 512;
} // namespace

//==============================================================================
/** The app's transport as each instance's play head reports it. Written and
    read on the audio thread only, before each block. */
class AppSession::PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples);
        // 96000 samples at 48 kHz give 2 seconds. The rate is 0 until renderBlock first fills it
        // in, and the time is then 0 instead of a division by zero.
        info.setTimeInSeconds (rate > 0.0 ? (double) samples / rate : 0.0);
        info.setIsPlaying (playing);
        return info;
    }

    long long samples = 0;
    double rate = 0.0;
    bool playing = false;
};

//==============================================================================
AppSession::AppSession (juce::AudioDeviceManager* d)
    : devices (d), playHead (std::make_unique<PlayHead>())
{
    araHost = std::make_unique<arahost::ScriptedHost> (createARAFactory());
    plugIn = araHost->specialisation<quorbleara::OwnHostInterface>();
    jassert (plugIn != nullptr);   // the plug-in of this process always offers it
    araHost->onSeekRequest = [this] (double seconds) { seek (seconds); };
    araHost->onStartRequest = [this] { play(); };
    araHost->onStopRequest = [this] { stop(); };
    midi.ensureSize (256);
    if (devices != nullptr)
        devices->addAudioCallback (this);
}

AppSession::~AppSession()
{
    // Comes first: once this returns, the audio thread no longer touches the tracks that are taken
    // apart below.
    if (devices != nullptr)
        devices->removeAudioCallback (this);
    // Cleared before the document goes, so that a transport request made during the teardown can't
    // call into a session that is being destroyed.
    araHost->onSeekRequest = nullptr;
    araHost->onStartRequest = nullptr;
    araHost->onStopRequest = nullptr;

    // As a host closing a project: instances stop playing, the document goes,
    // then the instances.
    for (auto& t : tracks)
    {
        t.processor->releaseResources();
        t.processor->setPlayHead (nullptr);
    }
    araHost->destroyDocumentController();
    araHost.reset();
    tracks.clear();
}

QuorbleProcessor* AppSession::instance (int i) const
{
    return i >= 0 && i < trackCount() ? tracks[(size_t) i].processor.get() : nullptr;
}

quorble::Settings AppSession::settingsOf (const Track& t) const
{
    return plugIn->getSettings (t.id, quorbleara::guessDrum (quorbleara::cleanTrackName (t.name.toStdString())));
}

bool AppSession::analysisDone() const
{
    return ! tracks.empty() && plugIn->analysisState().settledFor (trackCount());
}

arahost::DocumentArchive AppSession::settingsArchive()
{
    return araHost->storeArchive();
}

//==============================================================================
OpenOutcome AppSession::addFiles (const juce::Array<juce::File>& files)
{
    // The device stops calling while the track list changes: the audio
    // callback then never needs a lock to read it.
    if (devices != nullptr)
        devices->removeAudioCallback (this);
    // Files opened together come in kit order already; a track added to an
    // open session takes its place among the others, so the lanes, a saved
    // project, hits.csv and kept.mid are in kit order however the files came
    // (a project opens in its own order: it starts an empty session).
    const bool addedToOpenTracks = trackCount() > 0;
    // Tracks of no project that were never changed lose nothing when they
    // close, and neither do those added to them: what opening them gives is
    // what they have.
    const bool asOpened = project == juce::File() && ! hasUnsavedChanges();
    auto outcome = addChecked (files);
    if (addedToOpenTracks && ! outcome.failed())
        arrangeInKitOrder();
    if (asOpened && ! outcome.failed())
    {
        savedArchive = araHost->storeArchive();
        savedTracks = trackCount();
    }
    ++listChanges;
    if (devices != nullptr)
        devices->addAudioCallback (this);
    return outcome;
}

juce::String AppSession::inspect (const juce::File& file, quorble::TrackFile& into)
{
    juce::String reason;
    return quorble::inspectTrackFile (file, into, reason) ? juce::String() : quoted (file) + ": " + reason;
}

juce::String AppSession::problemOpening (const juce::Array<juce::File>& files)
{
    for (const auto& file : files)
    {
        quorble::TrackFile t;
        if (const auto problem = inspect (file, t); problem.isNotEmpty())
            return problem;
    }
    return {};
}

OpenOutcome AppSession::addChecked (const juce::Array<juce::File>& files)
{
    OpenOutcome outcome;
    auto fail = [&outcome] (const juce::String& problem) { outcome.problem = problem; return outcome; };

    // Everything is checked before anything changes: the tool's rules, one
    // name per track, and one sample rate for the whole multitrack.
    std::vector<quorble::TrackFile> found;
    std::map<juce::String, juce::File> byName;
    for (const auto& t : tracks)
        byName[t.name.toLowerCase()] = t.file;
    for (const auto& file : files)
    {
        quorble::TrackFile t;
        if (const auto problem = inspect (file, t); problem.isNotEmpty())
            return fail (problem);
        const auto key = t.name.toLowerCase();
        if (const auto it = byName.find (key); it != byName.end())
            return fail (quoted (file) + ": a track named '" + t.name + "' is already open from " + quoted (it->second)
                         + " (each track needs its own name)");
        byName[key] = file;
        found.push_back (t);
    }
    if (found.empty())
        return fail ("nothing to open");
    if (const auto problem = quorble::mixedRatesProblem (found, sampleRate()); problem.isNotEmpty())
        return fail (problem);
    // Two files whose names clean to one ("Tom 1", "Tom 1 [0123abcd]") are
    // two tracks, each with a name of its own beside the open ones'.
    {
        std::vector<std::string> names, taken;
        for (const auto& f : found)
            names.push_back (f.name.toStdString());
        for (const auto& t : tracks)
            taken.push_back (t.trackName.toStdString());
        names = quorbleara::ownTrackNames (names, taken);
        for (size_t i = 0; i < found.size(); ++i)
            found[i].trackName = juce::String::fromUTF8 (names[i].c_str());
    }

    std::vector<arahost::AudioFileContents> decoded (found.size());
    for (size_t i = 0; i < found.size(); ++i)
    {
        decoded[i] = arahost::readAudioFile (found[i].input);
        if (decoded[i].error.isNotEmpty())
            return fail (quoted (found[i].input) + ": " + decoded[i].error);
        if (decoded[i].lengths.endsEarly())
        {
            outcome.warnings.add ("'" + found[i].input.getFileName() + "' " + arahost::endsEarlyText (decoded[i].lengths)
                                  + ": it plays as far as it could be read");
            found[i].length = decoded[i].lengths.readable;
        }
    }

    auto& h = *araHost;
    const int first = trackCount();
    {
        arahost::ScriptedHost::EditScope edit (h);
        for (size_t i = 0; i < found.size(); ++i)
        {
            const auto& f = found[i];
            const int index = first + (int) i;
            auto* source = h.adoptSource (f.input.getFileName(), std::move (decoded[i].samples), decoded[i].lengths.sampleRate);
            // Named by its file, which names one track: hand edits saved in a
            // project find their audio again however the tracks are opened.
            h.setPersistentID (source, "file:" + f.input.getFileName());
            auto* modification = h.addModification (source, f.name);
            auto* sequence = h.addSequence (f.trackName, index);
            const double seconds = (double) f.length / f.sampleRate;
            Track t;
            t.file = f.input;
            t.name = f.name;
            t.trackName = f.trackName;
            t.source = source;
            t.sequence = sequence;
            t.id = quorbleara::trackKey (quorbleara::cleanTrackName (f.trackName.toStdString()), index);
            t.sampleRate = f.sampleRate;
            t.channels = f.channels;
            t.length = f.length;
            t.region = h.addRegion (modification, sequence, 0.0, seconds, 0.0, seconds, f.name);
            tracks.push_back (std::move (t));
        }
    }

    // Every track's settings go into the document, as the tool does, so a
    // saved project holds all of them.
    for (int i = first; i < trackCount(); ++i)
    {
        const auto& t = tracks[(size_t) i];
        plugIn->setSettings (t.id, settingsOf (t));
    }

    for (int i = first; i < trackCount(); ++i)
    {
        auto& t = tracks[(size_t) i];
        t.processor = std::make_unique<QuorbleProcessor>();
        t.processor->setOneTrackHint (oneTrackHint);
        if (! h.bind (*t.processor, arahost::ScriptedHost::playbackRendererRole | arahost::ScriptedHost::editorViewRole))
            return fail ("could not bind the Hushling instance of '" + t.name + "'");
        t.processor->setPlayHead (playHead.get());
        // Its region first: a renderer's regions change only while it is not prepared.
        h.assignRegion (*t.processor, t.region, arahost::ScriptedHost::playbackRendererRole);
        prepareTrack (t);
    }

    // The plug-in waits for a host's edits to settle before it reads; here
    // nobody edits the document but by opening files, each a whole edit, so
    // the reading starts at once, every track on a CPU of its own.
    auto pace = plugIn->getPace();
    pace.quietAfterEditMs = 0;
    pace.levelsThreads = quorbleara::WorkerPool::cpus();
    plugIn->setPace (pace);

    updateLength();
    outcome.added = (int) found.size();
    return outcome;
}

void AppSession::arrangeInKitOrder()
{
    juce::Array<juce::File> order;
    for (const auto& t : tracks)
        order.add (t.file);
    quorble::sortIntoKitOrder (order);

    std::vector<size_t> from;
    std::vector<bool> taken (tracks.size(), false);
    for (const auto& file : order)
        for (size_t i = 0; i < tracks.size(); ++i)
            if (! taken[i] && tracks[i].file == file)
            {
                from.push_back (i);
                taken[i] = true;
                break;
            }
    if (from.size() != tracks.size())
        return;
    std::vector<Track> arranged;
    for (const auto i : from)
        arranged.push_back (std::move (tracks[i]));
    tracks = std::move (arranged);

    arahost::ScriptedHost::EditScope edit (*araHost);
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].sequence->getOrderIndex() != (int) i)
            araHost->updateSequence (tracks[i].sequence, tracks[i].trackName, (int) i);
}

void AppSession::updateLength()
{
    // A plain value that the audio thread reads too, so this runs only while the callback is off,
    // as in addChecked and removeTrack.
    lengthSamples = 0;
    for (const auto& t : tracks)
        lengthSamples = std::max (lengthSamples, t.length);
    // When the longest track has gone, the position may lie past the new end: at 300000 with
    // 240000 samples left, it moves to 240000.
    if (position.load() > lengthSamples)
        position.store (lengthSamples);
}

void AppSession::removeTrack (int index)
{
    if (index < 0 || index >= trackCount())
        return;
    if (devices != nullptr)
        devices->removeAudioCallback (this);

    auto& h = *araHost;
    auto& t = tracks[(size_t) index];
    // As a host deleting a track: the instance stops and lets go of its
    // region, then the track's objects leave the document, then the instance
    // goes. Removed for good (a DAW's deleted track may come back with an
    // undo; this one does not), its settings, hand edits and solo go too: a
    // solo left on it would silence every other track.
    t.processor->releaseResources();
    t.processor->setPlayHead (nullptr);
    {
        arahost::ScriptedHost::EditScope edit (h);
        h.unbind (*t.processor);
        h.removeSequence (t.sequence);
        h.removeSource (t.source);
    }
    plugIn->forgetTrack (t.id);
    tracks.erase (tracks.begin() + index);
    ++listChanges;
    updateLength();

    if (devices != nullptr)
        devices->addAudioCallback (this);
}

OpenOutcome AppSession::openProject (const juce::File& file)
{
    OpenOutcome outcome;
    juce::String error;
    const auto p = quorble::ProjectFile::read (file, error);
    if (! p.has_value())
        return (outcome.problem = quoted (file) + ": " + error), outcome;
    if (p->tracks.isEmpty())
        return (outcome.problem = quoted (file) + ": the project names no tracks (it was saved before projects kept them)"), outcome;
    // Like the two checks above, this refuses before anything has changed.
    if (! tracks.empty())
        return (outcome.problem = quoted (file) + ": a project opens into an empty window"), outcome;

    // Has to come before the files: addChecked asks the controller for each track's settings and
    // writes the answer back, so the restored ones must already be there.
    if (! quorble::restoreSettingsArchive (*araHost, p->archive))
        return (outcome.problem = quoted (file) + ": not a Hushling project (or one from a newer version)"), outcome;

    outcome = addFiles (p->tracks);
    if (! outcome.failed())
    {
        project = file;
        // Taken from the host and not from the file, because addChecked has written settings since
        // the restore. Compared with the file's archive, a project just opened could look changed.
        savedArchive = araHost->storeArchive();
        savedTracks = trackCount();
    }
    return outcome;
}

bool AppSession::saveProject (const juce::File& file, juce::String& error)
{
    if (! saveCopy (file, error))
        return false;
    project = file;
    savedArchive = araHost->storeArchive();
    savedTracks = trackCount();
    ++listChanges;
    return true;
}

void AppSession::markRecovered (const juce::File& originalProject)
{
    project = originalProject;
    savedArchive = {};
    savedTracks = -1;
    ++listChanges;
}

// Leaves project, savedArchive and savedTracks alone, so writing a copy doesn't make the session
// count as saved.
bool AppSession::saveCopy (const juce::File& file, juce::String& error)
{
    bool ok = false;
    quorble::ProjectFile p;
    p.archive = araHost->storeArchive (&ok);
    if (! ok)
        return (error = "could not store the settings"), false;
    for (const auto& t : tracks)
        p.tracks.add (t.file);
    const auto bytes = p.toBytes (file);

    file.getParentDirectory().createDirectory();
    // The bytes go to a hidden file beside the target, which replaces it only when complete. A
    // write that fails halfway leaves the earlier project as it was.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    if (! temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()) || ! temp.overwriteTargetFileWithTemporary())
        return (error = "cannot write " + quoted (file)), false;
    return true;
}

bool AppSession::hasUnsavedChanges()
{
    // An empty session has nothing to save. The counts are compared first because storing an
    // archive takes more work.
    return ! tracks.empty() && (trackCount() != savedTracks || araHost->storeArchive() != savedArchive);
}

juce::int64 AppSession::revision() const
{
    return listChanges + plugIn->settingsChangeCount();
}

//==============================================================================
void AppSession::prepareTrack (Track& t)
{
    auto& processor = *t.processor;
    const int block = preparedBlock > 0 ? preparedBlock : blockWithoutDevice;

    processor.setNonRealtime (false);
    // A track of more channels than stereo plays through its instance too,
    // in a discrete layout the instance takes from our own hosts.
    processor.acceptDiscreteLayouts();
    processor.setBusesLayout (arahost::trackLayout (t.channels));
    araHost->prepare (processor, t.sampleRate, block);
    t.scratch.setSize (t.channels, block);
}

void AppSession::prepare (double deviceRate, int blockSize, int outputs)
{
    preparedBlock = blockSize;
    for (auto& t : tracks)
    {
        araHost->release (*t.processor);
        prepareTrack (t);
    }
    outputs = std::max (1, outputs);
    mix.setSize (outputs, std::max (1, blockSize));
    converter.prepare (sampleRate(), deviceRate, outputs, blockSize);
}

void AppSession::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
             device->getActiveOutputChannels().countNumberOfSetBits());
    deviceRunning = true;
}

void AppSession::audioDeviceStopped()
{
    deviceRunning = false;
}

void AppSession::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    renderBlock (outputs, numOutputs, numSamples);
}

void AppSession::renderBlock (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
    blocks.fetch_add (1, std::memory_order_relaxed);
    if (tracks.empty() || preparedBlock <= 0)
        return;

    // A device may hand a longer block than it announced: it is played in
    // pieces of the prepared size.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, preparedBlock);
        if (! converter.isConverting())
            playInstances (outputs, numOutputs, done, n);
        else
        {
            // The instances play blocks at the tracks' rate until enough of
            // their mix, converted, waits for this piece.
            while (converter.available() < n)
            {
                mix.clear();
                // Asked after the clear: the buffer then knows it is written.
                auto* const* mixed = mix.getArrayOfWritePointers();
                playInstances (mixed, mix.getNumChannels(), 0, preparedBlock);
                if (! converter.push (mixed, preparedBlock))
                    break;
            }
            converter.pull (outputs, numOutputs, done, n);
        }
        done += n;
    }

    // The output level, moved to a new value over the block so that turning
    // it never clicks; then what the meter shows.
    const float target = outputGain.load (std::memory_order_relaxed);
    float loudest = 0.0f;
    for (int out = 0; out < numOutputs; ++out)
    {
        auto* samples = outputs[out];
        if (samples == nullptr)
            continue;
        if (target == appliedGain)
            juce::FloatVectorOperations::multiply (samples, target, numSamples);
        else
            for (int i = 0; i < numSamples; ++i)
                samples[i] *= appliedGain + (target - appliedGain) * (float) (i + 1) / (float) numSamples;
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
        loudest = std::max ({ loudest, -range.getStart(), range.getEnd() });
    }
    appliedGain = target;
    for (auto seen = peak.load (std::memory_order_relaxed);
         loudest > seen && ! peak.compare_exchange_weak (seen, loudest, std::memory_order_relaxed);)
    {
    }
    if (loudest > 1.0f)
        clipped.store (true, std::memory_order_relaxed);
}

void AppSession::playInstances (float* const* dest, int numDest, int offset, int n) noexcept
{
    if (const auto wanted = requestedPosition.exchange (-1); wanted >= 0)
        position.store (wanted);
    const bool rolling = playing.load();
    playHead->samples = position.load();
    playHead->rate = sampleRate();
    playHead->playing = rolling;

    // The window shows one editor, the first track's: its Bypass is the
    // whole session's, so a user comparing gated and ungated hears every
    // track as it came in (a DAW has one editor, and one Bypass, per track).
    const bool bypassed = tracks.front().processor->isBypassed();
    for (auto& t : tracks)
    {
        // A view of the track's own block: nothing is allocated here.
        juce::AudioBuffer<float> block (t.scratch.getArrayOfWritePointers(), t.channels, n);
        block.clear();
        if (t.processor->isBypassed() != bypassed)
            t.processor->getBypassParameter()->setValue (bypassed ? 1.0f : 0.0f);
        midi.clear();
        t.processor->processBlock (block, midi);

        if (! rolling)
            continue;
        // Mono goes to every output; more channels go round the outputs.
        for (int ch = 0; ch < t.channels; ++ch)
            for (int out = (t.channels == 1 ? 0 : ch % std::max (1, numDest)); out < numDest; ++out)
            {
                if (dest[out] != nullptr)
                    juce::FloatVectorOperations::add (dest[out] + offset, block.getReadPointer (ch), n);
                if (t.channels > 1)
                    break;
            }
    }

    if (! rolling)
        return;
    const auto next = position.load() + n;
    if (next >= lengthSamples)
    {
        // The end of the longest track stops the transport there.
        position.store (lengthSamples);
        playing.store (false);
    }
    else
        position.store (next);
}

//==============================================================================
void AppSession::setOutputLevelDb (float db)
{
    db = juce::jlimit (minOutputDb, maxOutputDb, db);
    // The decibels are kept as set; renderBlock reads only the gain and glides to it. 0 dB is a
    // gain of 1, -6 dB about 0.5.
    outputDb.store (db);
    outputGain.store (juce::Decibels::decibelsToGain (db));
}

//==============================================================================
void AppSession::play()
{
    if (tracks.empty())
        return;
    // At the end, playing starts over, as the first piece would otherwise stop the transport
    // again. A seek still waiting to be taken wins. The request is stored before playing is set,
    // so the audio thread finds it when it begins to roll.
    if (position.load() >= lengthSamples && requestedPosition.load() < 0)
        seek (0.0);
    playing.store (true);
}

void AppSession::stop()
{
    // The position stays where it is, so play() goes on from there.
    playing.store (false);
}

void AppSession::seek (double seconds)
{
    const auto rate = sampleRate();
    if (rate <= 0.0)
        return;
    // 1.5 seconds at 48 kHz become sample 72000; times before the start or past the end are moved
    // to the nearest of the two.
    const auto target = juce::jlimit (0LL, lengthSamples, (long long) std::llround (seconds * rate));
    requestedPosition.store (target);
    // While a device runs, only the audio thread moves the position. Without one, no block would
    // take the request, so it is applied here as well.
    if (! deviceRunning)
        position.store (target);
}

double AppSession::positionSeconds() const
{
    const auto rate = sampleRate();
    if (rate <= 0.0)
        return 0.0;
    // A request not yet taken counts as the position, so a display jumps at once instead of
    // showing the old place until the next block.
    const auto wanted = requestedPosition.load();
    return (double) (wanted >= 0 ? wanted : position.load()) / rate;
}

double AppSession::lengthSeconds() const
{
    const auto rate = sampleRate();
    return rate > 0.0 ? (double) lengthSamples / rate : 0.0;
}

juce::String AppSession::whyNotPlaying() const
{
    auto* device = devices != nullptr ? devices->getCurrentAudioDevice() : nullptr;
    if (device == nullptr)
        return "No audio device: playing is off";
    return {};
}

//==============================================================================
juce::StringArray AppSession::exportedNames (const ExportRequest& request) const
{
    // As the tool writes them: a track that is not a drum is not written.
    juce::StringArray names;
    for (const auto& t : tracks)
        if (quorble::isDrum (settingsOf (t).drum))
            names.add (t.file.getFileName());
    if (request.hits)
        names.add (hitsFileIn (request.folder).getFileName());
    if (request.midi)
        names.add (midiFileIn (request.folder).getFileName());
    return names;
}

juce::File AppSession::recordingIn (const juce::File& folder) const
{
    for (const auto& t : tracks)
        if (folder.getChildFile (t.file.getFileName()) == t.file)
            return t.file;
    return {};
}

AppSession::ExportClash AppSession::exportClash (const ExportRequest& request) const
{
    ExportClash clash;
    // Files this export will write again are "replaced"; those only an earlier one wrote are
    // "stale". If the last export included MIDI and this one doesn't, the old MIDI file is stale.
    const auto names = exportedNames (request);
    for (const auto& name : names)
        if (request.folder.getChildFile (name).existsAsFile())
            clash.replaced.add (name);

    // An earlier export's files: those its list names, and the hits and MIDI
    // files, whose names are only ever ours.
    auto earlier = juce::StringArray::fromLines (exportListIn (request.folder).loadFileAsString());
    // Added whether or not the list names them, hence the removal of duplicates below. A folder
    // without a list gives an empty text, which leaves just these two.
    earlier.addArray ({ hitsFileIn (request.folder).getFileName(), midiFileIn (request.folder).getFileName() });
    earlier.removeEmptyStrings();
    earlier.removeDuplicates (false);
    for (const auto& name : earlier)
    {
        // A line such as "../Kick.wav" leads to a file called "Kick.wav", which differs from the
        // line itself, so it is passed over.
        const auto file = request.folder.getChildFile (name);
        // Only plain names: the list is read from the folder and never
        // reaches outside it.
        if (name == file.getFileName() && ! names.contains (name) && file.existsAsFile())
            clash.stale.add (name);
    }
    return clash;
}

quorble::GateOutcome AppSession::exportTracks (const ExportRequest& request, quorble::Progress& progress)
{
    quorble::ToolOptions options;
    options.command = quorble::ToolOptions::Command::gate;
    for (const auto& t : tracks)
        options.inputs.add (t.file.getFullPathName());
    options.outDir = request.folder.getFullPathName();
    // The export works from the files and this archive, so it uses the settings as they are at
    // this moment.
    options.settingsArchive = settingsArchive();
    options.quiet = true;
    if (request.hits)
        options.hitsFile = hitsFileIn (request.folder).getFullPathName();
    if (request.midi)
        options.midiFile = midiFileIn (request.folder).getFullPathName();

    // Worked out before the run, while the folder still holds the earlier export's files and list.
    const auto stale = exportClash (request).stale;
    std::ostringstream summaries;
    auto outcome = quorble::runGate (options, progress, summaries);
    // Earlier files go and the list is rewritten only after a complete run. After a failed or
    // cancelled one, the old list still names what the earlier export left, and the next export
    // can find it.
    if (outcome.exitCode == quorble::exitOk && ! outcome.cancelled)
    {
        for (const auto& name : stale)
            request.folder.getChildFile (name).deleteFile();
        // One name per line, as exportClash reads it at the next export.
        exportListIn (request.folder).replaceWithText (exportedNames (request).joinIntoString ("\n") + "\n");
    }
    return outcome;
}
} // namespace hushlingapp
