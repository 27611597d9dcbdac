/*
 * Builds a small folder tree in which plain files stand where an export would need folders, and
 * checks that exportFailureText names the blocking file, or returns empty text when no file is in
 * the way.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "plug_pellan/_mox/panels/frame/export_failure_text.h"

namespace {

namespace fs = std::filesystem;

// Repeats the whole expected sentence, so a change of wording in the tested text has to be made
// here too.
std::string blockedBy(const fs::path& file)
{
    return "The export could not be written: \"" + file.string() +
           "\" is a file, and the export needs a folder of that name there. Rename or move that file, or export to "
           "another folder.";
}

// A file where the export needs a folder is named; any other failure has no such cause.
TEST(ExportFailureText, NamesTheFileStandingWhereAFolderIsNeeded)
{
    // The process id keeps test runs going on at the same time apart; remove_all clears what an
    // aborted run with the same id left.
    const fs::path root = fs::temp_directory_path() / ("export_failure_text_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "plain");
    fs::create_directories(root / "cfg");
    // The stream is a temporary that closes at the end of the statement, so the file is on disk
    // before any case runs.
    std::ofstream(root / "cfg" / "Text & cfg files") << "not a folder";
    std::ofstream(root / "data") << "not a folder";

    // In the first case cfg is a real folder, yet the export is blocked by the file beside
    // run-vdp.txt that takes the subfolder's name. For data/deeper/run.txt the file higher up is
    // named, not the absent "deeper". A folder that is merely absent gives no text.
    const struct {
        fs::path path;
        std::string text;
    } cases[] = {
        {root / "cfg" / "run-vdp.txt", blockedBy(root / "cfg" / "Text & cfg files")},
        {root / "cfg" / "Text & cfg files" / "run-vdp.txt", blockedBy(root / "cfg" / "Text & cfg files")},
        {root / "data" / "run.txt", blockedBy(root / "data")},
        {root / "data" / "deeper" / "run.txt", blockedBy(root / "data")},
        {root / "plain" / "run.txt", ""},
        {root / "absent" / "run.txt", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mox::panels::exportFailureText(c.path.string()), c.text) << c.path;
    fs::remove_all(root);
}

}  // namespace
