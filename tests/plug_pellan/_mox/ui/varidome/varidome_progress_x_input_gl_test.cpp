// A long 2D Varidome started by a click on its button, with real X input:
// while it runs (its button says "STOP Computation") the panel says how many
// of its boundaries and grids are in and how long it has run, and the
// boundary table keeps the rows of the earlier results until the run's own
// replace them. The run is made long by its grid. Skipped without Xvfb or
// xdotool.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/real_input.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace varidome_progress_input {

namespace fs = std::filesystem;
using moxtest::DumpRow;
using moxtest::Hand;

const DumpRow* named(const std::vector<DumpRow>& rows, const std::string& name)
{
    return moxtest::dumpRowNamed(rows, name);
}

std::string textOf(const std::vector<DumpRow>& rows, const std::string& name)
{
    const DumpRow* row = named(rows, name);
    return row ? row->text : "<none>";
}

// The texts of the boundary table's cells, headers first.
std::vector<std::string> tableCells(const std::vector<DumpRow>& rows)
{
    std::vector<std::string> cells;
    for (const DumpRow& row : moxtest::dumpSubtree(rows, "varidomeBoundariesTable"))
        if (row.cls == "ZUIText") cells.push_back(row.text);
    return cells;
}

class VaridomeProgressInput : public moxtest::RealInputProgramTest {};

TEST_F(VaridomeProgressInput, ARunningTwoDRunSaysHowFarItIsAndKeepsTheEarlierRowsUntilStopped)
{
    // The fitted A = B with a finished Varidome of its two rates; the new run
    // works through fine boundaries and a fine grid, far longer than the
    // frames the test watches it for in any build (250 x 250 grid fits), and
    // is stopped by a second click.
    const fs::path project = dir_ / "fitted.mec";
    moxtest::Document document;
    xcore::Settings settings;
    mox::session::test::loadFittedDocument(document, settings);
    document.varidomeResults = moxtest::twoRateVaridomeResults();
    settings.varidome.varidomeGridSteps = 250;
    document.model.metadata.stringValues["filename"] = project.string();
    ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(project.string(), document, xcore::ViewOptions{}, settings));

    constexpr int kMidDumps = 3;
    const auto midDump = [&](int i) { return dir_ / ("during_" + std::to_string(i) + ".txt"); };
    std::string during;
    for (int i = 0; i < kMidDumps; ++i) during += "@frames 20\n@dump " + midDump(i).string() + "\n";
    const std::string before =
        "type=ZUISet key=selected val=1 toZUI=toggleVaridomeEditor\ntype=ZUIShow toZUI=moxVaridomeSection\n"
        "type=Mox_UpdateVaridomeBoundaryTable\n";
    const auto press = [](const Hand& hand) { hand.click("computeVaridome2"); };
    const std::vector<std::vector<DumpRow>> dumps =
        runHands({"-f=" + project.string()}, before, {press, press}, {during});
    ASSERT_EQ(dumps.size(), 3u);
    const std::vector<std::string> earlier = tableCells(dumps[0]);
    ASSERT_EQ(earlier.size(), 9u) << "the earlier results' two rows under the heads";
    EXPECT_FALSE(named(dumps[0], "varidomeProgress")->visible) << "no run, no progress line";

    const std::regex progress(
        R"(Computing: (\d) of 3 done \(boundaries (\d) of 2, grids (\d) of 1\)\.  Time: (\d+m)?\d+s)");
    int lastDone = -1;
    for (int i = 0; i <= kMidDumps; ++i) {
        SCOPED_TRACE(i);
        const std::vector<DumpRow> rows = i < kMidDumps ? moxtest::readDumpRows(midDump(i)) : dumps[1];
        ASSERT_EQ(textOf(rows, "computeVaridome2"), "STOP Computation") << "the run ended before it was seen";
        const DumpRow* line = named(rows, "varidomeProgress");
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->visible);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line->text, m, progress)) << line->text;
        const int done = std::stoi(m[1]);
        EXPECT_EQ(done, std::stoi(m[2]) + std::stoi(m[3]));
        EXPECT_LT(done, 3) << "the grid is still filling";
        EXPECT_GE(done, lastDone) << "the count never goes back";
        lastDone = done;
        EXPECT_EQ(tableCells(rows).size(), 9u) << "the rows stay while the run goes";
    }

    // Stopped, the panel shows the earlier results again, and says nothing of a run.
    const std::vector<DumpRow>& stopped = dumps[2];
    EXPECT_EQ(textOf(stopped, "computeVaridome2"), "Compute Varidome 2D");
    EXPECT_FALSE(named(stopped, "varidomeProgress")->visible) << "the line goes with the run";
    EXPECT_EQ(tableCells(stopped), earlier);
}

}  // namespace varidome_progress_input
