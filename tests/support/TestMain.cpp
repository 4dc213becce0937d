// Test entry point shared by every test program.
//
// HOME, and the XDG folders under it, are pointed at a fresh temporary folder
// before JUCE starts, so nothing a test does (log file, options files) can
// touch the real user's files.
#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    if (dir != nullptr)
        juce::File (juce::String (dir)).deleteRecursively();
    return result;
}
