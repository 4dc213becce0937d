// The built plug-in as a real host sees it: the VST3 and the LV2 from the
// build tree, loaded through JUCE's own hosting classes, without an ARA
// document. Name, parameter, bus layouts, pass-through and the state chunk.
// The bundles are built by the plug-in targets; when they are missing (a
// partial developer build) the checks are skipped with a message.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <regex>

namespace
{
enum class Format { vst3, lv2 };

const char* formatName (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }
void PrintTo (Format f, std::ostream* os) { *os << formatName (f); }

/** The newest bundle of the format among the build configurations. */
juce::File findBundle (Format f)
{
    const auto artefacts = juce::File (HUSHLING_BINARY_DIR).getChildFile ("HushlingPlugin_artefacts");
    const auto relative = f == Format::vst3 ? "VST3/Hushling.vst3" : "LV2/Hushling.lv2";
    juce::File best;
    for (const auto& config : artefacts.findChildFiles (juce::File::findDirectories, false))
    {
        const auto bundle = config.getChildFile (relative);
        if (bundle.isDirectory() && (best == juce::File() || bundle.getLastModificationTime() > best.getLastModificationTime()))
            best = bundle;
    }
    return best;
}

/** A host-side instance of the built plug-in, with the format that made it. */
struct Loaded
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

Loaded load (Format f, const juce::File& bundle)
{
    Loaded l;
    juce::String identifier;
    if (f == Format::vst3)
    {
        l.format = std::make_unique<juce::VST3PluginFormat>();
        identifier = bundle.getFullPathName();
    }
    else
    {
        l.format = std::make_unique<juce::LV2PluginFormat>();
        // LV2 plug-ins are found by URI among the bundles of the searched folders.
        for (const auto& uri : l.format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false))
            if (uri.endsWith ("/hushling"))
                identifier = uri;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    if (identifier.isNotEmpty())
        l.format->findAllTypesForFile (types, identifier);
    if (types.isEmpty())
    {
        l.error = "no plug-in found in " + bundle.getFullPathName();
        return l;
    }
    l.instance = l.format->createInstanceFromDescription (*types[0], 48000.0, 512, l.error);
    return l;
}

juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

//==============================================================================
// The plug-in's own chunk inside the host's state: the VST3 host keeps the
// component state in JUCE's base-64 text under "IComponent"; the LV2 state is
// a Turtle text whose JUCE state property holds the chunk in the same base-64.
// Both end up as the bytes the plug-in handed its wrapper, which appends
// private data of its own behind the chunk.
const std::regex juceBase64 (R"re("(\d+\.[A-Za-z0-9.+]+)")re");

juce::MemoryBlock decode (const juce::String& text)
{
    juce::MemoryBlock m;
    m.fromBase64Encoding (text);
    return m;
}

juce::MemoryBlock pluginChunk (Format f, const juce::MemoryBlock& hostState)
{
    if (f == Format::vst3)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        return component != nullptr ? decode (component->getAllSubText().trim()) : juce::MemoryBlock();
    }
    std::smatch match;
    const auto text = hostState.toString().toStdString();
    return std::regex_search (text, match, juceBase64) ? decode (match[1].str()) : juce::MemoryBlock();
}

/** The host's state with the plug-in's chunk replaced (private data kept). */
juce::MemoryBlock withPluginChunk (Format f, const juce::MemoryBlock& hostState, const juce::MemoryBlock& newChunk)
{
    const auto old = pluginChunk (f, hostState);
    const auto oldChunkSize = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (old.getData()) + 4) + 9;
    auto replaced = newChunk;
    replaced.append (static_cast<const char*> (old.getData()) + oldChunkSize, old.getSize() - oldChunkSize);
    const auto encoded = replaced.toBase64Encoding();

    if (f == Format::vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (encoded);
        juce::MemoryBlock m;
        juce::AudioProcessor::copyXmlToBinary (*xml, m);
        return m;
    }
    const auto text = hostState.toString().toStdString();
    const auto result = std::regex_replace (text, juceBase64, "\"" + encoded.toStdString() + "\"", std::regex_constants::format_first_only);
    return juce::MemoryBlock (result.data(), result.size());
}

std::string xmlTextOf (const juce::MemoryBlock& chunk)
{
    if (chunk.getSize() < 9 || std::memcmp (chunk.getData(), "VC2!", 4) != 0)
        return {};
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4);
    return std::string (static_cast<const char*> (chunk.getData()) + 8, std::min ((size_t) length, chunk.getSize() - 8));
}

