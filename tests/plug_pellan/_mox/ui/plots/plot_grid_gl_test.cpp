// The plot grid through the program, as a user meets it: a project of five
// experiments with measured data opens with its experiments editor, each plot in
// its cell of a 2 x 3 grid with the data and the simulation in the first plot
// colour; maximising one plot leaves it alone with its button turned, restoring
// brings all five back, and "One experiment plot at a time" keeps the selected
// one. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;

class PlotGridProgram : public moxtest::ExperimentsProgramTest {
protected:
    std::string dumpLine(const std::string& name) const { return "@dump " + (dir_ / name).string() + "\n"; }
    Dump dumpOf(const std::string& name) const { return moxtest::readDump(dir_ / name); }

    // The text of the first button below the named widget in a dump file.
    std::string buttonBelow(const std::string& file, const std::string& widget) const
    {
        bool below = false;
        for (const moxtest::DumpRow& row : moxtest::readDumpRows(dir_ / file)) {
            if (row.name == widget) below = true;
            else if (below && row.cls == "ZUIButton") return row.text;
        }
        return "<none>";
    }

    static int visiblePlots(const Dump& dump)
    {
        int n = 0;
        for (int i = 0; i < 5; ++i) n += moxtest::visible(dump, "Mox_ExperimentPlotPanel" + std::to_string(i)) ? 1 : 0;
        return n;
    }
};

// Pixels of the measured points (bright red at alpha 220 on white) and of the
// simulation line (the dark red of the same palette entry) in a cell.
struct CellColours {
    int points = 0;
    int line = 0;
};

CellColours coloursIn(ZBits& image, int x0, int y0, int x1, int y1)
{
    CellColours c;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = image.pixel(x, y);
            // The palette's red, drawn a little darker on white to be read, blended.
            if (p[0] >= 225 && p[1] >= 20 && p[1] <= 60 && p[2] >= 20 && p[2] <= 60) ++c.points;
            if (p[0] >= 175 && p[0] <= 200 && p[1] <= 25 && p[2] <= 25) ++c.line;
        }
    }
    return c;
}

TEST_F(PlotGridProgram, FiveExperimentsInAGridMaximiseRestoreAndPlotSingle)
{
    int secondId = -1;
    const fs::path project = save("five.mec", {2.0}, [&secondId](Document& d) {
        d.model = kinetics::simtest::makeModel("A = B", {{2.0}, {3.0}, {4.0}, {5.0}, {6.0}}, {"B"});
        d.model.repository = &d.repository;
        for (int e = 0; e < 5; ++e) {
            kinetics::simtest::setInitial(d.model, e, 0, {{"A", 1.0}});
            // 31 points on the model's own curve (k+ 10, k- 1: B = 10/11 (1 - exp(-11 t))).
            kinetics::Trace measured(1);
            for (int i = 0; i <= 30; ++i) {
                const double t = (2.0 + e) * i / 30.0;
                measured.addColumn(t, {10.0 / 11.0 * (1.0 - std::exp(-11.0 * t))});
            }
            const int id = d.repository.add(std::move(measured));
            d.model.experiments[static_cast<std::size_t>(e)].mixsteps[0].dataRefs.resize(1);
            d.model.experiments[static_cast<std::size_t>(e)].mixsteps[0].dataRefs[0].traceId = id;
            d.model.experiments[static_cast<std::size_t>(e)].metadata.expPlot = true;
        }
        secondId = d.model.experiments[1].id;
    });
    const fs::path shot = dir_ / "grid.png";
    const std::string lines = "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n@idle\n@frames 5\n"
                              "@screenshot " + shot.string() + "\n" + dumpLine("grid.txt") +
                              "type=Mox_MaximizePlot plotType=0 id=" + std::to_string(secondId) + "\n@idle\n" +
                              dumpLine("maximised.txt") + "type=Mox_MaximizePlot plotType=-1 id=-1\n@idle\n" +
                              dumpLine("restored.txt") +
                              "type=ZUISet key=selected val=1 toZUI=plotSingleExp\n@idle\n";
    Dump single;
    const Document saved = runDumpAndSave(project, lines, single);
    ASSERT_EQ(saved.model.experiments.size(), 5u);

    const Dump grid = dumpOf("grid.txt");
    EXPECT_EQ(visiblePlots(grid), 5);

    // The plots fill the area right of the 440-pixel column in 2 columns and 3 rows;
    // the sixth cell stays empty.
    ZBits image;
    ASSERT_TRUE(zGraphFileLoad(shot.string().c_str(), &image, 0, 0));
    ASSERT_EQ(image.w(), 1024);
    ASSERT_EQ(image.h(), 700);
    const int left = 440, cellW = (1024 - left) / 2, cellH = 700 / 3;
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("cell " + std::to_string(k));
        const int x = left + (k % 2) * cellW, y = (k / 2) * cellH;
        const CellColours c = coloursIn(image, x, y, x + cellW, y + cellH);
        if (k < 5) {
            EXPECT_GT(c.points, 100);
            EXPECT_GT(c.line, 30);
        } else {
            EXPECT_EQ(c.points + c.line, 0);
        }
    }

    const Dump maximised = dumpOf("maximised.txt");
    EXPECT_EQ(visiblePlots(maximised), 1);
    EXPECT_TRUE(moxtest::visible(maximised, "Mox_ExperimentPlotPanel1"));
    EXPECT_EQ(buttonBelow("maximised.txt", "Mox_ExperimentPlot1"), "<");

    EXPECT_EQ(visiblePlots(dumpOf("restored.txt")), 5);
    EXPECT_EQ(buttonBelow("restored.txt", "Mox_ExperimentPlot1"), ">");

    const int selected = saved.project.experimentSelected;
    ASSERT_GE(selected, 0);
    EXPECT_EQ(visiblePlots(single), 1);
    EXPECT_TRUE(moxtest::visible(single, "Mox_ExperimentPlotPanel" + std::to_string(selected)));
}

}  // namespace
