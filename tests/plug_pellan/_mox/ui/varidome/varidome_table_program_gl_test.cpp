// The Varidome boundary table through the program: a lower bound at the end
// of its search carries the long mark "(search limit)", and its text still
// ends before the next cell of its row begins: nothing is drawn between two
// cells. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLowestMultiple = 0.000997;

class VaridomeTableProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(VaridomeTableProgram, AMarkedBoundStaysInItsColumn)
{
    // The k-1 search went down to its limit and found the region still open there.
    const fs::path project = dir_ / "limit.mec";
    xcore::Settings settings;
    settings.varidome.varidomeSearchMultMin = kLowestMultiple;
    moxtest::Document document;
    moxtest::loadTwoRateVaridomeProject(document);
    fitting::TrialFitResult atLimit = moxtest::varidomeTrial(2.0, kLowestMultiple);
    atLimit.chi2 = moxtest::kVdBestChi2 * 1.01;
    document.varidomeResults.boundaries.at("k-1").trials.insert(
        document.varidomeResults.boundaries.at("k-1").trials.begin(), atLimit);
    document.model.metadata.stringValues["filename"] = project.string();
    ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(project.string(), document, xcore::ViewOptions{}, settings));

    // A tall window with the experiments closed keeps the table on screen.
    const fs::path shot = dir_ / "table.png";
    rememberWindowSize(1600, 1000);
    moxtest::Dump dump;
    runDumpAndSave(project,
                   "type=WindowPos_Load\n@frames 3\ntype=ZUISet key=selected val=1 toZUI=toggleVaridomeEditor\n"
                   "type=ZUIShow toZUI=moxVaridomeSection\ntype=ZUISet key=selected val=0 toZUI=toggleExperimentEditor\n"
                   "type=ZUIHide toZUI=moxExperimentSection\ntype=Mox_UpdateVaridomeBoundaryTable\n@idle\n@frames 3\n"
                   "@screenshot " + shot.string() + "\n",
                   dump);
    ZBits image;
    ASSERT_TRUE(zGraphFileLoad(shot.string().c_str(), &image, 0, 0));
    std::vector<moxtest::DumpRow> cells;
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(dumpFile()), "varidomeBoundariesTable"))
        if (row.cls == "ZUIText") cells.push_back(row);
    ASSERT_EQ(cells.size(), 9u) << "heads and two rows";
    EXPECT_EQ(cells[7].text, "0.000997 1/s (search limit)");
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i % 3 == 2) continue;
        SCOPED_TRACE(cells[i].text);
        ASSERT_TRUE(cells[i].visible);
        const int top = image.h() - static_cast<int>(cells[i].y + cells[i].h);
        ASSERT_GE(top, 0) << "the table on screen";
        int light = 0;
        for (int y = top; y < top + static_cast<int>(cells[i].h); ++y)
            for (int x = static_cast<int>(cells[i].x + cells[i].w) + 1; x < static_cast<int>(cells[i + 1].x); ++x) {
                const unsigned char* p = image.pixel(x, y);
                light += std::min({p[0], p[1], p[2]}) > 150;
            }
        EXPECT_EQ(light, 0) << "text between this cell and '" << cells[i + 1].text << "'";
    }
}

}  // namespace
