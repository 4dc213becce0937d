/*
 * Connects the host to the ARA renderer and the editor to the ARA document controller. A bound
 * instance has its audio blocks rendered through ARA, an unbound one goes through JUCE's bypassed
 * processing. Editor calls look the controller up afresh each time and settle for a default or
 * local value when there is none. Restored track settings wait in pending fields until a tick of
 * the one-second timer finds a controller to take them; the same tick logs the instance's state
 * when its text has changed.
 */
#include "shell/PluginProcessor.h"

#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"
#include "editor/QuorbleEditor.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/Log.h"
#include "shell/StateChunk.h"

#include <algorithm>

namespace
{
// The renderer reads the flag on the same thread, in the block that follows.
void setRendererBypass (juce::ARAPlaybackRenderer* renderer, bool bypassed) noexcept
{
    // The cast yields null both for no renderer and for one of another class, and the flag is then
    // left alone.
    if (auto* r = dynamic_cast<quorbleara::QuorblePlaybackRenderer*> (renderer))
        r->bypassed = bypassed;
}

/** What the log tells about a playback renderer. */
struct RendererReport
{
    bool blocksArriving = false;
    bool playing = false;
    juce::String description;
};

// A null renderer, or one of another class, gives the defaults: no blocks, not playing and an
// empty description.
RendererReport reportOf (const juce::ARAPlaybackRenderer* renderer)
{
    RendererReport report;
    if (auto* r = dynamic_cast<const quorbleara::QuorblePlaybackRenderer*> (renderer))
    {
        // Reduced to yes or no so that a growing count does not make stateLine() differ, and so be
        // logged, on every tick.
        report.blocksArriving = r->blockCount.load() > 0;
        report.playing = r->lastPlaying.load();
        report.description = r->describe();
    }
    return report;
}

const char* yesNo (bool b) { return b ? "yes" : "no"; }

// Tells what the code was built for, not what it runs on: an x86_64 build on a Mac cannot tell the
// two cases apart here, so the text names both.
juce::String architectureText()
{
#if (defined(__x86_64__) || defined(_M_X64)) && JUCE_MAC
    return "Intel (x86_64) code, i.e. Rosetta or an Intel Mac";
#elif defined(__x86_64__) || defined(_M_X64)
    return "x86_64 code";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "Apple Silicon (arm64) code";
#else
    return "code for another processor architecture";
#endif
}
} // namespace

//==============================================================================
QuorbleProcessor::QuorbleProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    auto parameter = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false);
    // The plain pointer is taken before addParameter receives ownership; the processor then keeps
    // the parameter alive for as long as it exists itself.
    bypass = parameter.get();
    addParameter (parameter.release());

    quorblelog::write (juce::String ("plug-in created (build ") + __DATE__ + " " + __TIME__ + "), running as "
                       + architectureText());
    startTimer (1000);
}

QuorbleProcessor::~QuorbleProcessor()
{
    // Stopped first, so that no tick runs while the rest of the object is being taken down.
    stopTimer();
    if (auto* r = getPlaybackRenderer())
        quorblelog::write ("closing: " + reportOf (r).description);
}

//==============================================================================
bool QuorbleProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (layouts.getMainInputChannelSet() != out)
        return false;
    if (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo())
        return true;
    // Comparing with the discrete set of the same size keeps named layouts out: 5.1 has six
    // channels but is not discreteChannels (6), so it is refused even where six discrete channels
    // are accepted.
    return discreteLayoutsAccepted && out.size() >= 1 && out.size() <= maxChannels
           && out == juce::AudioChannelSet::discreteChannels (out.size());
}

int QuorbleProcessor::playbackReadFailures() const
{
    const auto* r = dynamic_cast<const quorbleara::QuorblePlaybackRenderer*> (getPlaybackRenderer());
    // Without a renderer of our class there are no reads that could fail, so the answer is 0.
    return r != nullptr ? r->readFailures.load() : 0;
}

juce::String QuorbleProcessor::playbackReport() const
{
    return reportOf (getPlaybackRenderer()).description;
}

void QuorbleProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    if (! isBoundToARA())
        return;
    // JUCE prepares the renderer for a possibly real-time render. A host that
    // has said it renders offline gets a renderer that reads its sources
    // directly: nothing is read ahead on a thread it would only wait for.
    if (auto* r = dynamic_cast<quorbleara::QuorblePlaybackRenderer*> (getPlaybackRenderer()))
        r->rendersOffline = isNonRealtime();
    // Has to follow the assignment of rendersOffline: this call prepares the renderer, which would
    // otherwise choose its way of reading from the earlier value.
    prepareToPlayForARA (sampleRate, maximumBlockSize, getMainBusNumOutputChannels(), getProcessingPrecision());
}

