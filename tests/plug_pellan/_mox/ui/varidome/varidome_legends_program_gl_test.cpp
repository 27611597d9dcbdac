// The Varidome views' legends and labels through the program at a small and
// a large window, read from the screenshots: the chi2 ramp and its labels
// stand beside the surface, not on it; the surface's axis labels are as tall
// as the numbers of the 2D plots and show round numbers between the range
// ends; the normalised plots show a mark of every
// parameter their legend names, and the legend stands inside the top plot.
// Skipped without a display.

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
using moxtest::DumpRow;
using testsupport::Screenshot;

const std::pair<int, int> kLegendSizes[] = {{1024, 700}, {1600, 1000}};

// A rectangle in screenshot pixels, rows from the top; empty when x1 <= x0.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool meets(const Box& o) const
    {
        return !empty() && !o.empty() && x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
    }
    bool within(const Box& o) const { return x0 >= o.x0 && x1 <= o.x1 && y0 >= o.y0 && y1 <= o.y1; }
    void add(int x, int y)
    {
        if (empty()) {
            *this = {x, y, x + 1, y + 1};
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
    }
};

// A dump rectangle (y up) in screenshot rows, cut to the window.
Box boxOf(const DumpRow& r, const Screenshot& s)
{
    const int h = s.height();
    return {std::max(0, static_cast<int>(r.x)), std::max(0, h - static_cast<int>(r.y + r.h)),
            std::min(s.width(), static_cast<int>(r.x + r.w)), std::min(h, h - static_cast<int>(r.y))};
}

// The rows that follow the named one in the dump, one level deeper, of a class.
std::vector<DumpRow> childrenOf(const std::vector<DumpRow>& rows, const std::string& name, const std::string& cls)
{
    std::vector<DumpRow> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name != name) continue;
        for (std::size_t j = i + 1; j < rows.size() && rows[j].depth > rows[i].depth; ++j)
            if (rows[j].cls == cls) out.push_back(rows[j]);
        break;
    }
    return out;
}

bool saturated(const unsigned char* p)
{
    return std::max({p[0], p[1], p[2]}) >= 200 && std::min({p[0], p[1], p[2]}) <= 60;
}

bool lightGrey(const unsigned char* p)
{
    return std::min({p[0], p[1], p[2]}) >= 140 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 40;
}

// The ramp bar: the widest run of neighbouring columns of the view each
// holding 40 or more saturated pixels one above the other (surface lines
// are a pixel or two wide).
Box rampBar(const Screenshot& s, const Box& view)
{
    std::vector<std::pair<int, int>> columns(static_cast<std::size_t>(s.width()), {0, 0});  // run top, length
    for (int x = view.x0; x < view.x1; ++x) {
        int run = 0;
        for (int y = view.y0; y < view.y1; ++y) {
            run = saturated(s.at(x, y)) ? run + 1 : 0;
            if (run > columns[static_cast<std::size_t>(x)].second)
                columns[static_cast<std::size_t>(x)] = {y - run + 1, run};
        }
    }
    Box best;
    int start = -1;
    for (int x = view.x0; x <= view.x1; ++x) {
        const bool tall = x < view.x1 && columns[static_cast<std::size_t>(x)].second >= 40;
        if (tall && start < 0) start = x;
        if (!tall && start >= 0) {
            if (x - start > best.x1 - best.x0) {
                const auto [top, length] = columns[static_cast<std::size_t>(start + (x - start) / 2)];
                best = {start, top, x, top + length};
            }
            start = -1;
        }
    }
    return best;
}

// Light text right of the bar, within a line of its ends.
Box rampLabels(const Screenshot& s, const Box& bar, const Box& view)
{
    Box labels;
    for (int y = std::max(view.y0, bar.y0 - 20); y < std::min(view.y1, bar.y1 + 20); ++y)
        for (int x = bar.x1; x < view.x1; ++x)
            if (lightGrey(s.at(x, y))) labels.add(x, y);
    return labels;
}

