// The ramp legend's labels for given best and largest chi2, the normalised
// plot's axes, the 1D reference line's ends and the trace throttle.

#include "plug_pellan/_mox/ui/varidome/varidome_plot_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct LabelCase {
    float r0;
    float r1;
    bool nonlinear;
    std::vector<std::string> texts;
    std::vector<float> v;  // closed forms: m / c (nonlinear), 1 - (c - m) / (R - m) (linear)
};

TEST(VaridomeRampLegend, LabelsStopAtTheLargestChi2)
{
    const std::vector<LabelCase> cases = {
        // R below 1.3 m: the minimum, then R with m / R.
        {1.f, 1.2f, true, {"1 (min)", "1.2 (0.833)"}, {1.f, 1.f / 1.2f}},
        {0.5f, 0.7f, true, {"0.5 (min)", "0.65 (0.77)", "0.7 (0.714)"}, {1.f, 0.5f / 0.65f, 0.5f / 0.7f}},
        {0.5f, 0.7f, false, {"0.5 (min)", "0.65 (0.77)", "0.7 (0.714)"}, {1.f, 0.25f, 0.f}},
        // All four levels below R, then R.
        {2.f, 100.f, true, {"2 (min)", "2.6 (0.77)", "3 (0.67)", "4 (0.50)", "100 (0.02)"},
         {1.f, 2.f / 2.6f, 2.f / 3.f, 0.5f, 0.02f}},
        // Three significant digits.
        {123456.f, 1e6f, true, {"123000 (min)", "160000 (0.77)", "185000 (0.67)", "247000 (0.50)", "1e+06 (0.123)"},
         {1.f, 1.f / 1.3f, 1.f / 1.5f, 0.5f, 0.123456f}},
        // r0 of 0 is taken as 1e-6.
        {0.f, 1.6e-6f, true, {"1e-06 (min)", "1.3e-06 (0.77)", "1.5e-06 (0.67)", "1.6e-06 (0.625)"},
         {1.f, 1.f / 1.3f, 1.f / 1.5f, 0.625f}},
        // A small best chi2 keeps three digits, not seven characters of zeros and four digits.
        {0.0004157f, 0.00311f, true,
         {"0.000416 (min)", "0.00054 (0.77)", "0.000624 (0.67)", "0.000831 (0.50)", "0.00311 (0.134)"},
         {1.f, 1.f / 1.3f, 1.f / 1.5f, 0.5f, 0.0004157f / 0.00311f}},
        // The smallest chi2 above the largest: only R, at v = m / R.
        {2.f, 1.f, true, {"1 (2)"}, {2.f}},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "r0=" << c.r0 << " r1=" << c.r1 << " nonlinear=" << c.nonlinear);
        const auto labels = vdplot::rampLegendLabels(c.r0, c.r1, c.nonlinear);
        ASSERT_EQ(labels.size(), c.texts.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(labels[i].text, c.texts[i]);
            EXPECT_NEAR(labels[i].v, c.v[i], 1e-5f);
        }
    }
}

TEST(VaridomeRampLegend, NoLabelsWithoutAPositiveFiniteLargestChi2)
{
    // m / R would be infinite or NaN.
    EXPECT_TRUE(vdplot::rampLegendLabels(0.f, 0.f, true).empty());
    EXPECT_TRUE(vdplot::rampLegendLabels(1.f, -1.f, false).empty());
    EXPECT_TRUE(vdplot::rampLegendLabels(1.f, std::numeric_limits<float>::infinity(), true).empty());
    EXPECT_TRUE(vdplot::rampLegendLabels(1.f, std::numeric_limits<float>::quiet_NaN(), true).empty());
    // A zero range of the linear map puts both labels at the top, never at NaN.
    const auto flat = vdplot::rampLegendLabels(0.5f, 0.5f, false);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[1].text, "0.5 (1)");
    EXPECT_FLOAT_EQ(flat[1].v, 1.f);
}

TEST(VaridomeNormalizedPlot, AxesWithAndWithoutScales)
{
    // Expand-x on with a scale: the rate in its own units.
    const double shown = vdplot::normalizedDisplayScale(4.0, true);
    EXPECT_DOUBLE_EQ(vdplot::normalizedX(3.0, 4.0, shown), 3.0);
    // Off: the rate over its scale.
    EXPECT_DOUBLE_EQ(vdplot::normalizedX(3.0, 4.0, vdplot::normalizedDisplayScale(4.0, false)), 0.75);
    // No scale: the raw rate either way.
    EXPECT_DOUBLE_EQ(vdplot::normalizedX(3.0, 0.0, vdplot::normalizedDisplayScale(0.0, true)), 3.0);
    EXPECT_DOUBLE_EQ(vdplot::normalizedY(3.0, 4.0), 0.75);
    EXPECT_DOUBLE_EQ(vdplot::normalizedY(3.0, -1.0), 3.0);
}