void QuorbleProcessor::releaseResources()
{
    if (isBoundToARA())
        releaseResourcesForARA();
}

void QuorbleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Flushes denormal numbers to zero until the block is done; they can make floating-point work
    // many times slower.
    juce::ScopedNoDenormals noDenormals;

    // Before every block, so the renderer always plays the parameter's
    // current state, whoever moved it (host, automation or the editor).
    setRendererBypass (getPlaybackRenderer(), isBypassed());

    const auto realtime = isNonRealtime() ? Realtime::no : Realtime::yes;

    // Stays as constructed, without a time and not playing, when the host offers no play head or
    // the play head has no position to give.
    juce::AudioPlayHead::PositionInfo position;
    if (auto* head = getPlayHead())
        if (const auto info = head->getPosition())
            position = *info;

    if (isBoundToARA())
        processBlockForARA (buffer, realtime, position);
    else
        processBlockBypassed (buffer, midi);
}

double QuorbleProcessor::getTailLengthSeconds() const
{
    // The renderers play only what the regions hold: the controller reports
    // no tail for any region.
    return 0.0;
}

juce::AudioProcessorEditor* QuorbleProcessor::createEditor()
{
    return new QuorbleEditor (*this);
}

//==============================================================================
// Restoring happens on the message thread (VST3 requires it of hosts and
// JUCE's wrapper asserts it), the thread of the timer and the editor, so the
// state tree and the pending restore take no lock of their own. Saving only
// reads them.
void QuorbleProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Stays empty when the instance has no regions, and so no id, or no controller; the chunk is
    // then written from the state tree alone.
    std::optional<StateChunk::Track> track;
    const auto m = mine();
    if (! m.id.empty())
        if (auto* c = findController())
            track = StateChunk::Track { m.id, c->getSettings (m.id, quorbleara::guessDrum (m.name)), c->getHandEdits (m.id) };

    StateChunk::write (state, track, destData);
}

void QuorbleProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Data that cannot be read gives no contents, and the present state then stays as it was.
    const auto contents = StateChunk::read (data, sizeInBytes);
    if (! contents.has_value())
        return;

    // Copies into the existing tree instead of replacing it, so listeners on it stay attached.
    // Properties the restored tree lacks are removed, and without an undo manager the change
    // cannot be undone.
    state.copyPropertiesFrom (contents->tree, nullptr);

    if (contents->track.has_value())
    {
        // Handed to the controller by the next timer tick that finds one: the
        // host may restore the state before it binds the instance.
        pendingId = contents->track->id;
        pendingSettings = contents->track->settings;
        pendingHand = contents->track->hand;
        // An empty id names no track, so nothing is left waiting. A second restore with a track
        // before the next tick overwrites the first, and only the later one is handed over.
        pendingRestore = ! pendingId.empty();
    }
}

void QuorbleProcessor::didBindToARA() noexcept
{
    juce::AudioProcessorARAExtension::didBindToARA();
    // The host decides at binding which roles an instance gets, so each of the three may be null
    // and is logged separately.
    quorblelog::write (juce::String ("bound to the host's ARA document: playback renderer ")
                       + yesNo (getPlaybackRenderer() != nullptr) + ", editor renderer "
                       + yesNo (getEditorRenderer() != nullptr) + ", editor view " + yesNo (getEditorView() != nullptr));
}

void QuorbleProcessor::timerCallback()
{
    logStateIfChanged();

    if (pendingRestore)
    {
        if (auto* c = findController())
        {
            // Handed over once: were the flag left set, every later tick would pass the same old
            // settings on again. Without a controller it stays set, and the next tick tries again.
            c->adoptSettings (pendingId, pendingSettings, pendingHand);
            pendingRestore = false;
        }
    }
}

//==============================================================================
quorbleara::QuorbleDocumentController* QuorbleProcessor::findController() const
{
    if (! isBoundToARA())
        return nullptr;

    ARA::PlugIn::DocumentController* dc = nullptr;
    if (auto* view = getEditorView())
        dc = view->getDocumentController();
    else if (auto* playback = getPlaybackRenderer())
        dc = playback->getDocumentController();
    else if (auto* editor = getEditorRenderer())
        dc = editor->getDocumentController();

    // JUCE's look-up is a plain cast of what it is given.
    if (dc == nullptr)
        return nullptr;
    return juce::ARADocumentControllerSpecialisation::getSpecialisedDocumentController<quorbleara::QuorbleDocumentController> (dc);
}

