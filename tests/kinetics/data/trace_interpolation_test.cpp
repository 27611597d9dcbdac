#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/data/trace.h"

namespace {

using kinetics::Trace;

// One row: values t^2 and derivatives 2t at t = 0, 1, 2, 3.
Trace parabola()
{
    Trace t(1);
    for (double time : {0.0, 1.0, 2.0, 3.0}) t.addColumn(time, {time * time}, {2.0 * time});
    return t;
}

TEST(TraceInterpolation, QuinticReproducesParabola)
{
    Trace t = parabola();
    t.polyFit();
    ASSERT_EQ(t.polyCoeffs().size(), 1u * 2u * 6u);

    // Each segment in its own time u = t - ta: t^2 = u^2 from 0, (1 + u)^2 from 1.
    const std::vector<double> exact{0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 0, 0};
    for (std::size_t i = 0; i < t.polyCoeffs().size(); ++i)
        EXPECT_NEAR(t.polyCoeffs()[i], exact[i], 1e-12) << i;

    EXPECT_EQ(t.getElemSLERP(0.5, 0), 0.25);
    EXPECT_EQ(t.getElemSLERP(1.5, 0), 2.25);
    EXPECT_EQ(t.getElemSLERP(-1.0, 0), 1.0);  // segment 0 extrapolated
    EXPECT_EQ(t.getElemSLERP(0.0, 0), 0.0);
    EXPECT_EQ(t.getElemSLERP(1.0, 0), 1.0);
    // The last interval by the cubic Hermite of its two columns; at and after the last time
    // the last value.
    EXPECT_EQ(t.getElemSLERP(2.5, 0), 6.25);
    EXPECT_EQ(t.getElemSLERP(2.75, 0), 7.5625);
    EXPECT_EQ(t.getElemSLERP(3.0, 0), 9.0);
    EXPECT_EQ(t.getElemSLERP(10.0, 0), 9.0);
}

TEST(TraceInterpolation, Linear)
{
    const Trace t = parabola();
    EXPECT_EQ(t.getElemLERP(-1.0, 0), -1.0);  // extrapolated through the first two columns
    EXPECT_EQ(t.getElemLERP(5.0, 0), 9.0);
    EXPECT_EQ(t.getElemLERP(1.0, 0), 1.0);
    EXPECT_EQ(t.getElemLERP(2.5, 0), 6.5);
    EXPECT_EQ(t.getElemLERP(0.25, 0), 0.25);
    EXPECT_EQ(t.getElemLERP(0.0, 0), 0.0);
    EXPECT_EQ(t.getElemLERP(std::numeric_limits<double>::quiet_NaN(), 0), 0.0);  // column 0
}

TEST(TraceInterpolation, StaleCoefficientsFallBackToLinear)
{
    Trace t = parabola();
    t.polyFit();
    t.addColumn(4.0, {16.0}, {8.0});
    EXPECT_EQ(t.getElemSLERP(0.5, 0), 0.5);
    t.polyFit();
    EXPECT_DOUBLE_EQ(t.getElemSLERP(0.5, 0), 0.25);
    EXPECT_DOUBLE_EQ(t.getElemSLERP(2.5, 0), 6.25);
    t.clear();
    EXPECT_FALSE(t.hasPolyCoeffs());
}

TEST(TraceInterpolation, NoCoefficientsWithoutUsableInput)
{
    Trace two(1);
    two.addColumn(0.0, {0.0}, {1.0});
    two.addColumn(1.0, {2.0}, {1.0});

    Trace noDerivs(1);
    for (double time : {0.0, 1.0, 2.0, 3.0}) noDerivs.addColumn(time, {time * time});

    Trace shortDerivs = parabola();
    shortDerivs.derivatives().pop_back();

    for (Trace* t : {&two, &noDerivs, &shortDerivs}) {
        t->polyFit();
        EXPECT_FALSE(t->hasPolyCoeffs());
        for (double time : {-1.0, 0.3, 0.5, 1.7, 2.5, 9.0})
            EXPECT_EQ(t->getElemSLERP(time, 0), t->getElemLERP(time, 0)) << time;
    }

    // A fit over a trace that no longer qualifies drops the old coefficients.
    Trace t = parabola();
    t.polyFit();
    t.clearDerivatives();
    EXPECT_TRUE(t.hasPolyCoeffs());
    t.polyFit();
    EXPECT_FALSE(t.hasPolyCoeffs());
}

TEST(TraceInterpolation, SingleColumnAndBadRows)
{
    Trace one(2);
    one.addColumn(5.0, {3.0, 4.0});
    for (double time : {-10.0, 5.0, 50.0}) {
        EXPECT_EQ(one.getElemLERP(time, 1), 4.0);
        EXPECT_EQ(one.getElemSLERP(time, 1), 4.0);
    }

    Trace t = parabola();
    t.polyFit();
    EXPECT_EQ(t.getElemLERP(0.5, 1), 0.0);
    EXPECT_EQ(t.getElemSLERP(0.5, 1), 0.0);
    EXPECT_EQ(Trace(1).getElemLERP(0.5, 0), 0.0);
    EXPECT_EQ(Trace(1).getElemSLERP(0.5, 0), 0.0);
}

TEST(TraceInterpolation, RowsShareSegmentsAndStayIndependent)
{
    // Row 0: a quintic, which Hermite interpolation on three points reproduces exactly;
    // row 1: t^3 - t.
    auto f0 = [](double x) { return 1.0 - x + 0.5 * x * x * x * x * x; };
    auto d0 = [](double x) { return -1.0 + 2.5 * x * x * x * x; };
    auto f1 = [](double x) { return x * x * x - x; };
    auto d1 = [](double x) { return 3.0 * x * x - 1.0; };
    Trace t(2);
    for (double x : {0.0, 0.5, 1.25, 2.0}) t.addColumn(x, {f0(x), f1(x)}, {d0(x), d1(x)});
    t.polyFit();
    ASSERT_EQ(t.polyCoeffs().size(), 2u * 2u * 6u);
    for (double x : {0.1, 0.4, 0.7, 1.0}) {
        EXPECT_NEAR(t.getElemSLERP(x, 0), f0(x), 1e-12) << x;
        EXPECT_NEAR(t.getElemSLERP(x, 1), f1(x), 1e-12) << x;
    }
}

// Reads of several rows at once are, bit for bit, the rows read one by one: in each segment,
// in the last interval, at and past the ends, at NaN, across a repeated time, without fitted
// segments and with stale ones, and for rows past the last.
TEST(TraceInterpolation, ManyRowsReadAsEachRowAlone)
{
    Trace t(3);
    for (double x : {0.0, 0.4, 1.0, 1.0, 1.7, 2.5, 2.6})
        t.addColumn(x, {std::exp(-x), x * x * x, std::sin(3.0 * x)}, {-std::exp(-x), 3.0 * x * x, 3.0 * std::cos(3.0 * x)});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> times = {-1.0, 0.0, 0.2, 0.4, 0.9, 1.0, 1.3, 2.0, 2.55, 2.6, 3.0, nan};
    const auto expectRowByRow = [&](const char* label) {
        for (double x : times)
            for (std::size_t first = 0; first < 4; ++first) {
                double out[4] = {-7, -7, -7, -7};
                t.getElemsSLERP(x, first, 4 - first, out);
                for (std::size_t r = first; r < 4; ++r)
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(out[r - first]),
                              std::bit_cast<std::uint64_t>(t.getElemSLERP(x, r)))
                        << label << " t=" << x << " row " << r;
            }
    };
    expectRowByRow("linear");
    t.polyFit();
    ASSERT_FALSE(t.polyCoeffs().empty());
    expectRowByRow("fitted");
    t.addColumn(3.0, {0.0, 27.0, 0.4}, {0.0, 27.0, 0.0});
    expectRowByRow("stale");
}