TEST(VaridomeProfilePlot, ReferenceLineReachesPastThePoints)
{
    EXPECT_FLOAT_EQ(vdplot::referenceLineStart(1.f), 0.5f);
    EXPECT_FLOAT_EQ(vdplot::referenceLineStart(-1.f), -2.f);
    EXPECT_FLOAT_EQ(vdplot::referenceLineEnd(3.f), 6.f);
    EXPECT_FLOAT_EQ(vdplot::referenceLineEnd(-1.f), -0.5f);
}

TEST(VaridomeNormalizedPlot, TraceSwitchAndThrottle)
{
    EXPECT_FALSE(vdplot::traceSwitchOn(nullptr));
    EXPECT_FALSE(vdplot::traceSwitchOn(""));
    EXPECT_FALSE(vdplot::traceSwitchOn("0"));
    EXPECT_TRUE(vdplot::traceSwitchOn("00"));
    EXPECT_TRUE(vdplot::traceSwitchOn("1"));

    vdplot::TraceThrottle throttle;
    std::vector<int> traced;
    for (int call = 1; call <= 480; ++call)
        if (throttle.next(1001)) traced.push_back(call);
    EXPECT_EQ(traced, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 120, 240, 360, 480}));
    // Each plot counts on its own.
    EXPECT_TRUE(throttle.next(3002));
}

}  // namespace

