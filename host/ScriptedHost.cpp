// The scripted host's document: making the document controller from the
// factory, closing it, the edit brackets, and running the message thread.
// The rest of the host is split by ARA's roles (see ScriptedHost.h).

#include "host/Binding.h"
#include "host/HostCall.h"

#include <cstdlib>
#include <iostream>
#include <unordered_map>

namespace arahost
{
namespace
{
// The factories initialised here, uninitialised in reverse order as the
// process ends (with atexit): after every document is gone, and before the
// plug-in's side of ARA, which was made before its factory could be handed
// here, is torn down.
constexpr int maxInProcessFactories = 8;
// Used as a stack: the slots below factoriesInitialised are filled, in the order of
// initialisation.
const ARA::ARAFactory* factoriesToUninitialise[maxInProcessFactories] {};
int factoriesInitialised = 0;

// Registered once for each slot filled, and each run pops one factory. With A then B initialised,
// the first run takes B and the second A, so the same function serves both.
void uninitialiseLastFactory()
{
    if (factoriesInitialised > 0)
        factoriesToUninitialise[--factoriesInitialised]->uninitializeARA();
}

/** A factory made in this process, initialised on first use for the rest of
    the process: plug-in instances bound to a document may outlive the host
    that made it, and the factory must stay initialised while any does. */
juce::ARAFactoryWrapper wrapInProcessFactory (const ARA::ARAFactory* factory)
{
    if (factory == nullptr)
        return {};

    static std::mutex lock;
    static std::unordered_map<const ARA::ARAFactory*, std::shared_ptr<const ARA::ARAFactory>> initialised;
    const std::lock_guard<std::mutex> guard (lock);

    auto& slot = initialised[factory];
    if (slot != nullptr)
        return juce::ARAFactoryWrapper (slot);

    // Whatever ARA's validation finds on the plug-in's side goes to our
    // handler, like what it finds on ours.
    const auto config = juce::makeARASizedStruct (&ARA::ARAInterfaceConfiguration::assertFunctionAddress,
                                                  std::min (factory->highestSupportedApiGeneration,
                                                            (ARA::ARAAPIGeneration) ARA::kARAAPIGeneration_2_X_Draft),
                                                  apiAssertFunctionAddress());
    factory->initializeARAWithConfiguration (&config);
    routeApiValidationToHandler();
    if (factoriesInitialised < maxInProcessFactories && std::atexit (&uninitialiseLastFactory) == 0)
        factoriesToUninitialise[factoriesInitialised++] = factory;
    slot = std::shared_ptr<const ARA::ARAFactory> (factory, [] (const ARA::ARAFactory*) {});
    return juce::ARAFactoryWrapper (slot);
}
} // namespace

//==============================================================================
ScriptedHost::ScriptedHost (const ARA::ARAFactory* f, Options o)
    : options (std::move (o)), factory (wrapInProcessFactory (f)), inProcess (true)
{
    start();
}

// Here the wrapper comes ready made from a loaded plug-in. inProcess being false sends bind()
// through the document controller instead of the processor's own ARA extension.
ScriptedHost::ScriptedHost (juce::ARAFactoryWrapper f, Options o)
    : options (std::move (o)), factory (std::move (f)), inProcess (false)
{
    start();
}

void ScriptedHost::start()
{
    // JUCE's hosting puts its own function in place when it initialises a
    // loaded module's factory: ours goes back.
    routeApiValidationToHandler();

    if (factory.get() != nullptr)
    {
        controller = juce::ARAHostDocumentController::create (
            factory, options.documentName, makeAudioAccess(), makeArchiving(), nullptr, makeModelUpdates(),
            options.providePlaybackController ? makePlayback() : nullptr);
    }

    if (controller == nullptr)
        reportMisuse ("the factory made no document controller");
    else
        startTimer (50);

    if (controller != nullptr)
        musicalContext = std::make_unique<juce::ARAHostModel::MusicalContext> (
            nullptr, documentController(),
            juce::makeARASizedStruct (&ARA::ARAMusicalContextProperties::color, "Song", 0, nullptr));

    audioThread.start();
}

ScriptedHost::~ScriptedHost()
{
    stopTimer();
    audioThread.stop();
    destroyDocumentController();
}

ARA::ARADocumentControllerRef ScriptedHost::documentControllerRef() const
{
    return controller != nullptr ? controller->getDocumentController().getRef() : nullptr;
}

void ScriptedHost::reportMisuse (const juce::String& what)
{
    std::cerr << "scripted host: " << what << " (ignored)" << std::endl;
}

void ScriptedHost::destroyDocumentController()
{
    if (controller == nullptr)
        return;

    {
        // Renderers first (they must never hold a region that is gone), then
        // the model from the leaves up. A prepared instance stops first, as
        // in a DAW closing a song.
        {
            const std::lock_guard<std::mutex> pause (audioThread.renderLock());
            for (auto& b : bindings)
                if (b->prepared)
                    releaseNow (*b);
        }
        EditScope edit (*this);
        bindings.clear();
        while (! sources.empty())
            removeSource (sources.back().get());
        while (! sequences.empty())
            removeSequence (sequences.back().get());
        musicalContext.reset();
    }
    openBracket.reset();
    editing = false;
    stopTimer();
    controller.reset();
}

//==============================================================================
void ScriptedHost::beginEditing()
{
    if (controller == nullptr || editing)
        return reportMisuse ("beginEditing without a document controller or inside a bracket");
    // The guard begins the plug-in's edit when made and ends it when destroyed, so openBracket's
    // lifetime is the bracket.
    openBracket = std::make_unique<juce::ARAEditGuard> (documentController());
    editing = true;
}

void ScriptedHost::endEditing()
{
    if (! editing)
        return reportMisuse ("endEditing outside a bracket");
    editing = false;
    // Must cover the reset, which is where the plug-in's endEditing runs and where it may make or
    // destroy readers of any source.
    const HostCall call (*this, HostCall::endEditing);
    openBracket.reset();
}

//==============================================================================
void ScriptedHost::runMessageThread (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool ScriptedHost::runMessageThreadUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace arahost
