#include "ara/QuorbleDocumentController.h"
#include "shell/Log.h"

namespace quorbleara
{
quorble::Drum guessDrum (const std::string& name)
{
    const auto n = juce::String::fromUTF8 (name.c_str()).toLowerCase();

    if (n.contains ("snare") && (n.contains ("bottom") || n.contains ("btm") || n.contains ("bot")))
        return quorble::Drum::snareBottom;
    if (n.contains ("kick") || n.contains ("bass drum") || n.contains (" bd") || n.startsWith ("bd"))
        return quorble::Drum::kick;
    if (n.contains ("tom") || n.contains ("floor"))
        return quorble::Drum::tom;
    if (n.contains ("rack"))
        return quorble::Drum::tom;
    return quorble::Drum::snare;
}

quorble::Settings QuorbleDocumentController::getSettings (const std::string& id, quorble::Drum guess) const
{
    const juce::ScopedLock lock (settingsLock);
    const auto it = settings.find (id);
    return it != settings.end() ? it->second : quorble::defaultSettings (guess);
}

void QuorbleDocumentController::adoptSettings (const std::string& id, const quorble::Settings& s)
{
    {
        const juce::ScopedLock lock (settingsLock);
        // Settings from the document archive or from an editor win over an
        // instance's own copy.
        if (! settings.emplace (id, s).second)
            return;
    }
    quorblelog::write ("settings of '" + juce::String::fromUTF8 (id.c_str()) + "' brought back from the plug-in's own state");
    settingsRevision.fetch_add (1);
}

void QuorbleDocumentController::setSolo (const std::string& id)
{
    const void* key = nullptr;
    std::string newId;

    if (! id.empty())
    {
        const auto r = currentResults();
        if (r != nullptr)
        {
            for (const auto& lane : r->display.lanes)
            {
                if (lane.id == id)
                {
                    key = lane.key;
                    newId = id;
                    break;
                }
            }
        }
    }

    soloId = newId;
    soloLane.exchange (key);
}
} // namespace quorbleara
