// openExportFile: the export's own name beside the chosen file, an old file
// of that name replaced, and the failure box when it cannot be written.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plug_pellan/_mox/panels/project/save_steps.h"
#include "plug_pellan/_mox/ui/project/project_files.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"

namespace {

using namespace projectui;

TEST_F(ProjectCommandsTest, ExportFileTakesTheExtensionAndReplacesAnOldFile)
{
    const std::string chosen = (folder_ / "run.v2.txt").string();
    const std::string expected = (folder_ / "run.v2.res.txt").string();
    writeBytes(expected, "an older, longer export");

    std::string out;
    FILE* file = openExportFile(chosen, ".res.txt", out);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(out, expected);
    std::fputs("new", file);
    std::fclose(file);
    EXPECT_EQ(fileBytes(expected), "new");
    EXPECT_TRUE(drain().empty());
}

TEST_F(ProjectCommandsTest, ExportFileThatCannotBeOpenedShowsFailedExport)
{
    loadProject();
    drain();
    std::string out;
    EXPECT_EQ(openExportFile((folder_ / "absent" / "run.txt").string(), "data.txt", out), nullptr);
    EXPECT_EQ(out, (folder_ / "absent" / "run.data.txt").string());
    // The system's reason, not a guess at the cause.
    expectOneBox(drain(), mox::panels::kExportFailureTitle,
                 "The export could not write \"" + out + "\".\n\nReason: " + std::strerror(ENOENT), true);
}

}  // namespace
