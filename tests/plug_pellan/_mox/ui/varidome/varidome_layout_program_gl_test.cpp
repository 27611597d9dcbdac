// The Varidome views of a three-rate Varidome through the program at a small
// and a large window, as a reader meets them: the strip beside the
// normalised plots holds their rotated title alone (the names stand inside
// the top plot), the reaction network lies under the views instead of over
// their labels, and the compact view's chi2 ramp keeps its top label on
// screen. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

struct LegendPixels {
    int white = 0;
    int red = 0;
    int green = 0;
    int blue = 0;
};

LegendPixels legendPixels(const testsupport::Screenshot& s, int x0, int x1)
{
    LegendPixels c;
    for (int y = 0; y < s.height(); ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = s.at(x, y);
            c.white += p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
            c.red += p[0] >= 200 && p[1] <= 90 && p[2] <= 90;
            c.green += p[1] >= 150 && p[0] <= 120 && p[2] <= 120;
            c.blue += p[2] >= 150 && p[0] <= 90 && p[1] <= 90;
        }
    return c;
}

// Row of the first widget of that name in a dump: the drawing order.
int rowOf(const std::vector<moxtest::DumpRow>& rows, const std::string& name)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) return static_cast<int>(i);
    return -1;
}

class VaridomeLayoutProgram : public moxtest::ExperimentsProgramTest {
protected:
    // The project in a w x h window, the Varidome views shown in a layout
    // mode, shot and dumped, then `after` run.
    void showViews(const fs::path& project, int w, int h, int mode, const fs::path& shot, const fs::path& views,
                   const std::string& after = "")
    {
        rememberWindowSize(w, h);
        Dump dump;
        runDumpAndSave(project,
                       "type=WindowPos_Load\n@frames 3\ntype=Mox_viewVaridome display=1\n@idle\n"
                       "type=Mox_varidomeViewMode cmd=DisplayLayout mode=" +
                           std::to_string(mode) + "\n@idle\n@frames 5\n@screenshot " + shot.string() + "\n@dump " +
                           views.string() + "\n" + after,
                       dump);
    }
    // The views at w x h in a layout mode: the screenshot and the dump.
    std::pair<fs::path, fs::path> shown(const fs::path& project, int w, int h, int mode)
    {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const fs::path shot = dir_ / (size + ".png"), views = dir_ / (size + ".txt");
        showViews(project, w, h, mode, shot, views);
        return {shot, views};
    }
};

TEST_F(VaridomeLayoutProgram, NormalisedNamesOffTheTitleStripAndNetworkUnderTheViews)
{
    const fs::path project =
        save("vd3.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadThreeRateVaridomeProject(d); });
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        const fs::path shot = dir_ / (size + ".png");
        const fs::path views = dir_ / (size + ".txt");
        const fs::path compact = dir_ / (size + "_compact.png");
        showViews(project, w, h, 1, shot, views,
                  "type=Mox_VaridomeCompact val=1\n@idle\n@frames 5\n@screenshot " + compact.string() + "\n");
        const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(views);
        const int network = rowOf(rows, "Mox_ModelViewFS");
        ASSERT_GE(network, 0);
        for (const char* view : {"Mox_ZUIVaridome3D", "Mox_ZUIVaridomeNorm", "Mox_ZUIVaridome2D"})
            EXPECT_GT(rowOf(rows, view), network) << view << " drawn after the network, over it";

        const testsupport::Screenshot s(shot);
        ASSERT_TRUE(s.ok());
        ASSERT_EQ(s.width(), w);
        // The normalised view: the right third of the plot area right of the
        // 440-pixel column; its first 30 pixels are the strip of its rotated
        // title. The names stand inside the top plot, none in the strip.
        const int strip = 440 + static_cast<int>(0.67 * (w - 440));
        const LegendPixels c = legendPixels(s, strip + 2, strip + 28);
        EXPECT_EQ(c.red, 0) << "k+1";
        EXPECT_EQ(c.green, 0) << "k-1";
        EXPECT_EQ(c.blue, 0) << "k+2";

        // The compact 3D view's chi2 ramp stands at its top: its top label
        // ("0.5 (min)") stays below the window's edge.
        const testsupport::Screenshot t(compact);
        ASSERT_TRUE(t.ok());
        int cut = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 440; x < strip; ++x) {
                const unsigned char* p = t.at(x, y);
                cut += p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
            }
        EXPECT_EQ(cut, 0) << "light text cut at the top edge";
    }
}

