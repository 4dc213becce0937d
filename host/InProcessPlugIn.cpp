// The tests, the tool and the app make Hushling's document controller in
// their own process: this library links the plug-in code, so it also needs
// the plug-in side of the ARA library, which the plug-in binaries get from
// JUCE's plug-in client.
#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wunused-parameter", "-Wgnu-zero-variadic-macro-arguments", "-Wmissing-prototypes",
                                     "-Wextra", "-Wall")
#include <ARA_Library/PlugIn/ARAPlug.cpp>
#include <ARA_Library/Dispatch/ARAPlugInDispatch.cpp>
#include <ARA_Library/Utilities/ARAPitchInterpretation.cpp>
#include <ARA_Library/Utilities/ARAChannelArrangement.cpp>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
