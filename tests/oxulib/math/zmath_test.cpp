/*
 * Checks the scalar, statistical, geometric and signal routines of zmath against hand-worked cases
 * and reference values from numpy and scipy. Most tests call a routine on a small fixed input and
 * compare with a tolerance suited to its precision, or exactly where the result must be. Outputs
 * are often preset to a marker value, so that a refused or empty call can be seen to leave them
 * alone. Several routines work in place or take byte strides, and those tests also check the
 * elements that must stay untouched.
 */
#include "oxulib/math/zmath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

TEST(ZMathIntegers, PowersOfTwoAndRounding) {
    // Zero and INT_MIN count as powers of two, as n & (n - 1) gives 0 for both. The next power is
    // at least 2, even for negative input, and is 0 once it would pass 2^30, the largest power an
    // int can hold.
    const struct { int n; int isPow2; int next; } cases[] = {
        {0, 1, 2}, {6, 0, 8}, {1024, 1, 1024}, {-7, 0, 2}, {2, 1, 2}, {3, 0, 4}, {1025, 0, 2048},
        {(1 << 30) + 1, 0, 0}, {1 << 30, 1, 1 << 30}, {INT_MIN, 1, 2}, {INT_MAX, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zmathIsPow2(c.n), c.isPow2) << c.n;
        EXPECT_EQ(zmathNextPow2(c.n), c.next) << c.n;
    }
    // Halves round upward, toward positive infinity: -2.5 gives -2 and 2.5 gives 3.
    EXPECT_EQ(zmathRoundToInt(-2.5), -2);
    EXPECT_EQ(zmathRoundToInt(2.5), 3);
    EXPECT_EQ(zmathRoundToInt(2.4999), 2);
    EXPECT_EQ(zmathRoundToInt(-0.5f), 0);
    // Outside int or NaN: the minimum, never an undefined cast.
    EXPECT_EQ(zmathRoundToInt(1e300), INT_MIN);
    EXPECT_EQ(zmathRoundToInt(std::nan("")), INT_MIN);
    // Rounding gives 2147483648, one more than INT_MAX, so this counts as out of range.
    EXPECT_EQ(zmathRoundToInt(2147483647.7), INT_MIN);
    EXPECT_NEAR(zmathDegToRadD(180.0), M_PI, 1e-15);
    EXPECT_NEAR(zmathRadToDegF(float(M_PI)), 180.0f, 1e-4);
}

TEST(ZMathAngles, NormalisationEndsForEveryInput) {
    const double twoPi = 6.283185307179586;
    EXPECT_NEAR(zmathAngleNormalizeD(-0.5), twoPi - 0.5, 1e-15);
    EXPECT_NEAR(zmathAngleNormalizeD(7.0), 7.0 - twoPi, 1e-15);
    // Two turns leave -13 + 12.57 = -0.43, still negative, so a third is needed and gives about
    // 5.85.
    EXPECT_NEAR(zmathAngleNormalizeF(-13.0f), -13.0f + 3 * 6.2831855f, 1e-5);
    EXPECT_NEAR(zmathAngleNormalize(20.0f), 20.0f - 3 * 6.2831855f, 1e-5);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(zmathAngleNormalizeD(inf), inf);
    EXPECT_EQ(zmathAngleNormalizeD(-inf), -inf);
    EXPECT_TRUE(std::isnan(zmathAngleNormalizeD(std::nan(""))));
    EXPECT_TRUE(std::isinf(zmathAngleNormalizeF(std::numeric_limits<float>::infinity())));
    // Repeated subtraction would never end here. Doubles near 1e17 are 16 apart, so taking away
    // 6.28 rounds back to the same value.
    for (double huge : {1e300, -1e300, 1e17}) {
        const double r = zmathAngleNormalizeD(huge);
        EXPECT_GE(r, 0.0);
        // The upper bound is inclusive because rounding can land on the full turn itself.
        EXPECT_LE(r, twoPi);
    }
    const float rf = zmathAngleNormalize(-3e38f);
    EXPECT_GE(rf, 0.0f);
    EXPECT_LE(rf, 6.2831855f);
}