//==============================================================================
class HostCheck : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        bundle = findBundle (GetParam());
        if (bundle == juce::File())
        {
            GTEST_SKIP() << "no " << formatName (GetParam()) << " bundle under " << HUSHLING_BINARY_DIR
                         << "/HushlingPlugin_artefacts: build HushlingPlugin_" << formatName (GetParam()) << " first";
        }
        loaded = load (GetParam(), bundle);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    }

    void TearDown() override
    {
        loaded.instance.reset();
        loaded.format.reset();
    }

    juce::AudioPluginInstance& plugin() { return *loaded.instance; }

    juce::File bundle;
    Loaded loaded;
};
} // namespace

TEST_P (HostCheck, NameAndBypassParameter)
{
    EXPECT_EQ (plugin().getName(), "Hushling");
    EXPECT_EQ (plugin().getPluginDescription().name, "Hushling");
    EXPECT_FALSE (plugin().acceptsMidi());
    EXPECT_TRUE (plugin().hasEditor());

    // The plug-in's one parameter is "Bypass", and the host's bypass is it.
    juce::StringArray names;
    for (auto* p : plugin().getParameters())
        names.add (p->getName (64));
    std::cout << "  " << formatName (GetParam()) << " parameters: " << names.joinIntoString (", ") << std::endl;

    auto* hostBypass = plugin().getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    if (GetParam() == Format::vst3)
    {
        ASSERT_EQ (names, juce::StringArray ("Bypass"));
        EXPECT_EQ (hostBypass, plugin().getParameters()[0]);
    }
    else
    {
        // LV2 adds its standard "enabled" port, which the host shows as a
        // second "Bypass" and uses as the bypass; the plug-in's wrapper turns
        // it into the plug-in's own parameter before every block.
        ASSERT_EQ (names, juce::StringArray ("Bypass", "Bypass"));
        auto* own = plugin().getParameters()[plugin().getParameters()[0] == hostBypass ? 1 : 0];
        EXPECT_EQ (own->getValue(), 0.0f);

        plugin().prepareToPlay (48000.0, 512);
        hostBypass->setValue (1.0f);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin().processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (own->getValue(), 1.0f) << "the host's bypass reached the plug-in's parameter";
        plugin().releaseResources();
    }
}

TEST_P (HostCheck, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (plugin().checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (plugin().checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin().checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
    // An LV2 plug-in's ports are fixed in its Turtle description, written for
    // the default layout (stereo): mono is a VST3 matter.
    if (GetParam() == Format::vst3)
    {
        EXPECT_TRUE (plugin().checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    }
}

TEST_P (HostCheck, AudioPassesThroughUnchangedWithoutADocument)
{
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        if (GetParam() == Format::lv2 && set != juce::AudioChannelSet::stereo())
            continue;
        ASSERT_TRUE (plugin().setBusesLayout (layout (set, set))) << set.getDescription();
        plugin().prepareToPlay (48000.0, 512);

        juce::Random random (3);
        for (int block = 0; block < 4; ++block)
        {
            juce::AudioBuffer<float> in (set.size(), 512);
            for (int c = 0; c < in.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                    in.setSample (c, i, random.nextFloat() - 0.5f);
            auto buffer = in;
            juce::MidiBuffer midi;
            plugin().processBlock (buffer, midi);

            for (int c = 0; c < in.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ (buffer.getSample (c, i), in.getSample (c, i))
                        << set.getDescription() << " block " << block << " channel " << c << " sample " << i;
        }
        plugin().releaseResources();
    }
}

TEST_P (HostCheck, SavedStateLoadsIntoAFreshInstance)
{
    juce::MemoryBlock saved;
    plugin().getStateInformation (saved);
    const auto chunk = pluginChunk (GetParam(), saved);
    ASSERT_EQ (xmlTextOf (chunk), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QUORBLESTATE/>");

    // The saved state, with the theme switched to dark as a user would, goes
    // into a new instance, which then saves the theme it was given.
    juce::MemoryBlock dark;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<QUORBLESTATE darkMode=\"1\"/>"), dark);
    const auto edited = withPluginChunk (GetParam(), saved, dark);

    auto fresh = load (GetParam(), bundle);
    ASSERT_NE (fresh.instance, nullptr) << fresh.error;
    fresh.instance->setStateInformation (edited.getData(), (int) edited.getSize());

    juce::MemoryBlock resaved;
    fresh.instance->getStateInformation (resaved);
    EXPECT_EQ (xmlTextOf (pluginChunk (GetParam(), resaved)),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QUORBLESTATE darkMode=\"1\"/>");

    // And the unedited state loads as it was saved.
    fresh.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    fresh.instance->getStateInformation (resaved);
    EXPECT_EQ (xmlTextOf (pluginChunk (GetParam(), resaved)), xmlTextOf (chunk));
    fresh.instance.reset();
}

INSTANTIATE_TEST_SUITE_P (BuiltPlugin, HostCheck, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (formatName (info.param)); });
