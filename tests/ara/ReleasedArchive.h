#pragma once

// The document archive as the released version reads it, kept here as the
// format's promise to that reader: whatever this version adds must leave
// what it reads intact.

#include "analysis/Settings.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

namespace testing_support
{
/** The settings of an archive as the released reader reads them: the
    version, the count and the records, and nothing after them; nothing when
    it would refuse the archive. `end`, when given, gets where the records
    end. */
inline std::optional<std::map<std::string, quorble::Settings>> readAsReleased (const juce::MemoryBlock& bytes, size_t* end = nullptr)
{
    juce::MemoryInputStream in (bytes, false);
    const auto has = [&in] (int n) { return in.getNumBytesRemaining() >= n; };
    if (! has (4) || in.readInt() != 1 || ! has (4))
        return std::nullopt;
    const int count = in.readInt();
    std::map<std::string, quorble::Settings> settings;
    for (int i = 0; i < count; ++i)
    {
        std::string id;
        for (char c = 1; has (1) && (c = in.readByte()) != 0;)
            id.push_back (c);
        if (! has (24))
            return std::nullopt;
        quorble::Settings s;
        const int drum = in.readInt();
        s.drum = static_cast<quorble::Drum> (drum < 0 ? 0 : (drum > 3 ? 3 : drum));
        s.focusHz = in.readFloat();
        s.sensitivityDb = in.readFloat();
        s.tailMs = in.readFloat();
        s.depthDb = in.readFloat();
        s.cleanPercent = in.readFloat();
        settings[id] = s;
    }
    if (end != nullptr)
        *end = (size_t) in.getPosition();
    return settings;
}
} // namespace testing_support