// Late in a long run: a quintic (which the segments reproduce) around t = 1000 over
// intervals of up to 20. A fit in absolute time carries t^5 ~ 1e15 and reads it to about
// 1e-9; each segment in its own scaled time reads it to round-off, and every column exactly.
TEST(TraceInterpolation, ReadsFarFromTimeZeroToRoundOff)
{
    const double t0 = 1000.0, scale = 50.0;
    const auto f = [&](double t) {
        const double s = (t - t0) / scale;
        return 1.0 + s - 0.5 * s * s * s + 0.2 * s * s * s * s * s;
    };
    const auto df = [&](double t) {
        const double s = (t - t0) / scale;
        return (1.0 - 1.5 * s * s + s * s * s * s) / scale;
    };
    const std::vector<double> offsets{0.0, 7.0, 15.0, 30.0, 50.0};
    Trace t(1);
    for (double d : offsets) t.addColumn(t0 + d, {f(t0 + d)}, {df(t0 + d)});
    t.polyFit();

    double worst = 0.0;
    for (int k = 0; k <= 600; ++k) {
        const double time = t0 + 30.0 * k / 600;  // every interval but the last: quintics
        worst = std::max(worst, std::fabs(t.getElemSLERP(time, 0) - f(time)));
    }
    EXPECT_LT(worst, 1e-13);
    for (double d : offsets) EXPECT_EQ(t.getElemSLERP(t0 + d, 0), f(t0 + d)) << d;
}

