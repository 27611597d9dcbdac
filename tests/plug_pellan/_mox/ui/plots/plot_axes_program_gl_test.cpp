// The numbers and titles of an experiment plot's axes through the program, at
// several window sizes: the bottom row carries at least four time numbers and
// the title "Time (s)", the left column at least four concentrations, and no
// number is cut at the plot's right edge, hidden under the t = 0 axis, under
// the maximise button or under the data: the numbers stand in margins beside
// the data area. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;

bool dark(const unsigned char* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; }
// The measured points and the fitted curve are red.
bool red(const unsigned char* p) { return p[0] > 120 && p[1] < 90 && p[2] < 90; }
// The panel around the plot: its grey 192, never a colour of the plot's grid.
bool frame(const unsigned char* p) { return p[0] == 192 && p[1] == 192 && p[2] == 192; }

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // plot pixels [x0, x1) x [y0, y1), top-left origin
};

// The plot's white area around a point inside it, bounded by the panel's frame colour.
Box plotBox(ZBits& image, int cx, int cy)
{
    Box b;
    b.x0 = cx;
    while (b.x0 > 0 && !frame(image.pixel(b.x0 - 1, cy))) --b.x0;
    b.x1 = cx;
    while (b.x1 < image.w() && !frame(image.pixel(b.x1, cy))) ++b.x1;
    b.y0 = cy;
    while (b.y0 > 0 && !frame(image.pixel(cx, b.y0 - 1))) --b.y0;
    b.y1 = cy;
    while (b.y1 < image.h() && !frame(image.pixel(cx, b.y1))) ++b.y1;
    return b;
}

// Runs of dark pixels along one direction, merged across gaps under `gap` pixels.
std::vector<std::pair<int, int>> runs(const std::vector<bool>& on, int gap)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < static_cast<int>(on.size()); ++i) {
        if (!on[static_cast<std::size_t>(i)]) continue;
        if (!out.empty() && i - out.back().second <= gap) out.back().second = i;
        else out.push_back({i, i});
    }
    return out;
}

class PlotAxesProgram : public moxtest::ExperimentsProgramTest {
protected:
    // A = B with 26 measured points of B = 10/11 (1 - exp(-11 t)) over 2.5 s, plotted.
    fs::path saveRise()
    {
        return save("axes.mec", {2.5}, [](Document& d) {
            kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
            kinetics::Trace measured(1);
            for (int i = 0; i <= 25; ++i) {
                const double t = 2.5 * i / 25.0;
                measured.addColumn(t, {10.0 / 11.0 * (1.0 - std::exp(-11.0 * t))});
            }
            const int id = d.repository.add(std::move(measured));
            d.model.experiments[0].mixsteps[0].dataRefs.resize(1);
            d.model.experiments[0].mixsteps[0].dataRefs[0].traceId = id;
            d.model.experiments[0].metadata.expPlot = true;
            // The plot alone in the area: a shown network would take a cell of its own.
            d.model.metadata.visualizeModel = false;
        });
    }
    // The project in a window of w x h (from the remembered place at start),
    // experiment plots shown, `lines` run, then the screenshot.
    void shootPlot(const fs::path& project, int w, int h, const std::string& lines, const fs::path& shot)
    {
        rememberWindowSize(w, h);
        Dump dump;
        runDumpAndSave(project,
                       "type=WindowPos_Load\n@frames 3\ntype=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n"
                       "type=Mox_PlotsLayout\n@idle\n" +
                           lines + "@frames 5\n@screenshot " + shot.string() + "\n",
                       dump);
    }
};

