// Grid lists through the recorder: lines (ends, width, colour) and labels
// (pixel position, text), no pixels read.
#include "oxulib/gfx/zplotgrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Line {
    double x0, y0, x1, y1;
    float width;
};
struct Label {
    float px, py;
    std::string text;
};

class Recorder : public ZPlotGridSink {
public:
    // World to pixels: (x - ox) / pw, (y - oy) / ph.
    double ox = 0, oy = 0, pw = 1, ph = 1;
    std::vector<Line> lines;
    std::vector<Label> labels;
    void line(double x0, double y0, double x1, double y1, float width, const float*) override {
        lines.push_back({x0, y0, x1, y1, width});
    }
    void label(float px, float py, const std::string& text) override { labels.push_back({px, py, text}); }
    void project(double x, double y, double& wx, double& wy) override {
        wx = (x - ox) / pw;
        wy = (y - oy) / ph;
    }
    std::vector<double> verticalMajors() const {
        std::vector<double> v;
        for (const Line& l : lines)
            if (l.width == 2 && l.x0 == l.x1) v.push_back(l.x0);
        return v;
    }
    std::vector<std::string> labelTexts(bool xAxis, double y0Pixel) const {
        std::vector<std::string> t;
        for (const Label& l : labels)
            if ((std::fabs(l.py - y0Pixel) < 1e-3) == xAxis) t.push_back(l.text);
        return t;
    }
    int count(float width) const {
        int n = 0;
        for (const Line& l : lines) n += l.width == width;
        return n;
    }
};

class Grid : public ::testing::Test {
protected:
    void SetUp() override { plotGridSetSink(&rec); }
    void TearDown() override { plotGridSetSink(nullptr); }
    Recorder rec;
};

std::vector<double> range(double from, double to, double step) {
    std::vector<double> v;
    for (double x = from; x <= to + 1e-9; x += step) v.push_back(x);
    return v;
}

TEST_F(Grid, LinearSpacingsAndLabels) {
    struct Case {
        double x1;
        std::vector<double> majors;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {10, range(0, 11, 1), {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
        {50, range(0, 60, 10), {"10", "20", "30", "40", "50", "60"}},
        {1, range(0, 1.1, 0.1), {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1", "1.1"}},
        {5, range(0, 6, 1), {"1", "2", "3", "4", "5", "6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1);
        rec.lines.clear();
        rec.labels.clear();
        rec.pw = c.x1 / 500;
        plotGridlinesLinLog(0, -100, c.x1, 100, rec.pw, 1, 0, 0, 0, 0, 1);
        std::vector<double> majors = rec.verticalMajors();
        ASSERT_EQ(majors.size(), c.majors.size());
        for (std::size_t i = 0; i < majors.size(); i++) EXPECT_NEAR(majors[i], c.majors[i], 1e-9);
        EXPECT_EQ(rec.labelTexts(true, -100), c.labels);
        // Labels sit 2 pixels right of their line, at the bottom edge.
        EXPECT_NEAR(rec.labels[0].px, c.majors[1] / rec.pw + 2, 1e-3);
    }
}

TEST_F(Grid, LogarithmicDecades) {
    plotGridlinesLinLog(0, 0, 3, 2, 0.01, 0.01, 1, 1, 0, 0, 0);
    EXPECT_EQ(rec.verticalMajors(), range(0, 4, 1));
    // Told apart by their texts: the y label of the decade 0 also sits on the bottom row.
    std::vector<std::string> xl, yl;
    for (const Label& l : rec.labels) (l.text.rfind("10e", 0) == 0 ? yl : xl).push_back(l.text);
    EXPECT_EQ(xl, (std::vector<std::string>{"1e1", "1e2", "1e3", "1e4"}));
    EXPECT_EQ(yl.front(), "10e0");
    // Minor lines above the decade 1 at log10(2) .. log10(9).
    std::vector<double> minors;
    for (const Line& l : rec.lines)
        if (l.width == 1 && l.x0 == l.x1 && l.x0 > 1 && l.x0 < 2) minors.push_back(l.x0 - 1);
    ASSERT_EQ(minors.size(), 8u);
    EXPECT_NEAR(minors.front(), std::log10(2.0), 1e-9);
    EXPECT_NEAR(minors.back(), std::log10(9.0), 1e-9);
}

TEST_F(Grid, ZeroLabelsAxesAndSkips) {
    rec.ox = rec.oy = -5;
    rec.pw = rec.ph = 0.02;
    plotGridlinesLinLog(-5, -5, 5, 5, 0.02, 0.02, 0, 0, 1, 1, 0);
    EXPECT_EQ(rec.count(1), 0);  // skipMinor
    EXPECT_EQ(rec.count(4), 2);  // the axes
    EXPECT_GT(rec.count(2), 0);
    bool zero = false;
    for (const Label& l : rec.labels) zero = zero || l.text == "0";
    EXPECT_TRUE(zero);  // linear y axis labels its 0
    for (const Label& l : rec.labels) EXPECT_NEAR(l.px, 2, 1e-3);  // only y labels, at the left edge

    rec.lines.clear();
    rec.labels.clear();
    plotGridlinesLinLog(0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0);
    plotGridlinesLinLog(0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0);
    plotGridlines(2, 0, 1, 1, 1, 1);
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_TRUE(rec.labels.empty());
}

TEST_F(Grid, SinglePrecisionFormExtendsOneStepBeyondEachEnd) {
    rec.pw = rec.ph = 0.02f;
    plotGridlines(0, 0, 10, 10, 0.02f, 0.02f);
    std::vector<double> majors = rec.verticalMajors();
    ASSERT_FALSE(majors.empty());
    EXPECT_NEAR(majors.front(), -1, 1e-5);
    EXPECT_NEAR(majors.back(), 11, 1e-5);
    bool hasZeroX = false;
    for (const Label& l : rec.labels) hasZeroX = hasZeroX || (l.text == "0" && l.py > 5.5f);
    EXPECT_FALSE(hasZeroX);
}

TEST(GridColours, BytesAreScaled) {
    plotGridMajorColor3ub(255, 0, 51);
    EXPECT_FLOAT_EQ(gridMajorColor[0], 1);
    EXPECT_FLOAT_EQ(gridMajorColor[2], 0.2f);
    plotGridMajorColor3f(0.2f, 0.2f, 0.2f);
}

}  // namespace