// The ramp bar stands inside its view with a usable height, for two
// parameters too (one area: per pair or compact), and keeps its place above
// the triangle of three or more parameters. With two parameters the layout
// keeps a column free beside the area: there the bar and its labels cover no
// part of the area.
TEST(VaridomeRampPlace, InsideTheViewWithAHeightForEveryLayout)
{
    struct Case {
        const char* what;
        float viewW, viewH, x, y, w, h;
        int areas, params;
        bool compact;
    };
    const float legendWidth = 110.f;
    const float reserve = vdplot::rampReserveBeside(2, legendWidth);
    const Case cases[] = {
        {"two parameters, per pair", 584, 469, 77, 20, 430, 430, 1, 2, false},
        {"two parameters, compact", 584, 469, 0, 0, 584, 469, 1, 2, true},
        {"two parameters in a narrow view, per pair", 391, 476, 20, 20, 391 - reserve - 40, 391 - reserve - 40, 1, 2,
         false},
        {"two parameters in a narrow view, compact", 391, 476, 0, 0, 391 - reserve, 476, 1, 2, true},
        {"three parameters, compact", 584, 700, 0, 0, 584, 700, 1, 3, true},
        {"three parameters, per pair", 584, 469, 240, 20, 200, 200, 3, 3, false},
        {"four parameters, per pair", 800, 700, 480, 20, 140, 140, 6, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vdplot::RampPlace p =
            vdplot::rampLegendPlace(c.viewW, c.viewH, c.x, c.y, c.w, c.h, c.areas, c.params, c.compact, legendWidth);
        EXPECT_GE(p.height, 40.f);
        EXPECT_GE(p.x, 0.f);
        EXPECT_LE(p.x + legendWidth, c.viewW);  // bar and labels
        EXPECT_GE(p.y, 0.f);
        EXPECT_LE(p.y + p.height, c.viewH);
        if (c.params == 2 && c.x + c.w + reserve <= c.viewW) {
            EXPECT_GE(p.x, c.x + c.w) << "beside the area";
        }
        // Over the triangle's last area the lowest label, printed 5 px below the
        // bar's end and hanging its descent further, stays off the area and the
        // selection frame along its top.
        if (c.areas >= 2) {
            EXPECT_GE(p.y - 5.f - 5.f, c.y + c.h) << "clear of the area below";
        }
    }
    // Above the last cell of the triangle, clear of its top, as tall as a cell, while it fits.
    const vdplot::RampPlace tri = vdplot::rampLegendPlace(800, 900, 480, 20, 140, 140, 3, 3, false, legendWidth);
    EXPECT_FLOAT_EQ(tri.x, 494.f);
    EXPECT_FLOAT_EQ(tri.y, 160.f + vdplot::kRampClearAbove);
    EXPECT_FLOAT_EQ(tri.height, 140.f);
    // Only the single area of two parameters has the bar beside it.
    EXPECT_FLOAT_EQ(reserve, legendWidth + vdplot::kRampMargin);
    EXPECT_FLOAT_EQ(vdplot::rampReserveBeside(3, legendWidth), 0.f);
}

// A rotated title stands beside the span it labels, inside its widget: a wide,
// low view (where centring along the width put it past the top) and a tall
// strip (where it sat at the bottom).
TEST(VaridomePlotRules, RotatedLegendCentredOnItsSpanAndInside)
{
    EXPECT_FLOAT_EQ(vdplot::rotatedLegendStart(0, 240, 80, 240), 80.f);
    EXPECT_FLOAT_EQ(vdplot::rotatedLegendStart(0, 660, 95, 660), 282.5f);
    // A frame's plot from 30 to 30 + 170 of a 206-pixel frame.
    EXPECT_FLOAT_EQ(vdplot::rotatedLegendStart(30, 170, 20, 206), 105.f);
    // Longer than the span: it keeps inside the widget, from 0 when longer still.
    EXPECT_FLOAT_EQ(vdplot::rotatedLegendStart(40, 60, 60, 90), 30.f);
    EXPECT_FLOAT_EQ(vdplot::rotatedLegendStart(0, 50, 100, 60), 0.f);
}

// The normalised plots' names stand inside the plot, clear of the y numbers
// on the left and the x numbers at the bottom, in the corner whose box covers
// the fewest marks.
TEST(VaridomePlotRules, NamesLegendInsideThePlotOverTheFewestMarks)
{
    const float W = 200, H = 600, boxW = 50, boxH = 40, numbersW = 30, numbersH = 18;
    const auto inside = [&](const vdplot::LegendBox& b) {
        EXPECT_GE(b.x, numbersW);
        EXPECT_LE(b.x + boxW, W);
        EXPECT_GE(b.y, numbersH);
        EXPECT_LE(b.y + boxH, H);
    };
    struct Case {
        const char* what;
        std::vector<vdplot::PixelPoint> marks;
        bool right, top;
    };
    const Case cases[] = {
        {"no marks: top right", {}, true, true},
        {"marks at the top right (all at 1): bottom right", {{180, 570}, {175, 565}}, true, false},
        {"marks along the whole right side: top left", {{180, 570}, {180, 30}}, false, true},
        {"every corner taken: the one covering fewest", {{180, 570}, {180, 575}, {180, 30}, {40, 570}, {40, 575},
                                                         {40, 30}, {45, 30}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vdplot::LegendBox b = vdplot::namesLegendPlace(c.marks, W, H, boxW, boxH, numbersW, numbersH);
        inside(b);
        EXPECT_EQ(b.x + boxW / 2 > W / 2, c.right);
        EXPECT_EQ(b.y + boxH / 2 > H / 2, c.top);
    }
    // A plot narrower than the box: its left end stays inside.
    const vdplot::LegendBox narrow = vdplot::namesLegendPlace({}, 30, 600, boxW, boxH, numbersW, numbersH);
    EXPECT_GE(narrow.x, 0.f);
}

// Marks drawn in turn at one place: each shows as a ring around the next.
TEST(VaridomePlotRules, ConcentricMarksShrinkByARing)
{
    EXPECT_FLOAT_EQ(vdplot::concentricMarkSize(0, 1, 4, 3), 4.f);
    EXPECT_FLOAT_EQ(vdplot::concentricMarkSize(0, 3, 4, 3), 10.f);
    EXPECT_FLOAT_EQ(vdplot::concentricMarkSize(1, 3, 4, 3), 7.f);
    EXPECT_FLOAT_EQ(vdplot::concentricMarkSize(2, 3, 4, 3), 4.f);
}

// On a short bar the middle labels that would run into a neighbour give way;
// the best chi2 and the largest one always show.
TEST(VaridomeRampLegend, LabelsKeepALineApartOnAShortBar)
{
    // r0 0.5, r1 2.02, nonlinear: values 1, 0.77, 0.67, 0.5 and 0.248.
    const auto all = vdplot::rampLegendLabels(0.5f, 2.02f, true);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(vdplot::rampLabelsApart(all, 400, 13).size(), 5u);
    const auto kept = vdplot::rampLabelsApart(all, 100, 13);
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept.front().text, all.front().text);
    EXPECT_EQ(kept.back().text, all.back().text);
    for (std::size_t i = 1; i < kept.size(); ++i)
        EXPECT_GE(std::fabs(kept[i - 1].v - kept[i].v) * 100, 13.f) << kept[i].text;
}