TEST_F(PlotAxesProgram, FourNumbersATitleAndNothingCutAtEverySize)
{
    const fs::path project = saveRise();
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{800, 600}, {1024, 700}, {1260, 980}};
    // One run per size: the window takes its size from the remembered place at start.
    for (const Size& s : sizes) {
        const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h);
        SCOPED_TRACE(name);
        const fs::path shot = dir_ / (name + ".png");
        shootPlot(project, s.w, s.h, "", shot);
        ZBits image;
        ASSERT_TRUE(zGraphFileLoad(shot.string().c_str(), &image, 0, 0));
        ASSERT_EQ(image.w(), s.w);
        ASSERT_EQ(image.h(), s.h);
        // The one plot fills the area right of the 440-pixel panel column.
        const Box b = plotBox(image, 440 + (s.w - 440) * 3 / 4, s.h / 5);
        SCOPED_TRACE(::testing::Message() << "plot " << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1);
        ASSERT_GT(b.x1 - b.x0, 200);
        ASSERT_GT(b.y1 - b.y0, 150);

        // Bottom row: the axis with "0", three more numbers at least, and the title.
        std::vector<bool> columns(static_cast<std::size_t>(b.x1 - b.x0));
        for (int x = b.x0; x < b.x1; ++x)
            for (int y = b.y1 - 13; y < b.y1; ++y) if (dark(image.pixel(x, y))) columns[static_cast<std::size_t>(x - b.x0)] = true;
        const auto numbers = runs(columns, 5);
        EXPECT_GE(numbers.size(), 5u) << "numbers and title along the time axis";
        // Nothing dark touches the right edge: the last number or the title ends inside.
        ASSERT_FALSE(numbers.empty());
        EXPECT_LT(numbers.back().second, b.x1 - b.x0 - 2);

        // The thick t = 0 axis at the left of the data area: the first columns
        // dark over most of the plot's height.
        int axisLeft = -1;
        for (int x = b.x0; x < b.x0 + 60 && axisLeft < 0; ++x) {
            int n = 0;
            for (int y = b.y0; y < b.y1; ++y) n += dark(image.pixel(x, y));
            if (n > (b.y1 - b.y0) * 7 / 10) axisLeft = x;
        }
        ASSERT_GE(axisLeft, b.x0) << "the t = 0 axis";

        // Left margin, below the button and title: four concentrations at least,
        // with a light column between their last stroke and the axis.
        std::vector<bool> rows(static_cast<std::size_t>(b.y1 - b.y0));
        for (int y = b.y0 + 24; y < b.y1 - 14; ++y)
            for (int x = b.x0 + 1; x < axisLeft - 1; ++x) if (dark(image.pixel(x, y))) rows[static_cast<std::size_t>(y - b.y0)] = true;
        EXPECT_GE(runs(rows, 3).size(), 4u) << "concentration numbers";
        int touching = 0;
        for (int y = b.y0 + 24; y < b.y1 - 14; ++y)
            if (rows[static_cast<std::size_t>(y - b.y0)]) touching += dark(image.pixel(axisLeft - 1, y));
        EXPECT_LE(touching, 2) << "number strokes against the axis";
    }
}

// The three plots of a project from the automatic tests (curves falling from 1
// at t = 0, so the first points pass the top of the number column) at the
// sizes users start with: each plot's numbers stand in its margins, no red
// point or curve reaches them, and none lies under the maximise button.
TEST_F(PlotAxesProgram, NumbersStandBesideTheDataAndClearOfTheButton)
{
    const fs::path project = fs::path(PELLAN_TEST_DATA) / "autotest" / "three_masters.mec";
    struct Size {
        int w, h;
    };
    for (const Size& s : {Size{1024, 700}, Size{1600, 1000}}) {
        const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h);
        SCOPED_TRACE(name);
        const fs::path shot = dir_ / ("three-" + name + ".png");
        shootPlot(project, s.w, s.h, "", shot);
        const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(dumpFile());
        ZBits image;
        ASSERT_TRUE(zGraphFileLoad(shot.string().c_str(), &image, 0, 0));
        ASSERT_EQ(image.h(), s.h);
        // Top-left pixel boxes of a dump rectangle (y up in the dump).
        auto boxOf = [&](const moxtest::DumpRow& r) {
            return Box{static_cast<int>(r.x), s.h - static_cast<int>(r.y + r.h), static_cast<int>(r.x + r.w),
                       s.h - static_cast<int>(r.y)};
        };
        int plots = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].name.rfind("Mox_ExperimentPlot", 0) != 0 || rows[i].cls != "ZUIPlot" || !rows[i].visible)
                continue;
            ++plots;
            SCOPED_TRACE(rows[i].name);
            const Box b = boxOf(rows[i]);
            // The maximise button: the plot's first child.
            ASSERT_LT(i + 1, rows.size());
            ASSERT_EQ(rows[i + 1].text, ">");
            const Box button = boxOf(rows[i + 1]);

            int axisLeft = -1;
            for (int x = b.x0; x < b.x0 + 60 && axisLeft < 0; ++x) {
                int n = 0;
                for (int y = b.y0; y < b.y1; ++y) n += dark(image.pixel(x, y));
                if (n > (b.y1 - b.y0) * 7 / 10) axisLeft = x;
            }
            ASSERT_GT(axisLeft, b.x0 + 10) << "a margin for the numbers left of the t = 0 axis";

            // Margin rows holding number strokes, the button's own pixels left out.
            std::vector<bool> marked(static_cast<std::size_t>(b.y1 - b.y0));
            int redInMargin = 0;
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < axisLeft; ++x) {
                    redInMargin += red(image.pixel(x, y));
                    const bool onButton = x >= button.x0 && x < button.x1 && y >= button.y0 && y < button.y1;
                    if (!onButton && x < axisLeft - 1 && dark(image.pixel(x, y)))
                        marked[static_cast<std::size_t>(y - b.y0)] = true;
                }
            EXPECT_EQ(redInMargin, 0) << "data drawn over the numbers' column";
            const auto numbers = runs(marked, 3);
            EXPECT_GE(numbers.size(), 4u) << "concentration numbers";
            // A number partly under the button would show its rest just below it.
            for (const auto& [top, bottom] : numbers)
                EXPECT_GT(b.y0 + top, button.y1 + 1) << "a number at rows " << b.y0 + top << ".." << b.y0 + bottom
                                                      << " under the button ending at " << button.y1;
            // The bottom margin with the time numbers: no data in it either.
            int redBelow = 0;
            for (int y = b.y1 - 13; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x) redBelow += red(image.pixel(x, y));
            EXPECT_EQ(redBelow, 0) << "data drawn over the time numbers";
        }
        EXPECT_EQ(plots, 3);
    }
}

