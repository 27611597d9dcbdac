// The cycle editor through the program on A = B, B = C, C = A, C + E = D:
// a rotation that is cancelled is dropped, and the next opening saved at once
// stores the automatic pick B=C=A=B; the dialog is captured for a look.
// Skipped without a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

class CycleEditorProgram : public testsupport::ProgramTest {};

TEST_F(CycleEditorProgram, OpenedAndSavedStoresTheAutomaticPick)
{
    const fs::path project = dir_ / "cycles.mec";
    xcore::document::ProjectDocument document;
    document.model = kinetics::simtest::makeModel("A = B\nB = C\nC = A\nC + E = D", {{1.0}}, {"A"});
    document.model.repository = &document.repository;
    ASSERT_TRUE(moxtest::writeProjectFile(project, document));

    const fs::path saved = dir_ / "saved.mec";
    const fs::path opened = dir_ / "opened.png";
    const fs::path rotated = dir_ / "rotated.png";
    // A rotation that is cancelled is not kept: the next opening saves the pick.
    const testsupport::Result r =
        run("@idle\ntype=Mox_EditCycles\n@idle\n@frames 3\n@screenshot " + opened.string() +
                "\ntype=ZUIList_ItemClicked toZUI=cyclesList itemId=0\n@idle\ntype=cyclesDlgRotate\n@idle\n"
                "@frames 3\n@screenshot " + rotated.string() +
                "\ntype=cyclesDlgCancel\ntype=zuiDialogClose dialogName=cyclesDlg\n@idle\n"
                "type=Mox_EditCycles\n@idle\ntype=cyclesDlgSave\n@idle\ntype=Mox_Save filespec='" +
                saved.string() + "'\n@idle\n@quit\n",
            {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
    for (const fs::path& shot : {opened, rotated}) {
        EXPECT_TRUE(fs::exists(shot)) << shot;
        // Kept for a look at the dialog.
        if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOTS"); keep && fs::exists(shot)) {
            fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
        }
    }

    auto read = mox::readProject(saved.string());
    ASSERT_TRUE(read.document.has_value());
    EXPECT_EQ(read.document->model.metadata.thermoCyclesReactionText, std::optional<std::string>("\nPATH:\nB=C=A=B"));
}

}  // namespace