// Two columns at one time (a mixing step's end and the next step's start): the interval
// before them reads the ending step from its own columns, and from the shared time on the
// trace reads the new step.
TEST(TraceInterpolation, RepeatedTimeSplitsTheTrace)
{
    const auto before = [](double x) { return 2.0 - x + x * x * x; };  // a cubic
    const auto dBefore = [](double x) { return -1.0 + 3.0 * x * x; };
    const auto after = [](double x) { return 5.0 + x * x; };
    const auto dAfter = [](double x) { return 2.0 * x; };
    Trace t(1);
    for (double x : {0.0, 0.5, 1.0}) t.addColumn(x, {before(x)}, {dBefore(x)});
    for (double x : {1.0, 1.5, 2.0, 2.5}) t.addColumn(x, {after(x)}, {dAfter(x)});
    t.polyFit();
    ASSERT_TRUE(t.hasPolyCoeffs());

    for (int k = 0; k < 100; ++k) {
        const double x = 0.01 * k;  // [0, 1)
        EXPECT_NEAR(t.getElemSLERP(x, 0), before(x), 1e-13) << x;
    }
    for (int k = 0; k <= 150; ++k) {
        const double x = 1.0 + 0.01 * k;  // [1, 2.5]
        EXPECT_NEAR(t.getElemSLERP(x, 0), after(x), 1e-13) << x;
    }
}

// A long interval followed by a short one (an integration's truncated last step): a quintic
// through the short one's far column would turn a small error in its rate of change, like a
// stiff species' rate computed from slightly inexact concentrations, into an error hundreds
// of times larger across the long interval. The long interval takes the column before it
// when that interval is comparable, else the cubic Hermite of its own two columns; a much
// longer interval before it (the gap to the previous mixing step, across which the values
// jump) is not used either. Each trace's columns lie on a polynomial its read reproduces.
TEST(TraceInterpolation, ShortNextIntervalLeavesTheLongOneToOtherColumns)
{
    const auto quintic = [](double x) { return 1.0 - 0.3 * x + 0.01 * x * x * x - 1e-5 * x * x * x * x * x; };
    const auto dQuintic = [](double x) { return -0.3 + 0.03 * x * x - 5e-5 * x * x * x * x; };
    const auto cubic = [](double x) { return 1.0 - 0.3 * x + 0.05 * x * x * x; };
    const auto dCubic = [](double x) { return -0.3 + 0.15 * x * x; };
    // The interval read is [6, 12); the next one, [12, 12.1), has the inexact rate at 12.1.
    struct Case {
        const char* name;
        std::vector<double> times;
        bool quintic;       // the columns lie on the quintic, else on the cubic
        double jumpBefore;  // added to the values of the two columns before 6
    };
    const std::vector<Case> cases = {
        {"comparable interval before: quintic", {0.0, 2.0, 6.0, 12.0, 12.1, 13.0}, true, 0.0},
        {"short interval before: cubic", {0.0, 5.5, 6.0, 12.0, 12.1, 13.0}, false, 0.0},
        {"gap and jump before: cubic", {-30.0, -25.0, 6.0, 12.0, 12.1, 13.0}, false, 50.0},
    };
    const double slopeError = 1e-6;
    for (const Case& c : cases) {
        const auto f = [&](double x) { return c.quintic ? quintic(x) : cubic(x); };
        const auto df = [&](double x) { return c.quintic ? dQuintic(x) : dCubic(x); };
        Trace t(1);
        for (std::size_t k = 0; k < c.times.size(); ++k) {
            const double x = c.times[k];
            t.addColumn(x, {f(x) + (k < 2 ? c.jumpBefore : 0.0)}, {df(x) + (k == 4 ? slopeError : 0.0)});
        }
        t.polyFit();
        double worst = 0.0;
        for (int k = 0; k <= 600; ++k) {
            const double x = c.times[2] + (c.times[3] - c.times[2]) * k / 600;
            worst = std::max(worst, std::fabs(t.getElemSLERP(x, 0) - f(x)));
        }
        EXPECT_LT(worst, 1e-11) << c.name;
    }
}

