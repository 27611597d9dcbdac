#include <cmath>
#include <limits>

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

    // Segment coefficients against the exact c = (0, 0, 1, 0, 0, 0).
    for (std::size_t i = 0; i < t.polyCoeffs().size(); ++i)
        EXPECT_NEAR(t.polyCoeffs()[i], i % 6 == 2 ? 1.0 : 0.0, 1e-12) << i;

    EXPECT_EQ(t.getElemSLERP(0.5, 0), 0.25);
    EXPECT_EQ(t.getElemSLERP(1.5, 0), 2.25);
    EXPECT_EQ(t.getElemSLERP(-1.0, 0), 1.0);  // segment 0 extrapolated
    EXPECT_EQ(t.getElemSLERP(0.0, 0), 0.0);
    EXPECT_EQ(t.getElemSLERP(1.0, 0), 1.0);
    // Last interval is linear; at and after the last time the last value.
    EXPECT_EQ(t.getElemSLERP(2.5, 0), 6.5);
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

}  // namespace
