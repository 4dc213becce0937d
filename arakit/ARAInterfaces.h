#pragma once

// What the host offers the plug-in beside the model: reading samples, moving
// the playhead, and the archive streams. Also the factory description.

#include "arakit/ARAModel.h"

namespace arakit
{
/** Implemented by the host: reads the samples of an audio source. Must be
    safe to call from any thread, as long as sample access is enabled. */
class AudioAccessController
{
public:
    virtual ~AudioAccessController() = default;
    /** Reads numSamples of each of the source's numChannels channels into
        channels[c]; a null channels[c] skips that channel. */
    virtual bool readAudioSamples (HostRef source, long long startSample, int numSamples,
                                   float* const* channels, int numChannels) = 0;
};

/** Implemented by the host when it lets the plug-in steer its transport. */
class HostPlaybackController
{
public:
    virtual ~HostPlaybackController() = default;
    virtual void requestSetPlaybackPosition (double seconds) = 0;
    virtual void requestStartPlayback() {}
    virtual void requestStopPlayback() {}
};

/** What the host hands over when it creates a document controller. */
struct DocumentControllerHostInstance
{
    AudioAccessController* audioAccess = nullptr;
    HostPlaybackController* playbackController = nullptr; // optional
};

/** Filters a host may pass when storing or restoring part of a document. */
struct StoreObjectsFilter
{
    bool documentData = true;
};
struct RestoreObjectsFilter
{
    bool documentData = true;
};

//==============================================================================
/** The document archive as a stream, read while the host restores a project.
    Reading past the end of the archive marks the stream as failed. */
class ARAInputStream : public juce::InputStream
{
public:
    explicit ARAInputStream (const juce::MemoryBlock& archive) : data (archive) {}

    bool failed() const noexcept { return failure; }

    juce::int64 getTotalLength() override { return (juce::int64) data.getSize(); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destBuffer, int maxBytesToRead) override;

private:
    const juce::MemoryBlock& data;
    juce::int64 position = 0;
    bool failure = false;
};

/** The document archive as a stream, written while the host saves a project.
    A host may limit its size; writing beyond the limit fails. */
class ARAOutputStream : public juce::OutputStream
{
public:
    explicit ARAOutputStream (juce::MemoryBlock& target, size_t maxBytes = std::numeric_limits<size_t>::max())
        : data (target), limit (maxBytes) {}

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return (juce::int64) data.getSize(); }
    bool write (const void* source, size_t numBytes) override;

private:
    juce::MemoryBlock& data;
    size_t limit;
};

//==============================================================================
/** The fixed answers the factory gives the host. */
struct ARAFactory
{
    const char* plugInName = "";
    const char* manufacturerName = "";
    const char* informationURL = "";
    const char* version = "";
    const char* factoryID = "";
    const char* documentArchiveID = "";
    int compatibleDocumentArchiveIDsCount = 0;
    const char* const* compatibleDocumentArchiveIDs = nullptr;
    int analyzeableContentTypesCount = 0;
    const int* analyzeableContentTypes = nullptr;
    juce::uint32 supportedPlaybackTransformationFlags = 0;
    bool supportsStoringAudioFileChunks = false;
    int lowestSupportedApiGeneration = 3;
    int highestSupportedApiGeneration = 5;

    /** Creates a document controller for a new host document. */
    std::unique_ptr<DocumentController> (*createDocumentController) (const ARAFactory*, const DocumentControllerHostInstance&) = nullptr;
};
} // namespace arakit
