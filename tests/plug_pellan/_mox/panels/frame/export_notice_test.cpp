// What an export says it wrote: the files new or changed in the chosen folder
// and its direct subfolders, named relative to the folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/frame/export_notice.h"

namespace {

namespace fs = std::filesystem;
using namespace mox::panels;

void writeText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(ExportNotice, NamesTheFilesWrittenInTheFolderAndItsSubfolders)
{
    const fs::path dir = fs::temp_directory_path() / ("pellan_export_notice_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    writeText(dir / "kept.txt", "old");
    writeText(dir / "rewritten.txt", "old");
    writeText(dir / "Text & cfg files" / "old.cfg", "old");
    const FolderFiles before = listFolderFiles(dir);
    EXPECT_EQ(before.size(), 3u);

    writeText(dir / "rewritten.txt", "new");
    // A rewrite within the clock's step still counts: its time is set past the old one.
    fs::last_write_time(dir / "rewritten.txt", before.at("rewritten.txt") + std::chrono::seconds(1));
    writeText(dir / "fig.eps", "new");
    writeText(dir / "Text & cfg files" / "report.txt", "new");
    writeText(dir / "Text & cfg files" / "deeper" / "not listed.txt", "new");
    const std::vector<std::string> written = filesWritten(before, listFolderFiles(dir));
    EXPECT_EQ(written, (std::vector<std::string>{"Text & cfg files/report.txt", "fig.eps", "rewritten.txt"}));

    EXPECT_EQ(exportFinishedText(dir, written), "Written to " + dir.string() +
                                                    ":\nText & cfg files/report.txt\nfig.eps\nrewritten.txt");
    EXPECT_TRUE(listFolderFiles(dir / "missing").empty());
    EXPECT_TRUE(filesWritten(before, before).empty());
    fs::remove_all(dir);
}

}  // namespace
