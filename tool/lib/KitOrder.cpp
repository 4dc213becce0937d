#include "tool/lib/KitOrder.h"

#include "ara/TrackName.h"

#include <algorithm>

namespace quorble
{
namespace
{
/** Where a track of this file name sits in a kit, as its name tells; the
    tracks that are not drums after the kit. */
int kitPlace (const juce::String& fileName)
{
    const auto name = juce::File::createFileWithoutCheckingPath (fileName).getFileNameWithoutExtension();
    const auto reading = quorbleara::readTrackName (quorbleara::cleanTrackName (name.toStdString()));
    switch (reading.drum.value_or (Drum::snare))
    {
        case Drum::kick: return 0;
        case Drum::snare: return 1;
        case Drum::snareBottom: return 2;
        case Drum::tom: return reading.floorTom ? 4 : 3;
        case Drum::none: return 5;
    }
    return 5;
}

bool before (const juce::String& a, const juce::String& b)
{
    const auto pa = kitPlace (a), pb = kitPlace (b);
    // "Floor Tom" (4) follows "Tom 10" (3) by place alone; the names are compared only when the
    // places are equal.
    return pa != pb ? pa < pb : a.compareNatural (b) < 0;
}
} // namespace

void sortIntoKitOrder (juce::Array<juce::File>& files)
{
    std::stable_sort (files.begin(), files.end(),
                      [] (const juce::File& a, const juce::File& b) { return before (a.getFileName(), b.getFileName()); });
}

void sortIntoKitOrder (juce::StringArray& paths)
{
    std::stable_sort (paths.begin(), paths.end(), [] (const juce::String& a, const juce::String& b) {
        // Without a slash the whole string is taken as the file name.
        return before (a.fromLastOccurrenceOf ("/", false, false), b.fromLastOccurrenceOf ("/", false, false));
    });
}
} // namespace quorble
