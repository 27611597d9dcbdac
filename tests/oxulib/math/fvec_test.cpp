/*
 * Pins down the arithmetic of the vector and rectangle types, above all where the integer and
 * float versions differ. Vectors change in place in project, reflectAbout and abs, and rectangles
 * in their union, clip and resize methods, so each check reads the object after the call. Integer
 * cases cover truncation and wrap-around, and others cover zero vectors, negative zero and empty
 * rectangles.
 */
#include "oxulib/math/fvec.h"

#include <gtest/gtest.h>

#include <climits>
#include <type_traits>

#include "oxulib/math/frect.h"

namespace {

// The tests build these types with plain braces, which a user-written constructor would change.
// The sizes below show that there is no padding between components.
static_assert(std::is_aggregate_v<FVec3> && std::is_aggregate_v<IRect> && std::is_aggregate_v<DVec4>);
static_assert(sizeof(FVec4) == 16 && sizeof(SVec3) == 6 && sizeof(DRect) == 32);

TEST(VectorTypes, MagnitudesSumSquaresInComponentOrder) {
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_DOUBLE_EQ((SVec2{3, 4}.mag()), 5.0);
    static_assert(std::is_same_v<decltype(SVec2{}.mag()), double>);
    static_assert(std::is_same_v<decltype(FVec2{}.mag()), float>);
    EXPECT_DOUBLE_EQ((IVec3{2, 3, 6}.mag()), 7.0);
    EXPECT_FLOAT_EQ((FVec4{1, 2, 2, 4}).mag(), 5.0f);
    EXPECT_DOUBLE_EQ((DVec4{1, 2, 2, 4}).mag(), 5.0);
    // Large int16 components do not overflow: the squares are summed in double.
    EXPECT_DOUBLE_EQ((SVec3{-32768, 0, 0}).mag(), 32768.0);
}

TEST(VectorTypes, DistIsTheSquareAndDist2TheRoot) {
    const FVec3 a{0, 0, 0}, b{3, 4, 0};
    // Despite its name, dist returns the sum of squares, 9 + 16 = 25, and dist2 the length 5.
    EXPECT_FLOAT_EQ(FVec3::dist(a, b), 25.0f);
    EXPECT_FLOAT_EQ(FVec3::dist2(a, b), 5.0f);
}

TEST(VectorTypes, AbsClearsTheSignBit) {
    FVec3 v{-0.0f, -2.0f, 3.0f};
    v.abs();
    // -0.0 compares equal to 0, so only the sign bit shows whether it was cleared.
    EXPECT_FALSE(std::signbit(v.x));
    EXPECT_EQ(v.y, 2.0f);
    DVec3 d{-1, -0.0, 5};
    d.abs();
    EXPECT_EQ(d.x, 1.0);
    EXPECT_FALSE(std::signbit(d.y));
}

TEST(VectorTypes, IntegerProjectionTruncatesTheFactor) {
    IVec2 v{3, 0};
    // The argument is projected onto v, and v receives the result: the whole factor 2 times (3, 0)
    // is (6, 0).
    v.project(IVec2{7, 9});  // s = 21 / 9 = 2
    EXPECT_EQ(v.x, 6);
    EXPECT_EQ(v.y, 0);
    IVec2 zero{0, 0};
    // A zero vector would make the divisor zero, so it has to stay as it is.
    zero.project(IVec2{7, 9});
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    SVec2 s{-3, 0};
    s.project(SVec2{7, 9});  // -21 / 9 = -2 toward zero
    // The factor -2 times -3 gives 6. Rounding down to -3 would give 9.
    EXPECT_EQ(s.x, 6);
    // Overflowing dot products wrap instead of trapping (UBSan runs these tests).
    IVec2 big{INT_MAX, INT_MAX};
    big.project(IVec2{INT_MAX, -1});
    SUCCEED();
}

TEST(VectorTypes, FloatProjectionOfZeroKeepsZOnlyIn3D) {
    FVec3 v{0, 0, 0};
    v.project(FVec3{1, 2, 3});
    EXPECT_EQ(v.z, 0.0f);
    FVec3 onto{2, 0, 0};
    // The factor is 2 * 3 / (2 * 2) = 1.5, which floats keep, so x becomes 3.
    onto.project(FVec3{3, 5, 7});
    EXPECT_FLOAT_EQ(onto.x, 3.0f);
    EXPECT_FLOAT_EQ(onto.y, 0.0f);
    DVec2 d{0, 2};
    d.project(DVec2{4, 5});
    EXPECT_DOUBLE_EQ(d.y, 5.0);
}

TEST(VectorTypes, ReflectAboutMirrorsOrNegatesForAZeroAxis) {
    FVec2 v{1, 1};
    // The mirror image is twice the projection minus v: 2 * (1, 0) - (1, 1) = (1, -1). For a zero
    // axis the projection vanishes, which leaves -v.
    v.reflectAbout(FVec2{1, 0});
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, -1.0f);
    FVec2 w{1, 1};
    w.reflectAbout(FVec2{0, 0});
    EXPECT_FLOAT_EQ(w.x, -1.0f);
    EXPECT_FLOAT_EQ(w.y, -1.0f);
    DVec2 d{2, 0};
    d.reflectAbout(DVec2{1, 1});
    EXPECT_NEAR(d.x, 0.0, 1e-15);
    EXPECT_NEAR(d.y, 2.0, 1e-15);
}

