// Scatter plots through the program: a saved project holding a finished
// two-rate Varidome is opened, the three parameter fields are filled and a
// plot is made; its panel and list row show in the widget dump, and the
// project saved afterwards keeps it. Deleting the clicked plot removes panel
// and row; clicks naming no row change nothing. A name the run did not vary, and a
// project whose boundary phase never finished, give the "Scatter Plot" boxes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

class ScatterPlotsProgram : public testsupport::ProgramTest {
protected:
    // The two-rate project; `status` below 3 leaves its boundary phase unfinished.
    fs::path writeProject(int status)
    {
        const fs::path path = dir_ / "varidome.mec";
        xcore::document::ProjectDocument document;
        moxtest::loadTwoRateVaridomeProject(document);
        document.varidomeResults.status = status;
        EXPECT_TRUE(moxtest::writeProjectFile(path, document));
        return path;
    }

    static std::string setNames(const std::string& x, const std::string& y, const std::string& z)
    {
        return "type=ZUISet key=text val='" + x + "' toZUI=scatterParam1\n" + "type=ZUISet key=text val='" + y +
               "' toZUI=scatterParam2\n" + "type=ZUISet key=text val='" + z + "' toZUI=scatterParam3\n";
    }

    // Opens the project with the Varidome section shown, runs the lines, dumps the widgets and saves.
    testsupport::Result runOn(const fs::path& project, const std::string& lines)
    {
        const testsupport::Result r =
            run("@idle\ntype=ZUIShow toZUI=moxVaridomeSection\n@idle\n" + lines +
                    "@idle\n@dump " + dumpFile().string() + "\ntype=Mox_Save filespec='" + savedFile().string() +
                    "'\n@idle\n@quit\n",
                {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
        return r;
    }

    std::string projectInfo(const fs::path& file) const
    {
        const fs::path out = dir_ / "info.txt";
        const std::string command = std::string("\"") + PELLAN_PROJECT_TOOL + "\" info \"" + file.string() +
                                    "\" > \"" + out.string() + "\" 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << testsupport::readFile(out);
        return testsupport::readFile(out);
    }

    fs::path dumpFile() const { return dir_ / "dump.txt"; }
    fs::path savedFile() const { return dir_ / "saved.mec"; }
};

const std::string kNotVaried =
    "MessageBox title='Scatter Plot' text='You specified 'k+2' for parameter 2, but that parameter is not included "
    "in the Varidome calculations.'";
const std::string kNotReady =
    "MessageBox title='Scatter Plot' text='You must complete at least 1D Varidome to generate parameter scatter "
    "plots.'";

TEST_F(ScatterPlotsProgram, APlotGetsAPanelAndARowAndIsSavedWithTheProject)
{
    const fs::path project = writeProject(4);
    runOn(project, setNames("k+1", "k-1", "k+1") + "type=Mox_GenParamScatterPlot\n@idle\n" +
                       setNames("k+1", "k+2", "k-1") + "type=Mox_GenParamScatterPlot\n");

    const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(dumpFile());
    const auto dump = moxtest::readDump(dumpFile());
    ASSERT_EQ(dump.count("Mox_VaridomePlotPanel_0"), 1u);
    EXPECT_EQ(dump.count("Mox_VaridomePlotPanel_1"), 0u);
    ASSERT_EQ(dump.count("Mox_VaridomePlotLabel_0"), 1u);
    const std::string name = dump.at("Mox_VaridomePlotLabel_0").text;
    EXPECT_NE(name.find("k+1, k-1, k+1"), std::string::npos) << name;
    EXPECT_TRUE(dump.at("varidomeList").visible);
    // The row shows the plot's name and its creation time.
    int namedRows = 0;
    bool created = false;
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(rows, "varidomeList")) {
        namedRows += row.cls == "ZUIText" && row.text == name ? 1 : 0;
        created = created || row.text.rfind("Created: ", 0) == 0;
    }
    EXPECT_EQ(namedRows, 1);
    EXPECT_TRUE(created);

    const std::string log = trace();
    EXPECT_NE(log.find(kNotVaried), std::string::npos) << log;
    EXPECT_EQ(log.find(kNotReady), std::string::npos);
    EXPECT_NE(projectInfo(savedFile()).find(", 1 scatter plots"), std::string::npos) << projectInfo(savedFile());
}

TEST_F(ScatterPlotsProgram, DeletingTheClickedPlotRemovesItsPanelAndRowAndForgedClicksDoNothing)
{
    const fs::path project = writeProject(4);
    const fs::path before = dir_ / "before.txt";
    const std::string make = setNames("k+1", "k-1", "k+1") + "type=Mox_GenParamScatterPlot\n@idle\n";
    runOn(project, make + make +
                       "type=varidomeListItemClick listItem=1\n"
                       "type=varidomeListItemClick listItem=140737488355328\n@idle\n"
                       "type=Mox_DelVaridomePlot\n@idle\n@dump " +
                       before.string() +
                       "\n"
                       // A click on the second row, as the list takes it from the mouse.
                       "type=ZUIList_ItemClicked itemId=1 toZUI=varidomeList\n@idle\n"
                       "type=Mox_DelVaridomePlot\n");

    const auto first = moxtest::readDump(before);
    EXPECT_EQ(first.count("Mox_VaridomePlotPanel_0"), 1u);
    EXPECT_EQ(first.count("Mox_VaridomePlotPanel_1"), 1u);
    ASSERT_EQ(first.count("delVaridomePlot"), 1u);
    EXPECT_FALSE(first.at("delVaridomePlot").visible);
    const auto after = moxtest::readDump(dumpFile());
    EXPECT_EQ(after.count("Mox_VaridomePlotPanel_0"), 1u);
    EXPECT_EQ(after.count("Mox_VaridomePlotPanel_1"), 0u);
    int rows = 0;
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(dumpFile()), "varidomeList"))
        rows += row.text.rfind("Created: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(rows, 1);
    EXPECT_NE(projectInfo(savedFile()).find(", 1 scatter plots"), std::string::npos) << projectInfo(savedFile());
}

TEST_F(ScatterPlotsProgram, BeforeTheBoundariesAreCompleteNoPlotIsMade)
{
    const fs::path project = writeProject(2);
    runOn(project, setNames("k+1", "k-1", "k+1") + "type=Mox_GenParamScatterPlot\n");

    const auto dump = moxtest::readDump(dumpFile());
    EXPECT_EQ(dump.count("Mox_VaridomePlotPanel_0"), 0u);
    EXPECT_NE(trace().find(kNotReady), std::string::npos) << trace();
    EXPECT_NE(projectInfo(savedFile()).find(", 0 scatter plots"), std::string::npos) << projectInfo(savedFile());
}

}  // namespace
