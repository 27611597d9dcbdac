// The layout texts of the plot-frame widgets, evaluated by the toolkit's own
// manual-layout evaluator as the toolkit places a child: rectangles inside
// the view, apart from each other, in the arrangement each layout promises,
// and unchanged by the display scale (the texts hold plain pixel counts).

#include "plug_pellan/_mox/ui/varidome/multi_plot_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oxulib/zui/zui.h"

namespace {

struct Rect {
    float x, y, w, h;
};

// As ZUI::layout reads a manual child: size first, then position.
Rect evaluate(const ManualLayoutTexts& t, float W, float H)
{
    const float w = ZUI::layoutParseInstruction(t.w.c_str(), W, H, W, H, true);
    const float h = ZUI::layoutParseInstruction(t.h.c_str(), W, H, W, H, true);
    return {ZUI::layoutParseInstruction(t.x.c_str(), W, H, w, h, true),
            ZUI::layoutParseInstruction(t.y.c_str(), W, H, w, h, true), w, h};
}

std::vector<Rect> evaluateAll(const std::vector<ManualLayoutTexts>& texts, float W, float H)
{
    std::vector<Rect> out;
    for (const auto& t : texts) out.push_back(evaluate(t, W, H));
    return out;
}

bool overlap(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every rectangle non-empty, inside [left, W] x [0, H], none overlapping another.
void expectTiled(const std::vector<Rect>& rects, float left, float W, float H)
{
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        SCOPED_TRACE("child " + std::to_string(i));
        EXPECT_GT(r.w, 0.f);
        EXPECT_GT(r.h, 0.f);
        EXPECT_GE(r.x, left);
        EXPECT_GE(r.y, 0.f);
        EXPECT_LE(r.x + r.w, W);
        EXPECT_LE(r.y + r.h, H);
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(r, rects[j])) << "overlaps child " << j;
    }
}

// Runs each case at display scale 1 and 2: plain pixel counts must not scale.
class LayoutTexts : public ::testing::TestWithParam<float> {
protected:
    void SetUp() override
    {
        saved = ZUI_SCALING;
        ZUI_SCALING = GetParam();
    }
    void TearDown() override { ZUI_SCALING = saved; }
    float saved = 1.f;
};

INSTANTIATE_TEST_SUITE_P(Scales, LayoutTexts, ::testing::Values(1.f, 2.f));

TEST(SquareLayoutGrid, ColumnsAndRowsForCommonCounts)
{
    struct Case {
        int children, cols, rows;
    };
    for (const Case c : {Case{1, 1, 1}, {2, 1, 2}, {3, 2, 2}, {4, 2, 2}, {5, 2, 3}, {6, 2, 3}, {7, 3, 3},
                         {10, 3, 4}}) {
        const SquareGrid g = squareLayoutGrid(c.children);
        EXPECT_EQ(g.cols, c.cols) << c.children << " children";
        EXPECT_EQ(g.rows, c.rows) << c.children << " children";
    }
}

TEST_P(LayoutTexts, SquareLayoutFillsRowsFromTheTopRightOfTheLegend)
{
    constexpr float W = 815.f, H = 600.f;
    for (int lw : {0, 15}) {
        for (int n : {1, 2, 3, 5, 6, 7, 10}) {
            SCOPED_TRACE(std::to_string(n) + " children, legend " + std::to_string(lw));
            const std::vector<Rect> r = evaluateAll(squareLayoutTexts(n, lw), W, H);
            ASSERT_EQ(r.size(), static_cast<std::size_t>(n));
            expectTiled(r, static_cast<float>(lw), W, H);
            const SquareGrid g = squareLayoutGrid(n);
            const float cellW = (W - static_cast<float>(lw)) / static_cast<float>(g.cols);
            const float cellH = H / static_cast<float>(g.rows);
            for (int i = 0; i < n; ++i) {
                const int k = i % g.cols, row = i / g.cols;
                EXPECT_NEAR(r[i].x, static_cast<float>(lw) + cellW * static_cast<float>(k), 1.f);
                // Row 0 at the top edge, rows 10 pixels apart.
                EXPECT_NEAR(r[i].y + r[i].h + 10.f, H - cellH * static_cast<float>(row), 1.f);
                EXPECT_NEAR(r[i].w, cellW, 1.f);
            }
        }
    }
}

// Three cells, legend 15 wide, 5 pixels padding: a vertical strip stacks
// cells H/3 - 5 high upward from the bottom, a horizontal one lines cells
// W/3 - 15 wide up from the legend's edge; both 10 pixels short of their cell width.
TEST_P(LayoutTexts, StripsRunFromTheLegendCorner)
{
    struct Case {
        bool vertical;
        float W, H;
        Rect first, step;
    };
    for (const Case c : {Case{true, 500.f, 603.f, {15.f, 0.f, 475.f, 196.f}, {0.f, 201.f, 0.f, 0.f}},
                         Case{false, 900.f, 300.f, {15.f, 0.f, 285.f, 300.f}, {290.f, 0.f, 0.f, 0.f}}}) {
        SCOPED_TRACE(c.vertical ? "vertical" : "horizontal");
        const std::vector<Rect> r = evaluateAll(stripLayoutTexts(3, c.vertical, 15, 5, c.W, c.H), c.W, c.H);
        ASSERT_EQ(r.size(), 3u);
        expectTiled(r, 15.f, c.W, c.H);
        for (int i = 0; i < 3; ++i) {
            const float k = static_cast<float>(i);
            EXPECT_EQ(r[i].x, c.first.x + k * c.step.x);
            EXPECT_EQ(r[i].y, c.first.y + k * c.step.y);
            EXPECT_EQ(r[i].w, c.first.w);
            EXPECT_EQ(r[i].h, c.first.h);
        }
    }
}