TEST(ZMathComparators, OrderAndNaN) {
    const double a = 1, b = 2, n = std::nan("");
    EXPECT_EQ(doubleCompare(&a, &b), -1);
    EXPECT_EQ(doubleCompare(&b, &a), 1);
    // Each ordered comparison with NaN is false, so neither branch is taken and the pair counts as
    // equal.
    EXPECT_EQ(doubleCompare(&a, &n), 0);
    const float fa = 3, fb = 3;
    EXPECT_EQ(floatCompare(&fa, &fb), 0);
    const int i = 5, j = 9;
    // Only the sign matters to qsort, so the integer comparators are not held to exactly -1 or 1.
    EXPECT_LT(intCompare(&i, &j), 0);
    EXPECT_GT(intCompareDescending(&i, &j), 0);
}

TEST(ZMathHistogram, MedianAndEnclosedMean) {
    int c1[] = {1, 2, 3, 4};
    // The counts total 10, so the median lies 5 entries in. Bins 0 and 1 hold 3, and the other 2
    // are two thirds of the way through the 3 entries of bin 2.
    EXPECT_NEAR(zmathMedianI(c1, 4, -1), 2.0 + 2.0 / 3.0, 1e-12);
    // Here the total is given as 4 instead of being summed: 2 entries in, with 1 in bin 0, is
    // halfway through the 2 entries of bin 1.
    EXPECT_DOUBLE_EQ(zmathMedianI(c1, 4, 4), 1.5);
    int c2[] = {4};
    EXPECT_DOUBLE_EQ(zmathMedianI(c2, 1, -1), 0.5);
    int c3[] = {0, 0, 0};
    // Bins without entries have no median and give NaN, while a histogram of no bins gives 0.
    EXPECT_TRUE(std::isnan(zmathMedianI(c3, 3, -1)));
    EXPECT_EQ(zmathMedianI(c1, 0, -1), 0.0);

    int e1[] = {0, 1, 5, 1, 9};
    // 90 percent of the 16 entries is 14.4. Bins 1 to 3 around the start bin hold only 7, so all
    // five are needed: (1*1 + 5*2 + 1*3 + 9*4) / 16 = 3.125.
    EXPECT_DOUBLE_EQ(zmathEnclosedMean(e1, 5, 2, 0.9), 3.125);
    int e2[] = {3, 0, 0, 0, 0, 0, 7};
    // The start bin and its neighbours are empty, so the mean covers both ends: (3*0 + 7*6) / 10 =
    // 4.2.
    EXPECT_DOUBLE_EQ(zmathEnclosedMean(e2, 7, 3, 0.5), 4.2);
    int e3[] = {8};
    EXPECT_EQ(zmathEnclosedMean(e3, 1, 0, 0.1), 0.0);
}

