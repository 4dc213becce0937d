#pragma once

#include <juce_core/juce_core.h>

/** The real drum corpus, looked for in order: the folder given on the command
    line, $HUSHLING_CORPUS, ../shared/corpus from the working folder, and
    shared/corpus beside the repository of this program (build/bench/...).
    An empty File when none of them holds groove/mix. */
juce::File findCorpus (const juce::String& given = {});