TEST_P(LayoutTexts, PlotSitsBesideTheFramesLegends)
{
    const ManualLayoutTexts t = plotFramePlotTexts(15, 30);
    EXPECT_EQ(t.x, "R30");
    EXPECT_EQ(t.y, "R15");
    EXPECT_EQ(t.w, "W 36 - ");
    EXPECT_EQ(t.h, "H 18 - ");
    const Rect r = evaluate(t, 400.f, 300.f);
    EXPECT_EQ(r.x, 30.f);
    EXPECT_EQ(r.y, 15.f);
    EXPECT_EQ(r.w, 364.f);
    EXPECT_EQ(r.h, 282.f);
    // 1.2 times 25 and 45, truncated.
    EXPECT_EQ(plotFramePlotTexts(45, 25).w, "W 30 - ");
    EXPECT_EQ(plotFramePlotTexts(45, 25).h, "H 54 - ");
}

TEST_P(LayoutTexts, ThreeParametersMakeTwoColumnsSharingTheBottomRow)
{
    constexpr float W = 800.f, H = 600.f;
    const PairTriangleLayout t = pairTriangleLayout(W, H, 20, 3, 3);
    EXPECT_EQ(t.expectedCount, 3);
    EXPECT_FALSE(t.countMismatch);
    // s = (600 - 3 * 20) / 2 = 270, step 290, extent 600: centred across, padded at the bottom.
    EXPECT_EQ(t.cellSize, 270);
    const std::vector<Rect> r = evaluateAll(t.cells, W, H);
    ASSERT_EQ(r.size(), 3u);
    expectTiled(r, 0.f, W, H);
    EXPECT_EQ(r[0].x, 100.f);
    EXPECT_EQ(r[0].y, 310.f);
    EXPECT_EQ(r[1].x, 100.f);
    EXPECT_EQ(r[1].y, 20.f);
    EXPECT_EQ(r[2].x, 390.f);
    EXPECT_EQ(r[2].y, 20.f);
    for (const Rect& c : r) {
        EXPECT_EQ(c.w, 270.f);
        EXPECT_EQ(c.h, 270.f);
    }
}

TEST(PairTriangleLayout, FourParametersFillColumnsTopDown)
{
    constexpr float W = 700.f, H = 700.f;
    const PairTriangleLayout t = pairTriangleLayout(W, H, 10, 6, 4);
    const std::vector<Rect> r = evaluateAll(t.cells, W, H);
    ASSERT_EQ(r.size(), 6u);
    expectTiled(r, 0.f, W, H);
    // Columns of 3, 2 and 1 cells, each from its top cell down to the common bottom row.
    const int column[6] = {0, 0, 0, 1, 1, 2};
    const int rowFromBottom[6] = {2, 1, 0, 1, 0, 0};
    const float step = static_cast<float>(t.cellSize + 10);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(r[i].x - r[0].x, step * static_cast<float>(column[i])) << i;
        EXPECT_FLOAT_EQ(r[i].y - r[2].y, step * static_cast<float>(rowFromBottom[i])) << i;
    }
}

TEST(PairTriangleLayout, ChildCountOtherThanThePairs)
{
    struct Case {
        int children, params;
        bool mismatch;
        int usedParams;
        std::size_t cells;
    };
    for (const Case c : {
             Case{3, 4, true, 3, 3},   // a full triangle of 3 tells 3 parameters
             Case{4, 3, true, 3, 3},   // not a triangle: the 4th child is left alone
             Case{0, 3, true, 0, 0},   // nothing to place
             Case{0, 1, false, 0, 0},  // one parameter has no pair
             Case{1, 0, true, 2, 1},
         }) {
        SCOPED_TRACE(std::to_string(c.children) + " children, " + std::to_string(c.params) + " params");
        const PairTriangleLayout t = pairTriangleLayout(600.f, 600.f, 20, c.children, c.params);
        EXPECT_EQ(t.countMismatch, c.mismatch);
        EXPECT_EQ(t.expectedCount, c.params * (c.params - 1) / 2);
        EXPECT_EQ(t.paramCount, c.usedParams);
        EXPECT_EQ(t.cells.size(), c.cells);
    }
}

TEST(PairTriangleLayout, ViewSmallerThanThePaddingsGetsEmptyCells)
{
    const PairTriangleLayout t = pairTriangleLayout(40.f, 30.f, 20, 3, 3);
    EXPECT_EQ(t.cellSize, 0);
    for (const Rect& r : evaluateAll(t.cells, 40.f, 30.f)) {
        EXPECT_EQ(r.w, 0.f);
        EXPECT_EQ(r.h, 0.f);
    }
}

TEST_P(LayoutTexts, CompactAreaFillsTheView)
{
    const ManualLayoutTexts t = compactLayoutTexts(640.f, 480.5f);
    EXPECT_EQ(t.w, "R640.00");
    EXPECT_EQ(t.h, "R480.50");
    const Rect r = evaluate(t, 640.f, 480.5f);
    EXPECT_EQ(r.x, 0.f);
    EXPECT_EQ(r.y, 0.f);
    EXPECT_EQ(r.w, 640.f);
    EXPECT_EQ(r.h, 480.f);
}

}  // namespace
