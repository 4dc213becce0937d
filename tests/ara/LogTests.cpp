// The diagnostic log: line format, line ends, the size limit and concurrent
// writers.
#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <thread>

using namespace testing_support;

TEST (Log, TimeStampFormat)
{
    // JUCE counts months from 0, so 11 is December. The final true means local time, which keeps
    // the expected hours the same in every time zone.
    const auto at = [] (int h, int m, int s)
    {
        return juce::Time (2026, 11, 16, h, m, s, 0, true);
    };
    // Hours carry no leading zero, while minutes and seconds are padded to two digits.
    EXPECT_EQ (quorblelog::formatLine ("hello", at (9, 5, 3)), "9:05:03  hello");
    EXPECT_EQ (quorblelog::formatLine ("x", at (23, 59, 59)), "23:59:59  x");
    EXPECT_EQ (quorblelog::formatLine ("x", at (0, 0, 0)), "0:00:00  x");
}

TEST (Log, LineFeedsBecomeCrLf)
{
    clearLog();
    // The input mixes both line ends: replacing every line feed blindly would turn the existing
    // pair into two carriage returns and a line feed.
    quorblelog::write ("first\nsecond\r\nthird");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (quorblelog::logFile().loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.endsWith ("first\r\nsecond\r\nthird\r\n"));
    EXPECT_FALSE (text.contains ("\r\r"));
    // From the first colon, ":05:03" is six characters, so the two spaces start at colon + 6
    // whether the hour has one digit or two.
    EXPECT_EQ (text.indexOf ("  first"), text.indexOf (":") + 6) << "one time stamp, on the first line only";
    EXPECT_EQ (text.indexOf ("second"), text.indexOf ("\r\n") + 2);
}

TEST (Log, SizeLimit)
{
    const auto file = quorblelog::logFile();
    // A file of exactly 409600 bytes is still appended to and grows past the limit; one byte more
    // and the old content goes before the new line is written.
    for (const auto& [size, kept] : { std::pair<int, bool> { 409600, true }, { 409601, false } })
    {
        clearLog();
        file.getParentDirectory().createDirectory();
        juce::MemoryBlock filler ((size_t) size);
        filler.fillWith ('x');
        file.replaceWithData (filler.getData(), filler.getSize());
        quorblelog::write ("next");
        EXPECT_EQ (file.getSize() > 409600, kept) << size;
        EXPECT_TRUE (file.loadFileAsString().endsWith ("next\r\n"));
    }
}

TEST (Log, ConcurrentWritersWriteWholeLines)
{
    clearLog();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([t] { for (int i = 0; i < 50; ++i) quorblelog::write ("writer " + juce::String (t) + " line " + juce::String (i)); });
    for (auto& w : writers)
        w.join();

    juce::StringArray lines;
    // Splitting at either character leaves an empty token inside each CR LF pair, so empties are
    // removed before counting 4 * 50 lines.
    lines.addTokens (readLog(), "\r\n", "");
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 200);
    for (const auto& line : lines)
        EXPECT_TRUE (line.matchesWildcard ("*:*:*  writer ? line *", false)) << line;
}
