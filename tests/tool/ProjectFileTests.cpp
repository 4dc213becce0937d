// The project file: settings with their archive ID and track files, tracks
// relative to the project's folder, and what older projects were.
#include "tool/lib/ProjectFile.h"

#include <gtest/gtest.h>

using quorble::ProjectFile;

namespace
{
juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

TEST (ProjectFile, KeepsTheArchiveAndTheTracksRelativeToItsFolder)
{
    // This only picks a name that is not in use yet; nothing is created on disk.
    const auto dir = home().getNonexistentChildFile ("project-file", "");
    const auto kit = dir.getChildFile ("kit");
    const auto projects = dir.getChildFile ("projects");
    // Creates the missing parent folder too. The kit folder and the audio files are never made:
    // writing and reading a project work on the paths alone.
    ASSERT_TRUE (projects.createDirectory().wasOk());

    ProjectFile p;
    // Zero bytes, 0xff and '<' could not stand as plain text in XML, so they show that the
    // settings survive as binary data.
    const char bytes[] = { 1, 0, 0, 0, 'x', 0, (char) 0xff, '<' };
    p.archive.bytes.append (bytes, sizeof (bytes));
    // Differs from the ID given to projects that name none, so the two can be told apart.
    p.archive.archiveID = "com.example.later.archive.2";
    // One track in a neighbouring folder, one whose name needs escaping in XML, and one right
    // beside the project file.
    p.tracks = { kit.getChildFile ("Kick In.wav"), kit.getChildFile ("Tom 1 & 2 <\"odd\">.flac"), projects.getChildFile ("Snare.wav") };

    const auto file = projects.getChildFile ("Drums.hushling");
    // toBytes needs the destination because the track paths are made relative to its folder: from
    // projects, the first track becomes ../kit/Kick In.wav.
    const auto written = p.toBytes (file);
    ASSERT_TRUE (file.replaceWithData (written.getData(), written.getSize()));
    EXPECT_TRUE (file.loadFileAsString().contains ("path=\"../kit/Kick In.wav\"")) << file.loadFileAsString();

    juce::String error;
    const auto back = ProjectFile::read (file, error);
    // Stops here on failure, since back is dereferenced below.
    ASSERT_TRUE (back.has_value()) << error;
    EXPECT_EQ (back->archive, p.archive);
    EXPECT_EQ (back->tracks, p.tracks);

    // Moved with its audio, it still finds the tracks.
    const auto moved = home().getNonexistentChildFile ("project-moved", "");
    // Moves the whole tree, so the way from projects to kit stays the same while every absolute
    // path changes. From here on dir names a folder that is gone.
    ASSERT_TRUE (dir.moveFileTo (moved));
    const auto again = ProjectFile::read (moved.getChildFile ("projects/Drums.hushling"), error);
    ASSERT_TRUE (again.has_value()) << error;
    EXPECT_EQ (again->tracks[0], moved.getChildFile ("kit/Kick In.wav"));
    moved.deleteRecursively();
}

TEST (ProjectFile, ReadsOldBareArchivesAndRefusesWhatIsNotAProject)
{
    const auto dir = home().getNonexistentChildFile ("project-bad", "");
    ASSERT_TRUE (dir.createDirectory().wasOk());
    // Returns the file it wrote, so that a case can create its input right inside the table below.
    auto write = [&] (const char* name, const juce::String& text) {
        const auto f = dir.getChildFile (name);
        f.replaceWithText (text);
        return f;
    };

    // A bare archive (what the tool wrote before projects named their
    // tracks) is taken as it is, with no tracks.
    const auto bare = dir.getChildFile ("old.hushling");
    const char archive[] = { 1, 0, 0, 0, 0, 0, 0, 0 };
    // The length comes from sizeof because the zero bytes would end a C string after the first
    // byte.
    ASSERT_TRUE (bare.replaceWithData (archive, sizeof (archive)));
    juce::String error;
    const auto old = ProjectFile::read (bare, error);
    ASSERT_TRUE (old.has_value()) << error;
    EXPECT_EQ (old->archive.bytes.getSize(), sizeof (archive));
    EXPECT_TRUE (old->tracks.isEmpty());

    // Archives of projects written before the ID was kept are of the ID the
    // plug-in has always written.
    constexpr const char* firstArchiveID = "com.orrinax.quorble.aradocumentarchive.1";
    // A bare archive has no room for an ID, so read has to supply this one.
    EXPECT_EQ (old->archive.archiveID, firstArchiveID);
    // The same fallback applies to the XML form when its ARCHIVE element names no ID.
    const auto withoutID = ProjectFile::read (write ("noid.hushling", "<HUSHLINGPROJECT version=\"1\"><TRACK path=\"a.wav\"/>"
                                                                       "<ARCHIVE>AQAAAA==</ARCHIVE></HUSHLINGPROJECT>"),
                                              error);
    ASSERT_TRUE (withoutID.has_value()) << error;
    EXPECT_EQ (withoutID->archive.archiveID, firstArchiveID);

    // The files are written while this table is built, before the loop reads them;
    // missing.hushling is only named. The broken case lacks its closing tag and gets the same
    // reason as a foreign root element. The newer case has the same archive text as the project
    // accepted above, so it is the version that gets it refused.
    const struct
    {
        juce::File file;
        const char* reason;
    } cases[] = {
        { dir.getChildFile ("missing.hushling"), "no such project file" },
        { write ("empty.hushling", ""), "the project file is empty" },
        { write ("other.hushling", "<SOMETHINGELSE/>"), "not a Hushling project" },
        { write ("broken.hushling", "<HUSHLINGPROJECT version=\"1\"><TRACK path=\"a.wav\"/>"), "not a Hushling project" },
        { write ("noarchive.hushling", "<HUSHLINGPROJECT version=\"1\"><TRACK path=\"a.wav\"/></HUSHLINGPROJECT>"),
          "its settings are missing or damaged" },
        { write ("notrackpath.hushling", "<HUSHLINGPROJECT version=\"1\"><TRACK/><ARCHIVE>AQAAAA==</ARCHIVE></HUSHLINGPROJECT>"),
          "a track without a file" },
        { write ("newer.hushling", "<HUSHLINGPROJECT version=\"2\"><ARCHIVE>AQAAAA==</ARCHIVE></HUSHLINGPROJECT>"),
          "a newer version" },
    };
    for (const auto& c : cases)
    {
        // Fresh for each case, so a reason left by an earlier one can't satisfy the check.
        juce::String why;
        EXPECT_FALSE (ProjectFile::read (c.file, why).has_value()) << c.file.getFileName();
        // The reason need only be part of the message, which may say more.
        EXPECT_TRUE (why.contains (c.reason)) << c.file.getFileName() << ": " << why;
    }
    dir.deleteRecursively();
}
