// Varidome results stay the project's only while they belong to its model and
// to a run that finished: after the mechanism is replaced or the experiment
// deleted, and after a run stopped with nothing complete before it, the
// table is empty, the export writes nothing and the saved project holds no
// Varidome. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_dump.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kShowVaridome =
    "type=ZUIShow toZUI=moxVaridomeSection\n@idle\ntype=Mox_viewVaridome display=1\n@idle\n";

class VaridomeResultsModelProgram : public moxtest::ExperimentsProgramTest {
protected:
    // The lines, then the table dumped, the Varidome exported and the project
    // saved; the saved project.
    moxtest::Document runAndExport(const fs::path& project, const std::string& lines)
    {
        const std::string table = (dir_ / "table.txt").string();
        fs::remove(exported());
        moxtest::Dump dump;
        moxtest::Document saved =
            runDumpAndSave(project,
                           kShowVaridome + lines + "@idle\ntype=Mox_UpdateVaridomeBoundaryTable\n@idle\n@dump " +
                               table + "\ntype=Mox_exportVaridome filespec='" + exported().string() + "'\n@idle\n",
                           dump);
        tableRows = moxtest::varidomeTableRows(table);
        return saved;
    }

    fs::path exported() const { return dir_ / "vd-export.txt"; }

    std::vector<std::vector<std::string>> tableRows;
};

void expectNoVaridome(const moxtest::Document& saved)
{
    const fitting::VaridomeResults& v = saved.varidomeResults;
    EXPECT_TRUE(v.boundaries.empty()) << v.boundaries.size() << " boundaries";
    EXPECT_TRUE(v.grids.empty()) << v.grids.size() << " grids";
    EXPECT_TRUE(v.paramNames.empty());
}

TEST_F(VaridomeResultsModelProgram, ReplacingTheMechanismOrDeletingTheExperimentDropsTheVaridomeAndTheFit)
{
    struct Edit {
        const char* what;
        std::string lines;
    };
    const std::vector<Edit> edits = {
        {"mechanism A = B = C replaced by A = B",
         "type=Mox_EditReaction\n@idle\ntype=ZUISet key=text val='A = B' toZUI=reactionText\n"
         "type=Mox_ReactionsChanged text='A = B'\n@idle\ntype=Mox_ReactionsUpdate\n@idle\n"},
        {"the one experiment deleted", "type=Mox_ExperimentSelect expNum=0\n@idle\ntype=Mox_DeleteExperiment\n@idle\n"},
    };
    const fs::path project =
        save("vd3.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadThreeRateVaridomeProject(d); });
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const moxtest::Document saved = runAndExport(project, edit.lines);
        expectNoVaridome(saved);
        EXPECT_FALSE(saved.results.hasLastFit);
        EXPECT_TRUE(saved.results.lastFit.parameters.empty());
        EXPECT_TRUE(tableRows.empty()) << tableRows.size() << " rows shown";
        EXPECT_FALSE(fs::exists(exported())) << testsupport::readFile(exported()).substr(0, 40);
        EXPECT_NE(trace().find("Mox_exportVaridome: no Varidome to export"), std::string::npos);
    }
}

TEST_F(VaridomeResultsModelProgram, AStoppedFirstRunLeavesNoResults)
{
    // The fitted A = B without Varidome results; its 2D run has a grid of
    // 250 x 250 fits, far longer than any build takes to the stop, pressed
    // once the boundaries come in.
    const fs::path project = dir_ / "fitted.mec";
    moxtest::Document document;
    xcore::Settings settings;
    mox::session::test::loadFittedDocument(document, settings);
    settings.varidome.varidomeGridSteps = 250;
    document.model.metadata.stringValues["filename"] = project.string();
    ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(project.string(), document, xcore::ViewOptions{}, settings));

    const fs::path running = dir_ / "running.txt";
    const moxtest::Document saved =
        runAndExport(project, "type=Mox_computeVaridomeBegin restart=1 gridsample=1\n@frames 150\n@dump " +
                                  running.string() + "\ntype=Mox_computeVaridomeBegin\n");
    ASSERT_EQ(moxtest::readDump(running)["computeVaridome2"].text, "STOP Computation") << "the run was going";
    expectNoVaridome(saved);
    EXPECT_TRUE(saved.results.hasLastFit) << "the fit it started from stays";
    EXPECT_TRUE(tableRows.empty()) << tableRows.size() << " rows shown";
    EXPECT_FALSE(fs::exists(exported())) << testsupport::readFile(exported()).substr(0, 40);
}

}  // namespace