TEST(ZMathStats, AgreeWithNumpy) {
    double x[] = {3.1, -2.5, 7.25, 0.5, 4.0, -1.75, 2.2, 9.9, 5.5};
    double scratch[9];
    double mean, median, sd;
    zmathStatsD(x, scratch, 9, &mean, &median, &sd);
    EXPECT_NEAR(mean, 3.1333333333333337, 1e-14);
    EXPECT_DOUBLE_EQ(median, 3.1);
    EXPECT_NEAR(sd, 4.069321196465082, 1e-13);
    EXPECT_EQ(scratch[0], -2.5);  // the sorted copy
    EXPECT_EQ(scratch[8], 9.9);
    EXPECT_EQ(x[0], 3.1);
    // Without a scratch buffer the call still works. An even count averages the middle pair, (2.2
    // + 3.1) / 2 = 2.65.
    zmathStatsD(x, nullptr, 8, &mean, &median, &sd);
    EXPECT_NEAR(median, 2.65, 1e-14);
    EXPECT_NEAR(sd, 4.245564912773261, 1e-13);

    double small[] = {3, 1, 4, 1.5};
    zmathStatsD(small, nullptr, 4, &mean, &median, &sd);
    EXPECT_DOUBLE_EQ(mean, 2.375);
    EXPECT_DOUBLE_EQ(median, 2.25);
    // The squared deviations from 2.375 sum to 5.6875, and the divisor is n - 1 = 3, the sample
    // form.
    EXPECT_NEAR(sd, std::sqrt(5.6875 / 3), 1e-14);
    // Output pointers may be null. A single value gives a deviation of 0, where n - 1 would divide
    // by zero.
    zmathStatsD(small, nullptr, 1, &mean, nullptr, &sd);
    EXPECT_EQ(sd, 0.0);
    // The preset 7 proves that an empty input writes zeros to all three outputs.
    mean = median = sd = 7;
    zmathStatsD(small, nullptr, 0, &mean, &median, &sd);
    EXPECT_EQ(mean + median + sd, 0.0);

    unsigned char ub[] = {9, 1, 5, 3};
    float fm = 0, fmed = 0;
    int iscratch[4];
    zmathStatsUB(ub, iscratch, 4, &fm, &fmed, nullptr);
    // Sorted 1 3 5 9, so the median is (3 + 5) / 2 = 4 and the mean is 18 / 4 = 4.5.
    EXPECT_EQ(fmed, 4.0f);
    EXPECT_EQ(fm, 4.5f);
    EXPECT_EQ(iscratch[0], 1);
    short ss[] = {-300, 200, 100};
    zmathStatsSS(ss, nullptr, 3, &fm, &fmed, nullptr);
    EXPECT_EQ(fmed, 100.0f);
    // Differences between these values overflow int, so a sort that orders by subtraction could
    // misplace them.
    int big[] = {INT_MAX, INT_MIN, 0};
    zmathStatsI(big, iscratch, 3, nullptr, &fmed, nullptr);
    EXPECT_EQ(iscratch[0], INT_MIN);  // sorted despite the extreme values
    EXPECT_EQ(fmed, 0.0f);
}

TEST(ZMathStats, CorrelationAndRegressionAgreeWithScipy) {
    double x[] = {3.1, -2.5, 7.25, 0.5, 4.0, -1.75, 2.2, 9.9, 5.5};
    double y[] = {1.0, 0.2, 6.5, 1.1, 3.3, -0.4, 2.9, 8.8, 4.1};
    EXPECT_NEAR(zmathPearsonD(x, y, 9), 0.9488124951481256, 1e-13);
    float xf[9], yf[9];
    for (int i = 0; i < 9; ++i) xf[i] = float(x[i]), yf[i] = float(y[i]);
    EXPECT_NEAR(zmathPearsonF(xf, yf, 9), 0.9488125f, 1e-5);
    int xi[] = {3, 17, -4, 8, 22, 5, 0, 11}, yi[] = {2, 30, -1, 15, 41, 9, 3, 19};
    EXPECT_NEAR(zmathPearsonI(xi, yi, 8), 0.9839547040039741, 1e-13);

    FVec2 pts[] = {{1, 2.1f}, {2, 3.9f}, {3, 6.2f}, {4, 7.8f}, {5, 10.1f}};
    float b = 0, m = 0, r = 0;
    ASSERT_EQ(zmathLinearRegression2f(pts, 5, b, m, r), 1);
    // About the means 3 and 6.02 the products sum to 19.9 and the squares of x to 10, so the slope
    // is 1.99 and the intercept 6.02 - 3 * 1.99 = 0.05.
    EXPECT_NEAR(m, 1.99f, 1e-5);
    EXPECT_NEAR(b, 0.05f, 1e-4);
    EXPECT_NEAR(r, 0.9986517555689656, 1e-5);
    FVec2 centred[] = {{-1, 1}, {1, 2}};
    b = m = r = 42;
    EXPECT_EQ(zmathLinearRegression2f(centred, 2, b, m, r), 0);
    EXPECT_EQ(b, 42.0f);
    EXPECT_EQ(zmathLinearRegression2f(pts, 0, b, m, r), 0);
}

