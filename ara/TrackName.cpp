/*
 * Turns raw track names into the ids that tracks are told apart by. A name loses its trailing
 * blanks and id tag, falls back to its place in the order when nothing is left, and gets a number
 * when an earlier track has it. The functions keep no state between calls; ownTrackNames chains
 * the cleaning and the numbering.
 */
#include "ara/TrackName.h"

#include <juce_core/juce_core.h>

#include <set>

namespace quorbleara
{
namespace
{
void trimTrailingBlanks (std::string& s)
{
    while (! s.empty() && s.back() == ' ')
        s.pop_back();
}

bool isTagCharacter (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}
} // namespace

std::string cleanTrackName (std::string name)
{
    trimTrailingBlanks (name);

    if (name.size() >= 3 && name.back() == ']')
    {
        // "Tom 1 [0123abcd]" has its bracket at 6 and a size of 16, so the tag counts 16 - 6 = 10,
        // just enough to go.
        const auto open = name.rfind ('[', name.size() - 2);
        if (open != std::string::npos && name.size() - open >= 10)
        {
            bool allTag = true;
            for (size_t i = open + 1; i + 1 < name.size(); ++i)
                allTag = allTag && isTagCharacter (name[i]);

            if (allTag)
            {
                name.erase (open);
                trimTrailingBlanks (name);
            }
        }
    }
    return name;
}

std::string trackKey (const std::string& cleanedName, int orderIndex)
{
    return cleanedName.empty() ? "track " + std::to_string (orderIndex) : cleanedName;
}
std::vector<std::string> distinctTrackKeys (const std::vector<std::string>& keys)
{
    std::set<std::string> taken (keys.begin(), keys.end());
    std::set<std::string> given;
    std::vector<std::string> distinct;
    for (const auto& key : keys)
    {
        auto k = key;
        // Given "Tom", "Tom", "Tom (2)", the second tries "Tom (2)", finds it taken and becomes
        // "Tom (3)"; the third keeps its own key.
        for (int n = 2; given.count (k) > 0; ++n)
        {
            k = key + " (" + std::to_string (n) + ")";
            if (taken.count (k) > 0)
                k = key; // another track's own key: try the next number
        }
        given.insert (k);
        distinct.push_back (std::move (k));
    }
    return distinct;
}

std::vector<std::string> ownTrackNames (const std::vector<std::string>& fileNames, const std::vector<std::string>& taken)
{
    std::vector<std::string> cleaned, keys = taken;
    for (const auto& n : fileNames)
    {
        cleaned.push_back (cleanTrackName (n));
        if (! cleaned.back().empty())
            keys.push_back (cleaned.back());
    }
    keys = distinctTrackKeys (keys);
    std::vector<std::string> names;
    // The taken names went in first, so the new keys start right after them. A name that cleaned
    // to nothing added no key and must not advance the iterator.
    auto next = keys.begin() + (std::ptrdiff_t) taken.size();
    for (size_t i = 0; i < fileNames.size(); ++i)
        names.push_back (cleaned[i].empty() ? fileNames[i] : *next++);
    return names;
}

bool isPlainUtf8 (const std::string& text)
{
    return juce::CharPointer_UTF8::isValidString (text.c_str(), (int) text.size())
        && juce::String::fromUTF8 (text.c_str(), (int) text.size()).getNumBytesAsUTF8() == text.size();
}
} // namespace quorbleara