// Reads at a list of times walk along the segments for ascending times and
// search for any others; either way each value is the one read alone, and the
// trace's cubics come back wherever a quintic reads. Three rows (two cubics and
// a third one), irregular columns and a mixing boundary without a gap at t = 5
// (two columns at one time); times dense within segments (runs of a few and of
// hundreds of times in one segment, read four at a time), dense ones that step
// back and go on, sparse across many columns, descending, repeated, outside the
// columns, and NaN; one row, a pair, all three and a block that runs past the
// last row.
TEST(TraceInterpolation, ReadsAtManyTimesMatchReadsOneByOne)
{
    const auto first = [](double x) { return 1.0 + x * (0.5 + x * (-0.2 + 0.03 * x)); };
    const auto dFirst = [](double x) { return 0.5 + x * (-0.4 + 0.09 * x); };
    const auto second = [](double x) { return 2.0 - 0.1 * x * x; };
    const auto dSecond = [](double x) { return -0.2 * x; };
    const auto third = [](double x) { return std::exp(-0.3 * x); };
    const auto dThird = [](double x) { return -0.3 * std::exp(-0.3 * x); };
    Trace fitted(3);
    Trace linear(3);
    std::vector<double> columns;
    for (int c = 0; c <= 40; ++c) columns.push_back(0.25 * c + 0.01 * (c % 3));
    columns.insert(columns.begin() + 20, columns[20]);  // the gapless boundary
    for (double x : columns) {
        fitted.addColumn(x, {first(x), second(x), third(x)}, {dFirst(x), dSecond(x), dThird(x)});
        linear.addColumn(x, {first(x), second(x), third(x)});
    }
    fitted.polyFit();
    ASSERT_TRUE(fitted.hasPolyCoeffs());

    const double last = columns.back();
    const auto range = [](double from, double to, int count) {
        std::vector<double> v;
        for (int k = 0; k < count; ++k) v.push_back(from + (to - from) * k / (count - 1));
        return v;
    };
    const struct {
        const char* name;
        std::vector<double> times;
    } cases[] = {
        {"dense ascending", range(0.0, last, 997)},
        {"hundreds per segment", range(0.0, last, 20011)},
        {"one segment", range(3.01, 3.2, 7)},
        {"dense, back, dense again", [&] {
             std::vector<double> v = range(0.0, last, 997);
             const std::vector<double> again = range(2.0, 3.0, 150);
             v.insert(v.end(), again.begin(), again.end());
             return v;
         }()},
        {"sparse ascending", range(0.1, last - 0.1, 4)},
        {"descending", range(last, 0.0, 53)},
        {"repeated and the boundary", {1.0, 1.0, columns[20], columns[20], columns[21], 7.3, 7.3}},
        {"outside the columns", {-1.0, -0.5, 0.0, last, last + 1.0, 3.0, last + 2.0}},
        {"NaN", {0.3, std::nan(""), 0.2, 0.4}},
    };
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const struct {
        std::size_t first;
        std::size_t count;
    } blocks[] = {{0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {0, 3}, {2, 2}};
    for (const auto& c : cases) {
        for (const Trace* t : {&fitted, &linear}) {
            const std::size_t n = c.times.size();
            std::vector<double> one(n);
            for (std::size_t row = 0; row < 3; ++row) {
                t->getElemSLERPAt(c.times, row, one.data());
                for (std::size_t j = 0; j < n; ++j)
                    ASSERT_EQ(bits(one[j]), bits(t->getElemSLERP(c.times[j], row))) << c.name << " " << c.times[j];
            }
            for (const auto& b : blocks) {
                std::vector<double> block(b.count * n);
                t->getElemsSLERPAt(c.times, b.first, b.count, block.data());
                for (std::size_t j = 0; j < n; ++j)
                    for (std::size_t r = 0; r < b.count; ++r)
                        ASSERT_EQ(bits(block[j * b.count + r]), bits(t->getElemSLERP(c.times[j], b.first + r)))
                            << c.name << " rows " << b.first << "+" << b.count << " at " << c.times[j];
            }
            t->getElemSLERPAt(c.times, 0, one.data());
            std::vector<double> two(n);
            t->getElemSLERPAt(c.times, 1, two.data());
            for (std::size_t j = 0; j < n; ++j) {
                const double x = c.times[j];
                // The quintics stop short of the last interval.
                if (t == &fitted && x >= 0.0 && x < columns[columns.size() - 2]) {
                    EXPECT_NEAR(one[j], first(x), 1e-12) << c.name << " " << x;
                    EXPECT_NEAR(two[j], second(x), 1e-12) << c.name << " " << x;
                }
            }
        }
    }
}

// Reads of blocks of rows at many times against the cubics the trace was made
// of, which both the quintics and the last interval's cubic reproduce, and
// each to the bit the read of its row alone: dense runs far longer than a read
// takes at once (and not a multiple of four), times at and beyond both ends,
// repeated and unsorted times, ascending times that step back and go on (a
// search from a time ahead of the step finds a run that is not one) and NaN.
// Before the first column the first segment extrapolates; at and after the
// last the last column holds.
TEST(TraceInterpolation, BlocksOfRowsReproduceTheirCubicsAtAnyTimes)
{
    constexpr std::size_t kRows = 5;
    const auto cubic = [](std::size_t row, double x) {
        const double a = 0.3 * static_cast<double>(row);
        return 1.0 - a + x * (0.5 + a + x * (-0.2 + 0.1 * a + x * (0.03 - 0.01 * a)));
    };
    const auto slope = [](std::size_t row, double x) {
        const double a = 0.3 * static_cast<double>(row);
        return 0.5 + a + x * (2.0 * (-0.2 + 0.1 * a) + x * 3.0 * (0.03 - 0.01 * a));
    };
    Trace trace(kRows);
    std::vector<double> columns;
    for (int c = 0; c <= 30; ++c) columns.push_back(0.3 * c + 0.02 * (c % 4));
    for (double x : columns) {
        std::vector<double> values, slopes;
        for (std::size_t r = 0; r < kRows; ++r) {
            values.push_back(cubic(r, x));
            slopes.push_back(slope(r, x));
        }
        trace.addColumn(x, values, slopes);
    }
    trace.polyFit();
    ASSERT_TRUE(trace.hasPolyCoeffs());
    const double first = columns.front();
    const double last = columns.back();
    const auto expected = [&](std::size_t row, double x) { return cubic(row, std::min(x, last)); };

    std::vector<double> dense;
    for (int j = 0; j < 3003; ++j) dense.push_back(last * j / 3002.0);
    std::vector<double> unsorted;
    for (int j = 0; j < 401; ++j) unsorted.push_back(std::fmod(0.37 * j * j, last));
    const struct {
        const char* name;
        std::vector<double> times;
    } cases[] = {
        {"dense", dense},
        {"ends and beyond", {first - 0.7, first - 0.1, first, first, 0.1, last - 0.01, last, last, last + 0.5, last + 9.0}},
        {"repeated", {2.0, 2.0, 2.0, 2.0, 2.0, columns[7], columns[7], columns[7], 4.4, 4.4}},
        {"unsorted", unsorted},
        {"dense, back, dense again", [&] {
             std::vector<double> v = dense;
             for (int j = 0; j < 500; ++j) v.push_back(2.0 + j / 499.0);
             return v;
         }()},
        {"NaN", {0.3, 0.31, 0.32, 0.33, std::nan(""), 0.34, 0.35, 0.36, 0.37}},
    };
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const struct {
        std::size_t first;
        std::size_t count;
    } blocks[] = {{0, 1}, {3, 1}, {0, 4}, {1, 4}, {0, 5}};
    for (const auto& c : cases)
        for (const auto& b : blocks) {
            const std::size_t n = c.times.size();
            std::vector<double> out(n * b.count);
            trace.getElemsSLERPAt(c.times, b.first, b.count, out.data());
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t r = 0; r < b.count; ++r) {
                    ASSERT_EQ(bits(out[j * b.count + r]), bits(trace.getElemSLERP(c.times[j], b.first + r)))
                        << c.name << ", rows " << b.first << "+" << b.count << ", row " << b.first + r << " at "
                        << c.times[j];
                    if (std::isnan(c.times[j])) continue;
                    const double want = expected(b.first + r, c.times[j]);
                    ASSERT_NEAR(out[j * b.count + r], want, 1e-12 * (1.0 + std::fabs(want)))
                        << c.name << ", rows " << b.first << "+" << b.count << ", row " << b.first + r << " at "
                        << c.times[j];
                }
        }
}

}  // namespace
