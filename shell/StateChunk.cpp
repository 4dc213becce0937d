#include "shell/StateChunk.h"

#include "ara/TrackName.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// "VC2!" as a little-endian 32-bit number: JUCE's binary XML wrapper.
constexpr juce::uint32 magicNumber = 0x21324356;

const juce::Identifier rootType ("QUORBLESTATE");

// A chunk's "drum" is read the way atoi reads it: leading blanks, a sign,
// then digits up to the first other character ("2.9" is 2). strtol does the
// same but stays defined for numbers beyond an int.
int leadingInteger (const juce::String& text)
{
    const long v = std::strtol (text.toRawUTF8(), nullptr, 10);
    return (int) std::clamp (v, (long) INT_MIN, (long) INT_MAX);
}

float numberAttribute (const juce::XmlElement& e, const char* name, float absent)
{
    // A present attribute that is not a number reads as 0.
    if (! e.hasAttribute (name))
        return absent;

    // JUCE's number reader adds up the exponent in an int, which overflows
    // (undefined behaviour) on ten or more digits. Past five digits the value
    // is infinite or zero anyway, so a longer exponent is read as 99999.
    auto text = e.getStringAttribute (name).toStdString();
    if (const auto ePos = text.find_first_of ("eE"); ePos != std::string::npos)
    {
        auto first = ePos + 1;
        if (first < text.size() && (text[first] == '+' || text[first] == '-'))
            ++first;
        while (first < text.size() && text[first] == '0')
            ++first;
        auto last = first;
        while (last < text.size() && std::isdigit ((unsigned char) text[last]))
            ++last;
        if (last - first > 5)
            text.replace (first, last - first, "99999");
    }
    return (float) juce::String (text).getDoubleValue();
}

StateChunk::Track readTrack (const juce::XmlElement& e)
{
    StateChunk::Track t;
    t.id = e.getStringAttribute ("id").toStdString();
    t.settings.drum = quorble::clampDrum (leadingInteger (e.getStringAttribute ("drum")));
    // What "drum" cannot say, for a version that knows four drums only.
    if (e.getStringAttribute ("kind") == "none")
        t.settings.drum = quorble::Drum::none;
    t.settings.drumChosen = e.getStringAttribute ("drumChosen") == "1";
    // Fixed values for absent attributes, independent of the drum kind: a
    // chunk that lacks one was not written by this plug-in.
    t.settings.focusHz = numberAttribute (e, "focusHz", 0.0f);
    t.settings.sensitivityDb = numberAttribute (e, "sensitivityDb", 24.0f);
    t.settings.tailMs = numberAttribute (e, "tailMs", 500.0f);
    t.settings.depthDb = numberAttribute (e, "depthDb", 40.0f);
    t.settings.cleanPercent = numberAttribute (e, "cleanPercent", 55.0f);
    // An edit with an action this version does not know, or no sample, is
    // left out rather than guessed.
    for (const auto* child : e.getChildWithTagNameIterator ("HandEdit"))
    {
        quorble::HandEdit h;
        h.source = child->getStringAttribute ("source").toStdString();
        h.action = quorble::handActionNamed (child->getStringAttribute ("action").toStdString());
        const auto sample = child->getStringAttribute ("sample");
        if (h.action == quorble::handNone || sample.isEmpty() || ! sample.containsOnly ("0123456789"))
            continue;
        h.sample = sample.getLargeIntValue();
        t.hand.push_back (std::move (h));
    }
    return t;
}

