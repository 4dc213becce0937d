#include "BenchCorpus.h"

juce::File findCorpus (const juce::String& given)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::Array<juce::File> candidates;
    if (given.isNotEmpty())
        candidates.add (here.getChildFile (given));
    const auto env = juce::SystemStats::getEnvironmentVariable ("HUSHLING_CORPUS", {});
    if (env.isNotEmpty())
        candidates.add (here.getChildFile (env));
    candidates.add (here.getChildFile ("../shared/corpus"));
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    candidates.add (exe.getParentDirectory().getParentDirectory().getParentDirectory().getSiblingFile ("shared/corpus"));

    for (const auto& f : candidates)
        if (f.getChildFile ("groove/mix").isDirectory())
            return f;
    return {};
}