TEST(VectorTypes, AxisConstantsAndAssignmentFrom3D) {
    EXPECT_EQ(FVec3::YAxisMinus.y, -1.0f);
    EXPECT_EQ(IVec3::ZAxis.z, 1);
    EXPECT_EQ(SVec3::XAxisMinus.x, -1);
    EXPECT_EQ(DVec3::Origin.x + DVec3::Origin.y + DVec3::Origin.z, 0.0);
    FVec2 v{9, 9};
    // Assigning a 3D vector drops z.
    v = FVec3{1, 2, 3};
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
}

struct RectCase {
    const char* name;
    IRect start;
    int op;  // 0 unionRect, 1 clipTo
    IRect arg;
    IRect expected;
};

TEST(RectTypes, UnionAndClipCases) {
    // Rectangles are x, y, width, height. In the overlap case x runs from max(0, 5) to min(10, 15)
    // and y from max(0, -5) to min(10, 5), which gives {5, 0, 5, 5}. In the disjoint clip the
    // width would be 10 - 20 = -10 and is held at 0.
    const RectCase cases[] = {
        {"empty width blocks the union", {0, 0, 0, 10}, 0, {5, 5, 10, 10}, {0, 0, 0, 10}},
        {"disjoint union spans both", {0, 0, 10, 10}, 0, {20, 20, 5, 5}, {0, 0, 25, 25}},
        {"an empty argument changes nothing", {1, 1, 2, 2}, 0, {-5, -5, 0, 3}, {1, 1, 2, 2}},
        {"a zero height does not block the union", {0, 0, 4, 0}, 0, {2, 2, 4, 4}, {0, 0, 6, 6}},
        {"disjoint clip leaves a zero width at the larger corner", {0, 0, 10, 10}, 1, {20, 5, 5, 5}, {20, 5, 0, 5}},
        {"overlap clip", {0, 0, 10, 10}, 1, {5, -5, 10, 10}, {5, 0, 5, 5}},
    };
    for (const auto& c : cases) {
        IRect r = c.start;
        if (c.op == 0) r.unionRect(c.arg);
        else r.clipTo(c.arg);
        EXPECT_EQ(r.x, c.expected.x) << c.name;
        EXPECT_EQ(r.y, c.expected.y) << c.name;
        EXPECT_EQ(r.w, c.expected.w) << c.name;
        EXPECT_EQ(r.h, c.expected.h) << c.name;
    }
}

TEST(RectTypes, PointUnionDeltaSizeAndNaNWidth) {
    FRect r{0, 0, 2, 2};
    // The right and bottom edges are kept while the rectangle grows: x spans 0 to 5, and y spans
    // -1 to 2, so the height is 3.
    r.unionPoint(5, -1);
    EXPECT_FLOAT_EQ(r.x, 0);
    EXPECT_FLOAT_EQ(r.y, -1);
    EXPECT_FLOAT_EQ(r.w, 5);
    EXPECT_FLOAT_EQ(r.h, 3);
    DRect zero{};
    zero.unionPoint(-2, 3);  // no emptiness test: grows to reach the point
    EXPECT_DOUBLE_EQ(zero.x, -2);
    EXPECT_DOUBLE_EQ(zero.w, 2);
    EXPECT_DOUBLE_EQ(zero.h, 3);
    IRect d{0, 0, 10, 10};
    // 10 - 20 is negative, so the width stops at 0, while the height simply grows to 13.
    d.deltaSize(-20, 3);
    EXPECT_EQ(d.w, 0);
    EXPECT_EQ(d.h, 13);
    FRect n{0, 0, std::nanf(""), 1};
    n.unionRect(FRect{5, 5, 1, 1});
    EXPECT_FLOAT_EQ(n.x, 0);
    // IRect sums wrap at 32 bits instead of trapping.
    IRect wide{INT_MAX - 1, 0, 5, 1};
    // 5 + INT_MAX wraps to a negative number, which is then raised to 0 like any other negative
    // width.
    wide.deltaSize(INT_MAX, 0);
    EXPECT_EQ(wide.w, 0);
}

}  // namespace