// The 2D view's grid covers its whole range, its first cells at the plot's
// left edge: the y numbers stand in a margin left of the data, so the plot's
// first columns hold numbers and no cell, at both window sizes.
TEST_F(VaridomeLayoutProgram, PairPlotNumbersBesideTheCells)
{
    const fs::path project =
        save("vd2.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadTwoRateVaridomeProject(d); });
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto [shot, views] = shown(project, w, h, 0);
        std::vector<moxtest::DumpRow> plots;
        for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(views), "Mox_ZUIVaridome2D"))
            if (row.cls == "ZUIPlot" && row.visible) plots.push_back(row);
        ASSERT_EQ(plots.size(), 2u) << "trials and grid";
        const testsupport::Screenshot s(shot);
        ASSERT_TRUE(s.ok());
        const moxtest::DumpRow& grid = plots[1];
        const int x0 = static_cast<int>(grid.x);
        const int top = h - static_cast<int>(grid.y + grid.h), bottom = h - static_cast<int>(grid.y);
        int numbers = 0, cells = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = x0; x < x0 + 16; ++x) {
                const unsigned char* p = s.at(x, y);
                numbers += p[0] < 100 && p[1] < 100 && p[2] < 100;
                cells += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 100;
            }
        EXPECT_GT(numbers, 30) << "y numbers at the left";
        EXPECT_EQ(cells, 0) << "grid cells over the numbers";
    }
}

// The x numbers of a plot whose numbers stand in a bottom margin: runs of
// dark columns in its bottom rows, a number's glyphs at most three columns
// apart, neighbouring numbers five or more.
int xNumbersShown(const testsupport::Screenshot& s, const moxtest::DumpRow& plot)
{
    const int x0 = static_cast<int>(plot.x), x1 = x0 + static_cast<int>(plot.w);
    const int bottom = s.height() - static_cast<int>(plot.y);
    int numbers = 0, blank = 5;
    for (int x = x0; x < x1; ++x) {
        bool dark = false;
        for (int y = bottom - 14; y < bottom && !dark; ++y) {
            const unsigned char* p = s.at(x, y);
            dark = std::max({p[0], p[1], p[2]}) < 110;
        }
        if (dark && blank >= 5) ++numbers;
        blank = dark ? 0 : blank + 1;
    }
    return numbers;
}

// Every chi2 profile plot shows at least four x numbers at both window
// sizes; k+2's runs from 1.05 to 4.6, whose steps of 0.5 do not fit apart
// in the normal font at 1024 x 700.
TEST_F(VaridomeLayoutProgram, ProfilePlotsShowFourXNumbers)
{
    const fs::path project = save("vd3.mec", {2.0}, [](moxtest::Document& d) {
        moxtest::loadThreeRateVaridomeProject(d);
        for (fitting::TrialFitResult& t : d.varidomeResults.boundaries["k+2"].trials) t.params["k+2"] *= 5.5;
    });
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto [shot, views] = shown(project, w, h, 0);
        const testsupport::Screenshot s(shot);
        ASSERT_TRUE(s.ok());
        int plots = 0;
        for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(views), "Mox_ZUIVaridomeChi2")) {
            if (row.cls != "ZUIPlot" || !row.visible) continue;
            ++plots;
            EXPECT_GE(xNumbersShown(s, row), 4) << "plot at " << row.x << "," << row.y << ", " << row.w << " wide";
        }
        EXPECT_EQ(plots, 3);
    }
}

}  // namespace