TEST(ZMathCurves, SigmoidBumpAndStridedMax) {
    EXPECT_FLOAT_EQ(zmathSigmoid(0), 0.5f);
    // The three expected values follow 2 + 1 / (1 + exp(-2 * (x - 2))): 2.018 at x = 0, the
    // midpoint 2.5 at x = 2 and nearly 3 at x = 10.
    EXPECT_NEAR(zmathSigmoidFittedCurve(0, 0, 1, 10, 3, 0.2f, 4), 2.018f, 1e-3);
    EXPECT_NEAR(zmathSigmoidFittedCurve(2, 0, 1, 10, 3, 0.2f, 4), 2.5f, 1e-6);
    EXPECT_NEAR(zmathSigmoidFittedCurve(10, 0, 1, 10, 3, 0.2f, 4), 3.0f, 1e-3);
    EXPECT_NEAR(zmathBumpFunction(1, 2, 3, 1, 1, 2), 3 * std::exp(-2.0f), 1e-6);
    double v[] = {1, 100, 2, 200, 3, 50};
    // The stride is in bytes, so two doubles per step visit 1, 2, 3 from the first element and
    // 100, 200, 50 from the second.
    EXPECT_EQ(zmathMaxVecD(v, 3, 2 * sizeof(double)), 3.0);
    EXPECT_EQ(zmathMaxVecD(v + 1, 3, 2 * sizeof(double)), 200.0);
    // With no elements the result is the lowest finite double, the neutral start value of a
    // maximum.
    EXPECT_EQ(zmathMaxVecD(v, 0, 8), -1.7976931348623157e308);
    zmathActivateFPExceptions();
    zmathDeactivateFPExceptions();
}