// The plot panned a little right: the t = 0 axis moves into the data area,
// and the concentration numbers stay in their margin left of it, none right
// of it where the data are.
TEST_F(PlotAxesProgram, NumbersStayInTheirMarginWhenThePlotIsPanned)
{
    const fs::path project = saveRise();
    const fs::path shot = dir_ / "panned.png";
    shootPlot(project, 1024, 700, "type=ZUISet key=x0 val=-0.02 toZUI=Mox_ExperimentPlot0\n@idle\n", shot);
    ZBits image;
    ASSERT_TRUE(zGraphFileLoad(shot.string().c_str(), &image, 0, 0));
    const Box b = plotBox(image, 440 + (1024 - 440) * 3 / 4, 700 / 5);
    ASSERT_GT(b.y1 - b.y0, 150);
    // The axis: the first columns dark over most of the height.
    int axisLeft = -1, axisRight = -1;
    for (int x = b.x0 + 1; x < b.x0 + 70; ++x) {
        int n = 0;
        for (int y = b.y0; y < b.y1; ++y) n += dark(image.pixel(x, y));
        if (n > (b.y1 - b.y0) * 8 / 10) {
            if (axisLeft < 0) axisLeft = x;
            axisRight = x;
        } else if (axisLeft >= 0) {
            break;
        }
    }
    ASSERT_GT(axisLeft, b.x0 + 10) << "the axis right of the numbers' margin";
    std::vector<bool> left(static_cast<std::size_t>(b.y1 - b.y0)), right(left.size());
    // Below the round maximise button at the top left.
    for (int y = b.y0 + 40; y < b.y1 - 14; ++y) {
        int across = 0;  // the c = 0 axis runs across the plot
        for (int x = b.x0; x < b.x1; ++x) across += dark(image.pixel(x, y));
        if (across > (b.x1 - b.x0) / 2) continue;
        for (int x = b.x0 + 1; x < axisLeft - 1; ++x)
            if (dark(image.pixel(x, y))) left[static_cast<std::size_t>(y - b.y0)] = true;
        for (int x = axisRight + 2; x < axisRight + 30; ++x)
            if (dark(image.pixel(x, y))) right[static_cast<std::size_t>(y - b.y0)] = true;
    }
    EXPECT_GE(runs(left, 3).size(), 4u) << "concentration numbers left of the axis";
    EXPECT_EQ(runs(right, 3).size(), 0u) << "number strokes right of the axis, among the data";
}

}  // namespace
