// Grid lists through the recorder: lines (ends, width, colour) and labels
// (pixel position, text), no pixels read.
#include "oxulib/gfx/zplotgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    bool small = false;
};

class Recorder : public ZPlotGridSink {
public:
    // World to pixels: (x - ox) / pw, (y - oy) / ph.
    double ox = 0, oy = 0, pw = 1, ph = 1;
    std::vector<Line> lines;
    std::vector<Label> labels;
    bool hasSmall = true;
    bool small = false;
    void line(double x0, double y0, double x1, double y1, float width, const float*) override {
        lines.push_back({x0, y0, x1, y1, width});
    }
    void label(float px, float py, const std::string& text) override { labels.push_back({px, py, text, small}); }
    // Seven pixels a character, lines of twelve; in the small font five and nine.
    float textWidth(const std::string& text) override { return (small ? 5.f : 7.f) * static_cast<float>(text.size()); }
    float lineHeight() override { return small ? 9.f : 12.f; }
    bool selectSmallNumbers(bool s) override {
        small = s && hasSmall;
        return small == s;
    }
    static double width(const Label& l) { return (l.small ? 5.0 : 7.0) * l.text.size(); }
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

// With both axes labelled: x numbers stand on the bottom row (py 0), y numbers above it.
std::vector<Label> labelsAt(const std::vector<Label>& all, bool xAxis) {
    std::vector<Label> out;
    for (const Label& l : all)
        if ((std::fabs(l.py) < 1e-3) == xAxis) out.push_back(l);
    return out;
}

// Whatever the range and size: at least four numbers per axis, each inside
// the plot, none overlapping the next, at multiples of 1, 2 or 5 times a
// power of ten, and major lines at the same step.
TEST_F(Grid, EveryAxisShowsFourNumbersApartAndInside) {
    struct Case {
        double lo, hi;
        double pixels;
    };
    const Case cases[] = {
        {0, 10, 500},   {0, 180, 300},      {0, 100, 120},  {-0.003, 0.0125, 400}, {1.7, 2.08, 110},
        {0, 2.5, 560},  {1e5, 3.5e5, 400},  {0.4, 1.6, 160}, {-1, 1, 1000},         {0.95, 1.002, 200},
        // Narrow: four numbers apart only in the smaller font.
        {1.2, 3.5, 100}, {12, 47, 100},     {0.001, 1.7, 175}, {0.3, 1.3, 90},  {0.001, 1.8, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi << " over " << c.pixels);
        const double p = (c.hi - c.lo) / c.pixels;
        for (bool xAxis : {true, false}) {
            rec = Recorder{};
            rec.ox = c.lo;
            rec.oy = c.lo;
            rec.pw = rec.ph = p;
            plotGridlinesLinLog(c.lo, c.lo, c.hi, c.hi, p, p, 0, 0, 1, xAxis ? 0 : 1, xAxis ? 1 : 0);
            const std::vector<Label>& labels = rec.labels;
            if (labels.size() < 4) {
                ADD_FAILURE() << labels.size() << " numbers on " << (xAxis ? "x" : "y");
                continue;
            }
            for (std::size_t i = 0; i < labels.size(); i++) {
                const Label& l = labels[i];
                const double start = xAxis ? l.px : l.py;
                const double extent = xAxis ? Recorder::width(l) : 12.0;
                EXPECT_GE(start, 0) << l.text;
                EXPECT_LE(start + extent, c.pixels + 1e-3) << l.text;
                if (i > 0) {
                    const Label& prev = labels[i - 1];
                    const double prevEnd = (xAxis ? prev.px + Recorder::width(prev) : prev.py + 12.0);
                    EXPECT_LT(prevEnd, start) << prev.text << " / " << l.text;
                }
                // The text is the value of the position it stands at.
                const double value = c.lo + (start - (xAxis ? 2 : 0)) * p;
                EXPECT_NEAR(std::stod(l.text), value, 1e-6 * (c.hi - c.lo)) << l.text;
            }
            const double step = std::stod(labels[1].text) - std::stod(labels[0].text);
            const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
            EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 ||
                        std::fabs(mantissa - 5) < 1e-6)
                << step;
            if (xAxis) {
                const std::vector<double> majors = rec.verticalMajors();
                ASSERT_GE(majors.size(), 2u);
                EXPECT_NEAR(majors[1] - majors[0], step, 1e-9 * step);
            }
        }
    }
}