// The playback renderer's regions win; the editor renderer's are used only when the former has
// none, so the two lists are never mixed. Empty when the instance is not bound.
std::vector<juce::ARAPlaybackRegion*> QuorbleProcessor::allRegions() const
{
    std::vector<juce::ARAPlaybackRegion*> regions;
    if (! isBoundToARA())
        return regions;

    if (auto* playback = getPlaybackRenderer())
    {
        const auto& r = playback->getPlaybackRegions();
        regions.assign (r.begin(), r.end());
        if (! regions.empty())
            return regions;
    }
    if (auto* editor = getEditorRenderer())
    {
        const auto& r = editor->getPlaybackRegions();
        regions.insert (regions.end(), r.begin(), r.end());
    }
    return regions;
}

// The first region stands for the whole instance: its sequence gives the track, and the name and
// order index give the id. Without regions the result is returned as constructed, which callers
// recognise by its empty id.
QuorbleProcessor::Mine QuorbleProcessor::mine() const
{
    Mine m;
    const auto regions = allRegions();
    if (regions.empty())
        return m;

    const auto* region = regions.front();
    m.sequence = region->getRegionSequence();

    // The track's name wins over the region's even when it is all blanks: the
    // choice is made before cleaning.
    std::string candidate;
    if (m.sequence != nullptr && m.sequence->getName() != nullptr)
        candidate = m.sequence->getName();
    if (candidate.empty() && region->getName() != nullptr)
        candidate = region->getName();

    m.name = quorbleara::cleanTrackName (candidate);
    // A region without a sequence counts as order index 0.
    m.id = quorbleara::trackKey (m.name, m.sequence != nullptr ? m.sequence->getOrderIndex() : 0);
    // Another track of the same name makes this one "Tom (2)": the
    // controller knows every track.
    if (auto* c = findController())
        m.id = c->distinctIdOf (m.sequence, m.id);
    return m;
}

//==============================================================================
quorble::Display QuorbleProcessor::getDisplay() const
{
    quorble::Display d;
    auto* c = findController();
    if (c == nullptr)
        return d;

    std::shared_ptr<const quorbleara::Results> results;
    {
        // Held only while the pointer is copied. The copy keeps these results alive even if the
        // controller publishes new ones right afterwards.
        const juce::ScopedLock lock (c->resultsLock);
        results = c->results;
    }
    // Points at the display part but shares the reference count of the whole results object, so
    // the editor's copy keeps all of it alive without copying any data.
    if (results != nullptr)
        d.data = std::shared_ptr<const quorble::DisplayData> (results, &results->display);

    d.tracks = c->trackCount.load();
    d.tracksRead = c->measuredTrackCount.load();
    d.analysing = c->analysing.load();

    const auto m = mine();
    d.sequence = m.sequence;
    d.id = m.id;

    d.playhead = playheadFrom (c, [] { return juce::Time::getMillisecondCounter(); });
    d.listen = c->listen.load();
    d.soloKey = c->soloId;
    return d;
}

quorble::Settings QuorbleProcessor::getSettings (const std::string& id) const
{
    auto* c = findController();
    // Without a controller or an id, the answer is whatever setSettings was last given, for
    // whichever track that was.
    if (c != nullptr && ! id.empty())
        return c->getSettings (id, quorbleara::guessDrum (id));
    return localSettings;
}

void QuorbleProcessor::setSettings (const std::string& id, const quorble::Settings& s)
{
    // Kept even when a controller takes the settings too, so getSettings has something to return
    // while there is none.
    localSettings = s;

    if (auto* c = findController())
        c->setSettings (id, s);
}

bool QuorbleProcessor::editHit (const std::string& id, double seconds, quorble::HandAction action)
{
    auto* c = findController();
    // No controller counts as an edit that changed nothing.
    return c != nullptr && c->editHitAt (id, seconds, action);
}

std::vector<quorble::HandEdit> QuorbleProcessor::getHandEdits (const std::string& id) const
{
    auto* c = findController();
    return c != nullptr ? c->getHandEdits (id) : std::vector<quorble::HandEdit> {};
}

void QuorbleProcessor::setHandEdits (const std::string& id, std::vector<quorble::HandEdit> edits)
{
    if (auto* c = findController())
        c->setHandEdits (id, std::move (edits));
}

void QuorbleProcessor::setListen (bool on)
{
    if (auto* c = findController())
        c->setListen (on);
}