TEST(ZMathGeometry, LinesPlanesAndDistances) {
    // The last two arguments are points on the line. From z = 5 to z = -3 the plane z = 0.3 is
    // reached at t = 4.7 / 8 = 0.5875, so x = 1 + 0.5 * 0.5875 = 1.29375.
    FVec3 p = zmathLinePlaneIntersect({0.1f, 0.2f, 0.3f}, {0, 0, 1}, {1, 2, 5}, {1.5f, 2.5f, -3});
    EXPECT_NEAR(p.x, 1.29375f, 1e-6);
    EXPECT_NEAR(p.y, 2.29375f, 1e-6);
    EXPECT_NEAR(p.z, 0.3f, 1e-6);
    // Both points have z = 5, so the line runs parallel to the plane and the zero vector comes
    // back.
    p = zmathLinePlaneIntersect({0.1f, 0.2f, 0.3f}, {0, 0, 1}, {1, 2, 5}, {1.5f, 2.5f, 5});
    EXPECT_EQ(p.x + p.y + p.z, 0.0f);

    FVec3 points[] = {{0, 0, 0}, {0, 1, 1}};
    FVec3 dirs[] = {{2, 0, 0}, {0, 0, 3}};
    // The x axis and the vertical line through (0, 1) are closest at (0, 0, 0) and (0, 1, 0), and
    // the result is the midpoint. The directions are normalised in the caller's array, as the
    // checks below show.
    const FVec3 c = zmathClosestApproach(2, points, sizeof(FVec3), dirs, sizeof(FVec3));
    EXPECT_NEAR(c.x, 0, 1e-6);
    EXPECT_NEAR(c.y, 0.5f, 1e-6);
    EXPECT_NEAR(c.z, 0, 1e-6);
    EXPECT_EQ(dirs[0].x, 1.0f);
    EXPECT_EQ(dirs[1].z, 1.0f);

    // The result is the offset from the nearest point of the segment to p, not that point itself.
    // Past the far end, {12, 3, 1} is measured from {10, 0, 0} and gives {2, 3, 1}.
    const struct { FVec3 p; FVec3 expected; } seg[] = {
        {{5, 3, 0}, {0, 3, 0}}, {{-2, 3, 0}, {-2, 3, 0}}, {{12, 3, 1}, {2, 3, 1}}};
    for (const auto& s : seg) {
        const FVec3 d = zmathPointToLineSegment({0, 0, 0}, {10, 0, 0}, s.p);
        EXPECT_FLOAT_EQ(d.x, s.expected.x);
        EXPECT_FLOAT_EQ(d.y, s.expected.y);
        EXPECT_FLOAT_EQ(d.z, s.expected.z);
    }
    EXPECT_FLOAT_EQ(zmathDistancePointToLine({0, 0, 0}, {10, 0, 0}, {5, 3, 4}), 5.0f);

    float ix = -1, iy = -1;
    EXPECT_EQ(zmathLineSegmentIntersect(0, 0, 10, 10, 0, 10, 10, 0, ix, iy), 1);
    EXPECT_FLOAT_EQ(ix, 5);
    EXPECT_FLOAT_EQ(iy, 5);
    ix = iy = -1;
    // The second segment only touches the end of the first at (10, 0). That does not count as a
    // crossing, and the outputs keep their values.
    EXPECT_EQ(zmathLineSegmentIntersect(0, 0, 10, 0, 10, -5, 10, 5, ix, iy), 0);
    EXPECT_EQ(ix, -1.0f);

    float a = 0, b = 0;
    // The lines cross at (2, 2), which is {1, 1} - a * {1, 1} with a = -1 and {0, 4} + b * {1, -1}
    // with b = 2.
    EXPECT_EQ(zmathLineLineIntersect({1, 1}, {1, 1}, {0, 4}, {1, -1}, a, b), 1);
    EXPECT_FLOAT_EQ(a, -1);
    EXPECT_FLOAT_EQ(b, 2);
    EXPECT_EQ(zmathLineLineIntersect({1, 1}, {1, 1}, {0, 4}, {2, 2}, a, b), 0);

    FVec3 pp{0, 0, -0.5f}, pl{0, 0, 0}, nz{0, 0, 1};
    // The result is the depth behind the plane, positive for a point half a unit below it and 0
    // for one in front.
    EXPECT_FLOAT_EQ(zmathPointPlaneCollF(pp, pl, nz), 0.5f);
    DVec3 dp{0, 0, 2}, dpl{0, 0, 0}, dn{0, 0, 1};
    EXPECT_EQ(zmathPointPlaneCollD(dp, dpl, dn), 0.0);
}