TEST_F(Grid, ChosenSpacings) {
    // 0..10 over 500 px: steps of 2 (100 px apart); 10 itself would end past the edge.
    rec.pw = 10.0 / 500;
    plotGridlinesLinLog(0, -100, 10, 100, rec.pw, 1, 0, 0, 0, 0, 1);
    std::vector<std::string> texts;
    for (const Label& l : rec.labels) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "2", "4", "6", "8"}));
    EXPECT_EQ(rec.verticalMajors(), range(0, 10, 2));
    // Minor lines split a step of 2 in four.
    int minorsInFirstStep = 0;
    for (const Line& l : rec.lines) minorsInFirstStep += l.width == 1 && l.x0 == l.x1 && l.x0 > 0 && l.x0 < 2;
    EXPECT_EQ(minorsInFirstStep, 3);

    // A y axis of 0..180 over 300 px: more than "0" and "100" (a step of 50, 83 px apart).
    rec = Recorder{};
    plotGridlinesLinLog(0, 0, 1, 180, 1.0 / 400, 180.0 / 300, 0, 0, 1, 1, 0);
    texts.clear();
    for (const Label& l : rec.labels) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "50", "100", "150"}));
}

// An x axis too narrow for four numbers apart in the normal font draws all
// of its numbers in the smaller one; wide axes and sinks without one keep
// the normal font and its steps.
TEST_F(Grid, NarrowXAxisTakesTheSmallerNumbers) {
    auto xLabels = [this](double lo, double hi, double pixels, bool hasSmall) {
        rec = Recorder{};
        rec.hasSmall = hasSmall;
        rec.ox = lo;
        rec.pw = (hi - lo) / pixels;
        plotGridlinesLinLog(lo, 0, hi, 1, rec.pw, 0.01, 0, 0, 1, 0, 1);
        EXPECT_FALSE(rec.small);  // left in the normal font
        return rec.labels;
    };
    auto texts = [](const std::vector<Label>& labels, bool small) {
        std::vector<std::string> t;
        for (const Label& l : labels) {
            EXPECT_EQ(l.small, small) << l.text;
            t.push_back(l.text);
        }
        return t;
    };
    // 1.2 .. 3.5 over 100 px: a step of 0.5 is 21.7 px, "2.5" needs 21 + 3 in
    // the normal font, 15 + 3 in the small one.
    EXPECT_EQ(texts(xLabels(1.2, 3.5, 100, true), true), (std::vector<std::string>{"1.5", "2", "2.5", "3"}));
    EXPECT_EQ(rec.verticalMajors(), range(1.5, 3.5, 0.5));
    EXPECT_EQ(texts(xLabels(1.2, 3.5, 100, false), false), (std::vector<std::string>{"2", "3"}));
    // 0 lies 0.07 px left of the range: it labels the left end.
    EXPECT_EQ(texts(xLabels(0.001, 1.8, 130, true), true), (std::vector<std::string>{"0", "0.5", "1", "1.5"}));
    // Twice as wide: four apart in the normal font.
    EXPECT_EQ(texts(xLabels(1.2, 3.5, 200, true), false), (std::vector<std::string>{"1.5", "2", "2.5", "3"}));
    // Three decades are all a log axis has: the smaller font adds none.
    rec = Recorder{};
    rec.pw = 0.01;
    plotGridlinesLinLog(0, 0, 3, 1, 0.01, 0.01, 1, 0, 1, 0, 1);
    EXPECT_EQ(texts(rec.labels, false), (std::vector<std::string>{"1e0", "1e1", "1e2"}));
}

// A short y axis (a plot in a strip): its numbers follow each other as
// closely as their digits allow, not a whole line apart, so four show where
// they fit; each whole line stays inside the plot.
TEST_F(Grid, ShortYAxisSpacesNumbersByTheirDigits) {
    struct DigitRecorder : Recorder {
        float digitHeight() override { return 9.f; }
    };
    DigitRecorder digits;
    plotGridSetSink(&digits);
    // 0.4 .. 1 over 80 px: steps of 0.1 are 13.3 px, less than a line and
    // its gap (14 px) but more than the digits and theirs (11 px).
    digits.ph = 0.6 / 80;
    digits.oy = 0.4;
    plotGridlinesLinLog(0, 0.4, 1, 1.0, 1.0 / 200, digits.ph, 0, 0, 1, 1, 0);
    std::vector<std::string> texts;
    for (const Label& l : digits.labels) {
        texts.push_back(l.text);
        EXPECT_LE(l.py + 12, 80 + 1e-3) << l.text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"0.4", "0.5", "0.6", "0.7", "0.8", "0.9"}));
    plotGridSetSink(&rec);
}

TEST_F(Grid, NumbersKeepTheRoomOfButtonsAndTitles) {
    // 0..1 over 200 x 200 px; the top 30 px and the right 40 px are taken.
    rec.pw = rec.ph = 1.0 / 200;
    plotGridlinesLinLog(0, 0, 1, 1, rec.pw, rec.ph, 0, 0, 1, 0, 0, PlotLabelRoom{30, 40});
    for (const Label& l : labelsAt(rec.labels, false)) EXPECT_LE(l.py + 12, 170 + 1e-3) << l.text;
    for (const Label& l : labelsAt(rec.labels, true)) EXPECT_LE(l.px + Recorder::width(l), 160 + 1e-3) << l.text;
    // The lowest y number stands above the row of x numbers.
    for (const Label& l : labelsAt(rec.labels, false)) EXPECT_GE(l.py, 12) << l.text;
    EXPECT_GE(labelsAt(rec.labels, false).size(), 4u);
    EXPECT_GE(labelsAt(rec.labels, true).size(), 4u);
}