quorble::Playhead QuorbleProcessor::playheadNow() const
{
    return playheadFrom (findController(), [] { return juce::Time::getMillisecondCounter(); });
}

// Turns the controller's last report into a position for the editor. The clock is passed in as a
// function, so the caller decides where the time comes from.
quorble::Playhead QuorbleProcessor::playheadFrom (const quorbleara::QuorbleDocumentController* c,
                                                  const std::function<juce::uint32()>& millisecondCounter)
{
    quorble::Playhead p;
    if (c == nullptr)
        return p;

    const double rate = c->playheadRate.load();
    // Written as a negation so that a rate that is not a number is turned away along with zero and
    // negative ones.
    if (! (rate > 0.0))
        return p;

    const auto sample = c->playheadSample.load();
    const bool playing = c->playheadPlaying.load();
    const juce::uint32 reportMs = c->playheadReportMs.load();

    p.known = true;
    // Sample 96000 at a rate of 48000 is second 2.0. From here on the position is known, even if
    // the report proves too old to count as fresh.
    p.seconds = (double) sample / rate;

    // Unsigned arithmetic keeps the age right across the counter's wrap.
    const juce::uint32 age = millisecondCounter() - reportMs;
    // A report stamped 4294967290 and read at counter value 10 is 16 ms old. From 700 ms on, the
    // reported position is returned unmoved, with playing left false.
    if (age >= 700)
        return p;

    p.fresh = true;
    if (playing)
    {
        // Renderers report once per block; between reports the playhead moves
        // on, but never by more than a tenth of a second of guessing.
        p.playing = true;
        // The clock is read again for the position itself. A report 40 ms old adds 0.04 s, one 250
        // ms old adds only 0.1 s.
        const juce::uint32 ageNow = millisecondCounter() - reportMs;
        p.seconds += std::min ((double) ageNow / 1000.0, 0.1);
    }
    return p;
}

void QuorbleProcessor::setSolo (const std::string& id)
{
    if (auto* c = findController())
        c->setSolo (id);
}

void QuorbleProcessor::seekTo (double seconds)
{
    if (auto* c = findController())
        if (auto* playback = c->getDocumentController()->getHostPlaybackController())
            playback->requestSetPlaybackPosition (seconds);
}

bool QuorbleProcessor::isBypassed() const
{
    // getValue() is public only in the base class, hence the cast. From 0.5 up counts as on, the
    // same threshold the parameter's own get() uses.
    return bypass != nullptr && static_cast<const juce::AudioProcessorParameter*> (bypass)->getValue() >= 0.5f;
}

void QuorbleProcessor::setBypassed (bool bypassed)
{
    if (bypass == nullptr)
        return;

    // The gesture brackets the change even when there is none, so the host
    // sees the user's click either way.
    bypass->beginChangeGesture();
    // The host is notified only of a real change; setting the present value again leaves just the
    // empty gesture.
    if (bypass->get() != bypassed)
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    bypass->endChangeGesture();
}

//==============================================================================
juce::String QuorbleProcessor::stateLine() const
{
    auto* playback = getPlaybackRenderer();

    juce::String line;
    line << "bound=" << yesNo (isBoundToARA())
         << " roles=" << (playback != nullptr ? "audio " : "") << (getEditorView() != nullptr ? "window" : "")
         << " regions=" << (int) allRegions().size();

    if (auto* c = findController())
    {
        line << " tracks=" << (int) c->trackCount.load() << " read=" << (int) c->measuredTrackCount.load();
        if (c->analysing.load())
            line << " (analysing)";
    }

    // An instance without a playback renderer, such as one with only an editor view, leaves the
    // audio part out.
    if (playback != nullptr)
    {
        const auto report = reportOf (playback);
        line << " | audio blocks=" << (report.blocksArriving ? "arriving" : "none yet")
             << " playing=" << yesNo (report.playing) << " | " << report.description;
    }
    return line;
}

void QuorbleProcessor::logStateIfChanged()
{
    auto line = stateLine();
    if (line == lastStateLine)
        return;
    // Remembered before writing, so a line the log could not take is not tried again on the next
    // tick.
    lastStateLine = line;
    quorblelog::write (line);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller, JUCE's plug-in wrapper, takes ownership.
    return new QuorbleProcessor();
}

const ARA::ARAFactory* JUCE_CALLTYPE createARAFactory()
{
    // Has to name the same controller class as findController(), whose look-up casts to it without
    // a check.
    return juce::ARADocumentControllerSpecialisation::createARAFactory<quorbleara::QuorbleDocumentController>();
}