TEST(ZMathGeometry, SphereAgainstASquare) {
    DVec3 planePoint{0, 0, 0}, normal{0, 0, 1}, contact{};
    DVec3 edges[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Entry i belongs to the edge that starts at corner i and points into the square within its
    // plane, so the two arrays must keep the same order.
    DVec3 inward[] = {{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
    DVec3 inside{0.5, 0.5, 0.2};
    // Contact is reported as a negative gap: height 0.2 minus radius 0.5 is -0.3, with the plane
    // normal as contact direction.
    EXPECT_NEAR(zmathSpherePolyCollD(inside, planePoint, normal, 0.5, 4, edges, inward, contact), -0.3, 1e-15);
    EXPECT_EQ(contact.z, 1.0);
    // The centre is 0.3 outside the edge and 0.1 above it, so its distance sqrt(0.1), about 0.316,
    // is below the radius. The contact direction then runs from the edge to the centre.
    DVec3 overEdge{0.5, -0.3, 0.1};  // beyond edge 0, within the radius
    EXPECT_NEAR(zmathSpherePolyCollD(overEdge, planePoint, normal, 0.5, 4, edges, inward, contact),
                std::sqrt(0.09 + 0.01) - 0.5, 1e-15);
    EXPECT_NEAR(contact.y, -0.3 / std::sqrt(0.1), 1e-15);
    DVec3 far{0.5, -2, 0.1};
    EXPECT_EQ(zmathSpherePolyCollD(far, planePoint, normal, 0.5, 4, edges, inward, contact), 0.0);
    DVec3 clear{0.5, 0.5, 0.7};
    EXPECT_EQ(zmathSpherePolyCollD(clear, planePoint, normal, 0.5, 4, edges, inward, contact), 0.0);
}

TEST(ZMathGeometry, RotationArraysAndQuaternions) {
    const DMat4 r = rotate3D(DVec3{0.3, -0.2, 0.9}, 1.1);
    // The array has three rows of four doubles, with element (row, col) at 4 * row + col and a
    // zero as the fourth entry of each row.
    double rot[12];
    DMat4 copy = r;
    zmathDMat4ToODE(copy, rot);
    EXPECT_EQ(rot[3], 0.0);
    EXPECT_EQ(rot[4 * 1 + 2], r.m[2][1]);  // R(1, 2) = M(1, 2) = m[2][1]
    double pos[3] = {4, 5, 6};
    const DMat4 back = zmathODERotPosToDMat4(rot, pos);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(back.m[i][j], r.m[i][j]);
    EXPECT_EQ(back.m[3][1], 5.0);
    EXPECT_FLOAT_EQ(zmathODERotPosToFMat4(rot, pos).m[3][2], 6.0f);

    // This array starts with w, whereas qa below is ordered x, y, z, w. Mixing them up would give
    // a different rotation.
    double ode[4] = {0.5, 0.1, 0.2, 0.3};
    const FQuat q = zmathODEQuatToFQaut(ode);
    EXPECT_EQ(q.w, 0.5f);
    EXPECT_EQ(q.x, 0.1f);
    float qa[4] = {q.x, q.y, q.z, q.w};
    float p3[3] = {1, 2, 3};
    FMat4 m4;
    zmathQuatPosToMat4(qa, p3, m4);
    FMat3 m3;
    zmathQuatToMat3(qa, m3);
    const FMat4 qm = q.mat();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(m4.m[i][j], qm.m[j][i]);  // the transposed layout
            EXPECT_EQ(m3.m[i][j], m4.m[i][j]);
        }
    EXPECT_EQ(m4.m[3][0], 1.0f);
    EXPECT_EQ(m4.m[0][3], 0.0f);

    DMat4 proj;
    proj.m[2][3] = -1;  // w = -z
    proj.m[3][3] = 0;
    // w is 2, so the division gives (0.5, -0.5), and mapping -1..1 to 0..1 gives (0.75, 0.25).
    const DVec2 s = zmathWorldCoordToNormalizedScreenD(proj, DVec3{1, -1, -2});
    EXPECT_DOUBLE_EQ(s.x, 0.75);
    EXPECT_DOUBLE_EQ(s.y, 0.25);
}

TEST(ZMathShapes, SplineCircleHullAreaTransform) {
    FVec2 c[4];
    const FVec3 p0{1, 2, 0}, p1{4, -1, 0}, t0{0.5f, 1, 0}, t1{-2, 0.25f, 0};
    zmath2DCubicSpline(p0, p1, t0, t1, c);
    // Evaluates the cubic by Horner's rule with c[0] as the constant term. The curve reaches p0 at
    // s = 1 and p1 at s = 2, not at 0 and 1.
    const auto at = [&](float s) {
        return FVec2{((c[3].x * s + c[2].x) * s + c[1].x) * s + c[0].x, ((c[3].y * s + c[2].y) * s + c[1].y) * s + c[0].y};
    };
    EXPECT_NEAR(at(1).x, p0.x, 1e-5);
    EXPECT_NEAR(at(1).y, p0.y, 1e-5);
    EXPECT_NEAR(at(2).x, p1.x, 1e-5);
    EXPECT_NEAR(at(2).y, p1.y, 1e-5);
    const float h = 1e-3f;
    // A central difference estimates the tangent. Dividing by 2 * h = 0.002 magnifies float
    // rounding, hence the wide tolerance.
    EXPECT_NEAR((at(1 + h).x - at(1 - h).x) / (2 * h), t0.x, 2e-2);

    FVec2 tri[] = {{3, 4}, {5, 2}, {1, 2}};
    FVec2 centre{};
    float radius = 0;
    ASSERT_EQ(zmathCircleFromPoints(tri, centre, radius), 1);
    EXPECT_NEAR(centre.x, 3, 1e-5);
    EXPECT_NEAR(centre.y, 2, 1e-5);
    EXPECT_NEAR(radius, 2, 1e-5);
    // No circle passes through three points on a line, so the call returns 0 and leaves the centre
    // alone.
    FVec2 line[] = {{0, 0}, {1, 1}, {2, 2}};
    centre = {9, 9};
    EXPECT_EQ(zmathCircleFromPoints(line, centre, radius), 0);
    EXPECT_EQ(centre.x, 9.0f);

    struct HullCase {
        std::vector<FVec2> in;
        std::vector<FVec2> out;
    };
    // Hulls start at the smallest x, then the smallest y, run counter-clockwise and repeat the
    // first point at the end. Points on an edge, such as {4, 2}, are dropped, and a single point
    // comes back twice.
    const HullCase hulls[] = {
        {{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 3}}, {{0, 0}, {2, 0}, {2, 2}, {1, 3}, {0, 2}, {0, 0}}},
        {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {4, 2}}, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}},
        {{{3, 3}}, {{3, 3}, {3, 3}}},
        {{{1, 1}, {1, 5}, {1, 3}}, {{1, 1}, {1, 5}, {1, 1}}},
        // scipy.spatial.ConvexHull, counter-clockwise from (-1, 2).
        {{{0.5f, 0.2f}, {3, 1}, {2.5f, 4}, {1, 3.5f}, {-1, 2}, {1.5f, 1.5f}, {2, 2}, {0, 0}, {3.5f, 2.5f}},
         {{-1, 2}, {0, 0}, {3, 1}, {3.5f, 2.5f}, {2.5f, 4}, {1, 3.5f}, {-1, 2}}},
    };
    for (const auto& hc : hulls) {
        // The output needs one more entry than the input, for the repeated first point when every
        // point is on the hull.
        std::vector<FVec2> pts = hc.in, out(pts.size() + 1);
        const int n = zmathConvexHull2D(pts.data(), int(pts.size()), out.data());
        ASSERT_EQ(n, int(hc.out.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].x, hc.out[i].x) << i;
            EXPECT_EQ(out[i].y, hc.out[i].y) << i;
        }
    }

    IVec2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(zmathAreaConvex2DPolygonI(square, 4), 100);
    IVec2 reversed[] = {{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    // The opposite winding gives the same positive area.
    EXPECT_EQ(zmathAreaConvex2DPolygonI(reversed, 4), 100);
    IVec2 triangle[] = {{0, 0}, {3, 0}, {0, 3}};
    // The exact area is 4.5, and the integer result drops the half.
    EXPECT_EQ(zmathAreaConvex2DPolygonI(triangle, 3), 4);
    EXPECT_EQ(zmathAreaConvex2DPolygonI(triangle, 1), 0);

    // In place, stride of four floats: every point read whole before it is written.
    float pts[8] = {1, 2, 3, 99, 4, 5, 6, 99};
    FMat4 m = rotate3D(FVec3::ZAxis, float(M_PI / 2));
    m.m[3][0] = 10;
    // A quarter turn about z takes (1, 2) to (-2, 1), and the shift of 10 in x makes it (8, 1).
    // The fourth float of each 16-byte step is not part of the point.
    zmathTransformVectorArray(pts, pts, &m.m[0][0], 2, 16, 16);
    EXPECT_NEAR(pts[0], 8, 1e-5);
    EXPECT_NEAR(pts[1], 1, 1e-5);
    EXPECT_NEAR(pts[2], 3, 1e-5);
    EXPECT_EQ(pts[3], 99.0f);
    EXPECT_NEAR(pts[4], 5, 1e-5);
}

TEST(ZMathSignal, DiffusionTermsByGridShape) {
    float src[3 * 3] = {0, 9, 0, 0, 0, 0, 0, 0, 0};
    float dst[9];
    zmathDiffusion(src, dst, 3, 3, 0.1f);
    // The horizontal term is 0 + 0 - 2 * 9 = -18, scaled by the rate 0.1.
    EXPECT_FLOAT_EQ(dst[1], 9 - 0.1f * 18);  // top row: the horizontal term only
    EXPECT_FLOAT_EQ(dst[4], 0.1f * 9);       // from the source, not from dst[1]
    EXPECT_EQ(dst[0], 0.0f);                 // corners get neither term
    EXPECT_EQ(dst[2], 0.0f);
    // Width 1: only vertical; height 2: only horizontal.
    float col[3] = {0, 3, 0}, colOut[3];
    zmathDiffusion(col, colOut, 1, 3, 0.5f);
    EXPECT_FLOAT_EQ(colOut[1], 3 - 0.5f * 6);
    float row[6] = {0, 4, 0, 0, 4, 0}, rowOut[6];
    zmathDiffusion(row, rowOut, 3, 2, 0.25f);
    EXPECT_FLOAT_EQ(rowOut[1], 4 - 0.25f * 8);
    EXPECT_FLOAT_EQ(rowOut[0], 0);
}

TEST(ZMathSignal, FourierPowerAgreesWithNumpyOnEveryThread) {
    float s[16] = {0.75f, 0.9825378163287417f, 0.6035533905932738f, 0.32925633389055353f, -0.75f,
                   -0.5946231986207338f, 1.3106601717798205f, 1.365221248693832f, -0.25f, -0.4825378163287415f,
                   -0.10355339059327473f, 0.1707436661094463f, 1.25f, 1.0946231986207346f, -0.8106601717798207f,
                   -0.8652212486938324f};
    // The signal has a mean of 0.25 and waves of amplitude 1 and 0.5 in bins 3 and 5. That gives
    // (16 * 0.25)^2 = 16, (16 / 2 * 1)^2 = 64 and (16 / 2 * 0.5)^2 = 16.
    const double ref[8] = {16, 0, 0, 64, 0, 16, 0, 0};  // |fft|^2 of numpy
    const auto check = [&](std::vector<float>& out) {
        // Only n / 2 = 8 values are written, so the ninth is a marker that has to survive.
        out.assign(9, -1.0f);
        zmathFourierPower(s, 16, out.data());
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[k], ref[k], 2e-4 * 64) << k;
        EXPECT_EQ(out[8], -1.0f);
    };
    std::vector<float> main, other;
    check(main);
    float p[4] = {-1, -1, -1, -1};
    zmathFourierPower(s, 4, p);  // another n rebuilds the table
    EXPECT_EQ(p[2], -1.0f);
    std::thread t([&] { check(other); });
    t.join();
    // The main thread last used size 4, so this run also shows that going back to 16 restores
    // correct results.
    check(main);
    p[0] = -1;
    // For n = 1, n / 2 is 0 and nothing is written.
    zmathFourierPower(s, 1, p);
    EXPECT_EQ(p[0], -1.0f);
}

}  // namespace
