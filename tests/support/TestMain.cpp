// Test entry point shared by every test program.
//
// HOME, and the XDG folders under it, are pointed at a fresh temporary folder
// before JUCE starts, so nothing a test does (log file, options files) can
// touch the real user's files.
//
// Every ARA contract violation, found by ARA's own validation on either side
// of the API or by our host's checks, fails the test that is running when it
// is found, whichever thread finds it.
#include "host/ApiValidation.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
void failTheRunningTest (ARA::ARAAssertCategory category, const void* argument, const char* diagnosis)
{
    ADD_FAILURE() << "ARA API violation (category " << category << ", " << argument << "): "
                  << (diagnosis != nullptr ? diagnosis : "");
}
} // namespace

int main (int argc, char** argv)
{
    std::string pattern = "/tmp/hushling-test-home-XXXXXX";
    char* dir = ::mkdtemp (pattern.data());
    if (dir != nullptr)
    {
        ::setenv ("HOME", dir, 1);
        ::setenv ("XDG_CONFIG_HOME", (std::string (dir) + "/.config").c_str(), 1);
        ::setenv ("XDG_STATE_HOME", (std::string (dir) + "/.local/state").c_str(), 1);
    }

    ::testing::InitGoogleTest (&argc, argv);
    arahost::setApiViolationHandler (&failTheRunningTest);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    if (dir != nullptr)
        juce::File (juce::String (dir)).deleteRecursively();
    return result;
}
