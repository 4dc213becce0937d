#include "analysis/Settings.h"
#include <gtest/gtest.h>
TEST (Settings, KickDefaults) { EXPECT_EQ (quorble::defaultSettings (quorble::Drum::kick).tailMs, 400.0f); }