// Heights of the runs of rows that hold pixels `ink` picks inside the columns.
template <typename Ink>
std::vector<int> textRowRuns(const Screenshot& s, int x0, int x1, int y0, int y1, Ink ink)
{
    std::vector<int> runs;
    int run = 0;
    for (int y = y0; y <= y1; ++y) {
        bool any = false;
        for (int x = x0; x < x1 && y < y1 && !any; ++x) any = ink(s.at(x, y));
        if (any) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    return runs;
}

// The labels side by side in the first line of text from row y0 down: runs
// of inked columns parted by 15 or more empty ones (wider than the gaps
// inside a number or a name).
template <typename Ink>
int labelsInFirstLine(const Screenshot& s, int x0, int x1, int y0, int y1, Ink ink)
{
    int top = -1;
    int bottom = -1;
    for (int y = y0; y < y1; ++y) {
        bool any = false;
        for (int x = x0; x < x1 && !any; ++x) any = ink(s.at(x, y));
        if (any && top < 0) top = y;
        if (!any && top >= 0) {
            bottom = y;
            break;
        }
    }
    if (top < 0) return 0;
    if (bottom < 0) bottom = y1;
    int labels = 0;
    int empty = 15;
    for (int x = x0; x < x1; ++x) {
        bool any = false;
        for (int y = top; y < bottom && !any; ++y) any = ink(s.at(x, y));
        if (any && empty >= 15) ++labels;
        empty = any ? 0 : empty + 1;
    }
    return labels;
}

class VaridomeLegendsProgram : public moxtest::ExperimentsProgramTest {
protected:
    // The Varidome views shown with the 3D view (layout 1) at w x h: the
    // screenshot and the dump's rows.
    std::vector<DumpRow> show(const fs::path& project, int w, int h, const fs::path& shot)
    {
        rememberWindowSize(w, h);
        const fs::path views = dir_ / (shot.stem().string() + ".txt");
        Dump dump;
        runDumpAndSave(project,
                       "type=WindowPos_Load\n@frames 3\ntype=Mox_viewVaridome display=1\n@idle\n"
                       "type=Mox_varidomeViewMode cmd=DisplayLayout mode=1\n@idle\n@frames 5\n@screenshot " +
                           shot.string() + "\n@dump " + views.string() + "\n",
                       dump);
        return moxtest::readDumpRows(views);
    }
};

TEST_F(VaridomeLegendsProgram, RampBesideTheSurfaceAndAxisLabelsAtPlotTextSize)
{
    const fs::path project =
        save("vd2.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadTwoRateVaridomeProject(d); });
    for (const auto& [w, h] : kLegendSizes) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        const fs::path shot = dir_ / ("ramp_" + size + ".png");
        const std::vector<DumpRow> rows = show(project, w, h, shot);
        const Screenshot s(shot);
        ASSERT_TRUE(s.ok());
        const auto view =
            std::find_if(rows.begin(), rows.end(), [](const DumpRow& r) { return r.name == "Mox_ZUIVaridome3D"; });
        ASSERT_NE(view, rows.end());
        const std::vector<DumpRow> areas = childrenOf(rows, "Mox_ZUIVaridome3D", "ZUI3d");
        ASSERT_EQ(areas.size(), 1u);
        const Box viewBox = boxOf(*view, s);
        const Box area = boxOf(areas[0], s);

        const Box bar = rampBar(s, viewBox);
        ASSERT_FALSE(bar.empty()) << "no ramp bar";
        EXPECT_GE(bar.y1 - bar.y0, 40);
        const Box labels = rampLabels(s, bar, viewBox);
        ASSERT_FALSE(labels.empty()) << "no ramp labels";
        EXPECT_FALSE(bar.meets(labels)) << "bar x " << bar.x0 << "-" << bar.x1 << ", labels from " << labels.x0;
        EXPECT_FALSE(area.meets(bar)) << "the bar on the surface's area";
        EXPECT_FALSE(area.meets(labels)) << "the labels on the surface's area";
        EXPECT_TRUE(labels.within(viewBox)) << "labels to x " << labels.x1 << " of " << viewBox.x1;

        // The surface spans the middle four fifths of its area; its x axis'
        // labels follow below it.
        const int surfaceBottom = area.y0 + (area.y1 - area.y0) * 9 / 10;
        const std::vector<int> labelRuns =
            textRowRuns(s, area.x0, area.x1, surfaceBottom + 2, std::min(viewBox.y1, surfaceBottom + 90), lightGrey);
        ASSERT_FALSE(labelRuns.empty()) << "no axis labels below the surface";
        // Round numbers stand between the range ends and the name, as on the
        // 2D plots: more than those three labels where the axis is long.
        if (w >= 1600)
            EXPECT_GE(labelsInFirstLine(s, area.x0, area.x1, surfaceBottom + 2,
                                        std::min(viewBox.y1, surfaceBottom + 90), lightGrey),
                      4);
        // The 2D plots' numbers: dark text in the left column of each plot.
        std::vector<int> numberRuns;
        for (const DumpRow& plot : childrenOf(rows, "Mox_ZUIVaridome2D", "ZUIPlot")) {
            const Box p = boxOf(plot, s);
            for (int run : textRowRuns(s, p.x0 + 1, p.x0 + 30, p.y0 + 1, p.y1 - 1, [](const unsigned char* c) {
                     return std::max({c[0], c[1], c[2]}) <= 90;
                 }))
                numberRuns.push_back(run);
        }
        ASSERT_FALSE(numberRuns.empty()) << "no numbers in the 2D plots";
        const int numberHeight = *std::max_element(numberRuns.begin(), numberRuns.end());
        EXPECT_LE(labelRuns.front(), numberHeight + 3)
            << "3D labels " << labelRuns.front() << " px, 2D numbers " << numberHeight << " px";
        EXPECT_GE(labelRuns.front(), numberHeight - 3);
    }
}

struct StripColours {
    int red = 0, green = 0, blue = 0;
};

StripColours stripColours(const Screenshot& s, const Box& b, const Box& skip)
{
    StripColours c;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            if (x >= skip.x0 && x < skip.x1 && y >= skip.y0 && y < skip.y1) continue;
            const unsigned char* p = s.at(x, y);
            c.red += p[0] >= 200 && p[1] <= 90 && p[2] <= 90;
            // The palette's green is drawn darker on the white plots, to be seen.
            c.green += p[1] >= 110 && p[0] <= 80 && p[2] <= 80;
            c.blue += p[2] >= 150 && p[0] <= 90 && p[1] <= 90;
        }
    return c;
}