// True when every "&" in the text starts "&amp;", "&lt;", "&gt;", "&quot;",
// "&apos;" (any case, as JUCE's parser compares them), "&#" with 1 to 12
// decimal digits and ";", or "&#x" with 1 to 8 hex digits and ";".
bool hasOnlyPlainReferences (const std::string& text)
{
    const auto startsWith = [&text] (size_t pos, const char* word)
    {
        const auto n = std::strlen (word);
        return pos + n <= text.size()
            && juce::String (text.data() + pos, n).equalsIgnoreCase (word);
    };

    for (auto amp = text.find ('&'); amp != std::string::npos; amp = text.find ('&', amp + 1))
    {
        const auto p = amp + 1;
        if (startsWith (p, "amp;") || startsWith (p, "lt;") || startsWith (p, "gt;")
            || startsWith (p, "quot;") || startsWith (p, "apos;"))
            continue;

        if (p >= text.size() || text[p] != '#')
            return false;

        const bool hex = p + 1 < text.size() && (text[p + 1] == 'x' || text[p + 1] == 'X');
        auto q = p + (hex ? 2 : 1);
        const auto digitsStart = q;
        while (q < text.size() && (hex ? std::isxdigit ((unsigned char) text[q]) : std::isdigit ((unsigned char) text[q])))
            ++q;

        const auto digits = q - digitsStart;
        if (digits == 0 || digits > (hex ? 8u : 12u) || q >= text.size() || text[q] != ';')
            return false;
    }
    return true;
}
} // namespace

void StateChunk::write (const juce::ValueTree& state, const std::optional<Track>& track, juce::MemoryBlock& dest)
{
    auto xml = state.createXml();
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (rootType);

    if (track.has_value())
    {
        const auto& s = track->settings;
        auto* e = xml->createNewChildElement ("Track");
        e->setAttribute ("id", juce::String::fromUTF8 (track->id.c_str()));
        e->setAttribute ("drum", (int) quorbleara::drumForFourKinds (track->id, s.drum));
        e->setAttribute ("focusHz", (double) s.focusHz);
        e->setAttribute ("sensitivityDb", (double) s.sensitivityDb);
        e->setAttribute ("tailMs", (double) s.tailMs);
        e->setAttribute ("depthDb", (double) s.depthDb);
        e->setAttribute ("cleanPercent", (double) s.cleanPercent);
        if (! quorble::isDrum (s.drum))
            e->setAttribute ("kind", "none");
        if (s.drumChosen)
            e->setAttribute ("drumChosen", "1");
        for (const auto& h : track->hand)
        {
            auto* edit = e->createNewChildElement ("HandEdit");
            edit->setAttribute ("source", juce::String::fromUTF8 (h.source.c_str()));
            edit->setAttribute ("sample", juce::String ((juce::int64) h.sample));
            edit->setAttribute ("action", quorble::handActionName (h.action));
        }
    }

    juce::AudioProcessor::copyXmlToBinary (*xml, dest);
}

std::optional<StateChunk::Contents> StateChunk::read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magicNumber)
        return std::nullopt;

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return std::nullopt;

    // A length beyond the data is cut to the data, and the text ends at its
    // first zero byte. Text that is not plain UTF-8 is refused: JUCE's XML
    // parser steps over a broken multi-byte sequence by its lead byte alone,
    // past the end of the text, and an overlong sequence in a track name
    // would later be written to the document archive cut off.
    const int textBytes = std::min (length, sizeInBytes - 8);
    const std::string text (bytes + 8, strnlen (bytes + 8, (size_t) textBytes));
    if (! quorbleara::isPlainUtf8 (text))
        return std::nullopt;

    // A processing instruction ("<?...?>") anywhere but in the XML declaration
    // at the start is refused: inside an element and followed by text it
    // sends JUCE's parser round in a loop for ever.
    if (text.find ("<?", text.rfind ("<?xml", 0) == 0 ? 2 : 0) != std::string::npos)
        return std::nullopt;

    // Only the five predefined entities and numeric character references are
    // read, which is all JUCE's writer produces. Any other "&" makes the parser
    // look the name up as an external entity and, when it starts with "<",
    // parse it again as elements, reading past the end of its own copy.
    if (! hasOnlyPlainReferences (text))
        return std::nullopt;

    // Blanks after the text: JUCE's parser steps one character past an
    // unterminated character reference ("&#x5" at the very end), and the
    // blanks keep that step inside the text. Blanks after the root are ignored.
    const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (text.c_str(), (int) text.size()) + "                ");
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType.toString()))
        return std::nullopt;

    Contents c;
    c.tree = juce::ValueTree::fromXml (*xml);

    for (const auto* child : xml->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("Track"))
        {
            c.track = readTrack (*child);
            break;
        }
    }
    return c;
}
