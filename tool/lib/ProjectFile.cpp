#include "tool/lib/ProjectFile.h"

#include "ara/OwnHostInterface.h"
#include "host/ScriptedHost.h"

namespace quorble
{
namespace
{
constexpr const char* rootTag = "HUSHLINGPROJECT";
constexpr int formatVersion = 1;
// What every project holds that was written before projects kept the ID: the
// plug-in had written no other. Not the plug-in's ID of the day, which a
// later format may change while it still reads these.
constexpr const char* earlierArchiveID = "com.orrinax.quorble.aradocumentarchive.1";
} // namespace

std::optional<ProjectFile> ProjectFile::read (const juce::File& file, juce::String& error)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile())
        return (error = "no such project file"), std::nullopt;
    if (! file.loadFileAsData (bytes))
        return (error = "cannot read the project"), std::nullopt;
    if (bytes.isEmpty())
        return (error = "the project file is empty"), std::nullopt;

    ProjectFile project;
    const auto* data = static_cast<const char*> (bytes.getData());
    if (data[0] != '<')
    {
        // A bare archive, as projects were before they named their tracks;
        // the document controller decides whether it is one of ours.
        project.archive = { std::move (bytes), earlierArchiveID };
        return project;
    }

    const auto xml = juce::parseXML (bytes.toString());
    if (xml == nullptr || ! xml->hasTagName (rootTag))
        return (error = "not a Hushling project"), std::nullopt;
    if (xml->getIntAttribute ("version", 0) > formatVersion)
        return (error = "a project of a newer version of Hushling"), std::nullopt;

    const auto folder = file.getParentDirectory();
    for (auto* track : xml->getChildWithTagNameIterator ("TRACK"))
    {
        const auto path = track->getStringAttribute ("path");
        if (path.isEmpty())
            return (error = "not a Hushling project (a track without a file)"), std::nullopt;
        project.tracks.add (folder.getChildFile (path));
    }

    const auto* archive = xml->getChildByName ("ARCHIVE");
    juce::MemoryOutputStream decoded;
    if (archive == nullptr || ! juce::Base64::convertFromBase64 (decoded, archive->getAllSubText().trim()))
        return (error = "not a Hushling project (its settings are missing or damaged)"), std::nullopt;
    project.archive.bytes = decoded.getMemoryBlock();
    if (project.archive.bytes.isEmpty())
        return (error = "not a Hushling project (its settings are missing or damaged)"), std::nullopt;
    project.archive.archiveID = archive->getStringAttribute ("id", earlierArchiveID).toStdString();
    return project;
}

juce::MemoryBlock ProjectFile::toBytes (const juce::File& projectFile) const
{
    juce::XmlElement xml (rootTag);
    xml.setAttribute ("version", formatVersion);
    const auto folder = projectFile.getParentDirectory();
    for (const auto& track : tracks)
    {
        // Relative only when it does not climb out to the file system's root.
        auto path = track.getRelativePathFrom (folder);
        if (juce::File::isAbsolutePath (path))
            path = track.getFullPathName();
        xml.createNewChildElement ("TRACK")->setAttribute ("path", path);
    }
    auto* element = xml.createNewChildElement ("ARCHIVE");
    element->setAttribute ("id", juce::String (archive.archiveID));
    element->addTextElement (juce::Base64::toBase64 (archive.bytes.getData(), archive.bytes.getSize()));

    const auto text = xml.toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

bool restoreSettingsArchive (arahost::ScriptedHost& host, const arahost::DocumentArchive& archive)
{
    auto* plugIn = host.specialisation<quorbleara::OwnHostInterface>();
    if (plugIn == nullptr)
        return false;
    const auto changes = plugIn->settingsChangeCount();
    return host.restoreArchive (archive) && plugIn->settingsChangeCount() != changes;
}
} // namespace quorble