// The legend: the grey frame drawn round the names, found in the view.
Box legendFrame(const Screenshot& s, const Box& view)
{
    Box frame;
    for (int y = view.y0; y < view.y1; ++y)
        for (int x = view.x0; x < view.x1; ++x) {
            const unsigned char* p = s.at(x, y);
            if (p[0] == 160 && p[1] == 160 && p[2] == 160) frame.add(x, y);
        }
    return frame;
}

TEST_F(VaridomeLegendsProgram, NormalisedPlotsShowEveryNamedParameterWithTheLegendInside)
{
    // Three rates: at the best fit every normalised value is 1, so the marks
    // of one plot share a place. Two rates: the only forward rate's own name
    // would name no mark.
    const fs::path three =
        save("vd3.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadThreeRateVaridomeProject(d); });
    const fs::path two = save("vd2n.mec", {2.0}, [](moxtest::Document& d) { moxtest::loadTwoRateVaridomeProject(d); });
    for (const auto& [w, h] : kLegendSizes) {
        for (const auto& [project, rates] : {std::pair{three, 3}, std::pair{two, 2}}) {
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            SCOPED_TRACE(size + " with " + std::to_string(rates) + " rates");
            const fs::path shot = dir_ / ("norm" + std::to_string(rates) + "_" + size + ".png");
            const std::vector<DumpRow> rows = show(project, w, h, shot);
            const Screenshot s(shot);
            ASSERT_TRUE(s.ok());
            const auto view = std::find_if(rows.begin(), rows.end(),
                                           [](const DumpRow& r) { return r.name == "Mox_ZUIVaridomeNorm"; });
            ASSERT_NE(view, rows.end());
            const Box viewBox = boxOf(*view, s);
            std::vector<DumpRow> plots = childrenOf(rows, "Mox_ZUIVaridomeNorm", "ZUIPlot");
            ASSERT_EQ(static_cast<int>(plots.size()), rates - 1);  // one per forward rate
            // The top plot (the strip starts at the bottom).
            const auto top = std::max_element(plots.begin(), plots.end(),
                                              [](const DumpRow& a, const DumpRow& b) { return a.y < b.y; });
            const Box topBox = boxOf(*top, s);

            const Box legend = legendFrame(s, viewBox);
            EXPECT_FALSE(legend.empty()) << "no legend in a frame";
            EXPECT_TRUE(legend.within(topBox))
                << "legend at " << legend.x0 << "," << legend.y0 << " plot from " << topBox.x0 << "," << topBox.y0;
            // Clear of the y numbers at the plot's left.
            EXPECT_GE(legend.x0, topBox.x0 + 20);

            // Outside the legend every name it shows has marks: red k+1 only
            // where another rate has a plot.
            StripColours marks;
            for (const DumpRow& plot : plots) {
                const StripColours c = stripColours(s, boxOf(plot, s), legend);
                marks.red += c.red;
                marks.green += c.green;
                marks.blue += c.blue;
            }
            const StripColours named = stripColours(s, legend, Box{});
            EXPECT_GT(named.green, 8) << "k-1 named";
            EXPECT_GT(marks.green, 8) << "k-1 marked";
            if (rates == 3) {
                EXPECT_GT(named.red, 8);
                EXPECT_GT(named.blue, 8);
                EXPECT_GT(marks.red, 8) << "k+1 marked";
                EXPECT_GT(marks.blue, 8) << "k+2 marked";
            } else {
                EXPECT_EQ(named.red, 0) << "k+1 named with no mark of its own";
            }
        }
    }
}

}  // namespace