// Margins left and below: the y numbers right-aligned left of the data area,
// the x numbers under it, no line outside it; the width query names the
// widest y number drawn.
TEST_F(Grid, WithMarginsTheNumbersStandOutsideTheDataArea) {
    // Data 0..1 over 200 x 200 px, whose lower left is the projected origin.
    rec.pw = rec.ph = 1.0 / 200;
    PlotLabelRoom room;
    room.left = 30;
    room.bottom = 14;
    plotGridlinesLinLog(0, 0, 1, 1, rec.pw, rec.ph, 0, 0, 1, 0, 0, room);
    std::vector<Label> xs, ys;
    for (const Label& l : rec.labels) (std::fabs(l.py + 14) < 1e-3 ? xs : ys).push_back(l);
    ASSERT_GE(xs.size(), 4u);
    ASSERT_GE(ys.size(), 4u);
    EXPECT_EQ(xs.size() + ys.size(), rec.labels.size());
    double widest = 0;
    for (const Label& l : ys) {
        const double right = l.px + rec.textWidth(l.text);
        EXPECT_NEAR(right, -3, 1e-3) << l.text;
        EXPECT_GE(l.px, -30) << l.text;
        widest = std::max(widest, static_cast<double>(rec.textWidth(l.text)));
    }
    // Nothing keeps the lowest y number up: the x numbers have their own row.
    EXPECT_NEAR(ys.front().py, 0, 1e-3);
    EXPECT_EQ(ys.front().text, "0");
    EXPECT_DOUBLE_EQ(plotGridYLabelsWidth(0, 1, rec.ph, 0, 0, room), widest);
    for (const Line& l : rec.lines) {
        EXPECT_TRUE(l.x0 >= 0 && l.x1 <= 1 && l.y0 >= 0 && l.y1 <= 1) << l.x0 << "," << l.y0 << " " << l.x1 << "," << l.y1;
    }
}

TEST_F(Grid, LogarithmicDecades) {
    // Exponents 0..3 over 300 px, y exponents 0..2 over 200 px.
    rec.pw = rec.ph = 0.01;
    plotGridlinesLinLog(0, 0, 3, 2, 0.01, 0.01, 1, 1, 0, 0, 0);
    EXPECT_EQ(rec.verticalMajors(), range(0, 3, 1));
    std::vector<std::string> xl, yl;
    for (const Label& l : rec.labels) (l.text.rfind("10e", 0) == 0 ? yl : xl).push_back(l.text);
    // 1e3 would end past the right edge.
    EXPECT_EQ(xl, (std::vector<std::string>{"1e0", "1e1", "1e2"}));
    EXPECT_EQ(yl, (std::vector<std::string>{"10e1"}));
    // Minor lines above the decade 1 at log10(2) .. log10(9).
    std::vector<double> minors;
    for (const Line& l : rec.lines)
        if (l.width == 1 && l.x0 == l.x1 && l.x0 > 1 && l.x0 < 2) minors.push_back(l.x0 - 1);
    ASSERT_EQ(minors.size(), 8u);
    EXPECT_NEAR(minors.front(), std::log10(2.0), 1e-9);
    EXPECT_NEAR(minors.back(), std::log10(9.0), 1e-9);
    // The exponent 0 is the value 1: no axis line there.
    EXPECT_EQ(rec.count(4), 0);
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

// The thick x = 0 axis (4 pixels wide) never lies over a y number: numbers
// whose column it crosses move right of it; an axis clear of them moves nothing.
TEST_F(Grid, YNumbersStandClearOfTheZeroAxis) {
    struct Case {
        double x0;        // left end of a 0..10-wide range over 500 pixels
        double axisPx;    // where x = 0 is drawn
        bool moved;
    };
    const Case cases[] = {{0.0, 0.0, false}, {-0.2, 10.0, true}, {-0.3, 15.0, true}, {-1.0, 50.0, false}, {-5.0, 250.0, false}};
    for (const Case& c : cases) {
        rec.lines.clear();
        rec.labels.clear();
        rec.ox = c.x0;
        rec.oy = 0;
        rec.pw = 0.02;
        rec.ph = 0.004;
        plotGridlinesLinLog(c.x0, 0, c.x0 + 10, 1, 0.02, 0.004, 0, 0, 1, 1, 0);
        ASSERT_FALSE(rec.labels.empty());
        for (const Label& l : rec.labels) {
            const double right = l.px + rec.textWidth(l.text);
            const bool clear = right <= c.axisPx - 2 || l.px >= c.axisPx + 2;
            EXPECT_TRUE(clear) << "x0 " << c.x0 << ": \"" << l.text << "\" at " << l.px;
            EXPECT_EQ(l.px > 2.5f, c.moved) << "x0 " << c.x0;
        }
    }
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
