/*
 * Tests the matrix, quaternion and Euler angle code against Eigen, against the Rodrigues formula
 * and against results worked out by hand. Matrices are stored with the column as the first index
 * and multiply column vectors, so m[3] holds the translation of a 4x4 matrix. toEigen turns that
 * layout around before comparing. Most operations change the object in place, which is why the
 * tests copy a matrix before they invert, concatenate or normalise it.
 */
#include "oxulib/math/fmat.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

namespace {

// M(r, c) = m[c][r].
template <class M, int N>
Eigen::Matrix<double, N, N> toEigen(const M& m)
{
    // N cannot be deduced from the argument, so callers name both template parameters.
    Eigen::Matrix<double, N, N> e;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) e(r, c) = m.m[c][r];
    return e;
}

// Rodrigues: R = cos t I + sin t [u]x + (1 - cos t) u u^T.
Eigen::Matrix3d rodrigues(Eigen::Vector3d u, double t)
{
    // The formula holds only for a unit axis. The argument is a copy, so the caller's vector is
    // left as it was.
    u.normalize();
    Eigen::Matrix3d k;
    // Eigen fills this row by row. The result is the matrix for which k * v equals the cross
    // product of u and v.
    k << 0, -u.z(), u.y(), u.z(), 0, -u.x(), -u.y(), u.x(), 0;
    return std::cos(t) * Eigen::Matrix3d::Identity() + std::sin(t) * k + (1 - std::cos(t)) * u * u.transpose();
}

DMat4 randomDMat4(std::mt19937& rng)
{
    std::uniform_real_distribution<double> d(-1, 1);
    // Adding 4 keeps each diagonal entry at 3 or more, while the other three entries of a row add
    // up to at most 3 in size. This keeps the matrix away from singular ones, so tight tolerances
    // can hold.
    DMat4 m;
    for (auto& col : m.m)
        for (double& v : col) v = d(rng);
    for (int i = 0; i < 4; ++i) m.m[i][i] += 4;  // well conditioned
    return m;
}

TEST(MatrixTypes, RotationsAgreeWithRodrigues) {
    // The axes are deliberately not of unit length; (-3, 4, 12) has length 13. Agreement with the
    // reference means that rotate3D normalises its axis.
    const Eigen::Vector3d axes[] = {{1, 0.2, 0.1}, {0, 0, 1}, {-3, 4, 12}, {0.5, -0.5, 0.7}};
    for (const auto& a : axes)
        for (double t : {0.0, 0.3, -1.7, 3.0, 6.0}) {
            const Eigen::Matrix3d ref = rodrigues(a, t);
            const DMat4 m4 = rotate3D(DVec3{a.x(), a.y(), a.z()}, t);
            const DMat3 m3 = rotate3D_3x3(DVec3{a.x(), a.y(), a.z()}, t);
            EXPECT_LT((toEigen<DMat4, 4>(m4).topLeftCorner<3, 3>() - ref).cwiseAbs().maxCoeff(), 1e-13);
            EXPECT_LT((toEigen<DMat3, 3>(m3) - ref).cwiseAbs().maxCoeff(), 1e-13);
            EXPECT_EQ(m4.m[3][3], 1.0);
            EXPECT_EQ(m4.m[3][0], 0.0);
            const FMat4 f = rotate3D(FVec3{float(a.x()), float(a.y()), float(a.z())}, float(t));
            // This overload takes the cosine in x and the sine in y. The 99 in z must have no
            // effect, and the results have to match exactly.
            const FMat4 cs = rotate3D(FVec3{float(a.x()), float(a.y()), float(a.z())},
                                      FVec3{std::cos(float(t)), std::sin(float(t)), 99.0f});
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) EXPECT_EQ(f.m[i][j], cs.m[i][j]);
        }
}

TEST(MatrixTypes, ProductsAndInversesAgreeWithEigen) {
    // The fixed seed gives the same matrices on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        const DMat4 a = randomDMat4(rng), b = randomDMat4(rng);
        DMat4 c = a;
        c.cat(b);
        const Eigen::Matrix4d ea = toEigen<DMat4, 4>(a), eb = toEigen<DMat4, 4>(b);
        EXPECT_LT((toEigen<DMat4, 4>(c) - ea * eb).cwiseAbs().maxCoeff(), 1e-13);
        DMat4 inv = a;
        ASSERT_EQ(inv.inverse(), 1);
        const Eigen::Matrix4d einv = ea.inverse();
        // The error is measured relative to the largest entry of the inverse, so the limit does
        // not depend on its scale.
        EXPECT_LT((toEigen<DMat4, 4>(inv) - einv).cwiseAbs().maxCoeff() / einv.cwiseAbs().maxCoeff(), 1e-13);

        DMat3 a3;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a3.m[i][j] = a.m[i][j];
        const Eigen::Matrix3d e3 = toEigen<DMat3, 3>(a3);
        DMat3 i3 = a3;
        ASSERT_EQ(i3.inverse(), 1);
        EXPECT_LT((toEigen<DMat3, 3>(i3) - e3.inverse()).cwiseAbs().maxCoeff(), 1e-13);
        EXPECT_NEAR(a3.determinant(), e3.determinant(), 1e-12);
        DMat3 adj = a3;
        adj.adjoint();
        // Checks the defining property of the adjoint, adj(M) * M = det(M) * I, which needs no
        // division by the determinant.
        EXPECT_LT((toEigen<DMat3, 3>(adj) * e3 - e3.determinant() * Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(),
                  1e-12);

        const DVec4 v{0.3, -1.2, 2.5, 1.0};
        const DVec4 mv = a.mul(v);
        const Eigen::Vector4d ev = ea * Eigen::Vector4d(v.x, v.y, v.z, v.w);
        EXPECT_NEAR(mv.x, ev.x(), 1e-13);
        EXPECT_NEAR(mv.w, ev.w(), 1e-13);
        // The bottom row of a is random, so the true w is generally not 1 and a division by it
        // would show up in z.
        const DVec3 p = a.mul(DVec3{v.x, v.y, v.z});  // w = 1, no division
        EXPECT_NEAR(p.z, ev.z(), 1e-13);
        // A 2D point is taken as z = 0, w = 1, and three components come back.
        const DVec3 q = a.mul(DVec2{v.x, v.y});
        EXPECT_NEAR(q.y, (ea * Eigen::Vector4d(v.x, v.y, 0, 1)).y(), 1e-13);
    }
}

TEST(MatrixTypes, ConcatenationAppliesTheArgumentFirst) {
    FMat4 m = trans3D(1.0f, 2.0f, 3.0f);
    // The point (1, 0, 0) is first turned to (0, 1, 0) and then moved to (1, 3, 3). The other
    // order would give (-2, 2, 3)...
    m.cat(rotate3D(FVec3::ZAxis, float(M_PI / 2)));
    const FVec3 p = m.mul(FVec3{1, 0, 0});
    EXPECT_NEAR(p.x, 1.0f, 1e-6);
    EXPECT_NEAR(p.y, 3.0f, 1e-6);
    EXPECT_NEAR(p.z, 3.0f, 1e-6);
    // With w = 0 the vector is a direction, so the translation does not touch it.
    const FVec4 dir = trans3D(FVec3{5, 6, 7}).mul(FVec4{1, 2, 3, 0});
    EXPECT_EQ(dir.x, 1.0f);
    EXPECT_EQ(dir.z, 3.0f);
    float four[4] = {1, 2, 3, 1}, out[4];
    // The form with two pointers leaves its input alone, which the next call relies on: it works
    // in place and gives 1 + 5 = 6.
    trans3D(FVec3{5, 6, 7}).mul(four, out);
    EXPECT_EQ(out[2], 10.0f);
    trans3D(FVec3{5, 6, 7}).mul(four);
    EXPECT_EQ(four[0], 6.0f);

    const double a[2][2] = {{1, 2}, {3, 4}}, b[2][2] = {{5, 6}, {7, 8}};
    DMat2 m2(a);
    // In column-first storage this is the product of m2 and the argument, the same order as cat.
    // The first entry is 5 * 1 + 6 * 3 = 23.
    m2.mul(DMat2(b));  // m[i][j] = sum_k b[i][k] a[k][j]
    EXPECT_EQ(m2.m[0][0], 5 * 1 + 6 * 3);
    EXPECT_EQ(m2.m[0][1], 5 * 2 + 6 * 4);
    EXPECT_EQ(m2.m[1][0], 7 * 1 + 8 * 3);
    EXPECT_EQ(m2.m[1][1], 7 * 2 + 8 * 4);
}

TEST(MatrixTypes, SingularInversesReportZero) {
    const float tiny[2][2] = {{1e-9f, 0}, {0, 1}};
    FMat2 f2(tiny);
    // The determinant 1e-9 counts as singular, and the matrix keeps its values.
    EXPECT_EQ(f2.inverse(), 0);
    EXPECT_EQ(f2.m[0][0], 1e-9f);

    // A mirror has determinant -1, so the singularity test must look at the size of the
    // determinant and not its sign.
    FMat3 refl = scale3D_3x3(FVec3{-1, 1, 1});
    EXPECT_EQ(refl.inverse(), 1);
    EXPECT_FLOAT_EQ(refl.m[0][0], -1);
    FMat3 ok = scale3D_3x3(FVec3{0.01f, 1, 1});
    EXPECT_EQ(ok.inverse(), 1);
    EXPECT_FLOAT_EQ(ok.m[0][0], 100);
    // The determinant 0.0005 is refused while 0.01 above is accepted, so the 3x3 limit lies
    // between them. A refused 3x3 matrix is left unchanged.
    FMat3 small = scale3D_3x3(FVec3{0.0005f, 1, 1});
    EXPECT_EQ(small.inverse(), 0);
    EXPECT_EQ(small.m[0][0], 0.0005f);

    FMat4 sing;
    for (int j = 0; j < 4; ++j) {
        sing.m[0][j] = float(j + 1);
        sing.m[1][j] = 2 * float(j + 1);
    }
    // Column 1 is twice column 0, so no inverse exists. Unlike the smaller types, the 4x4 matrix
    // is then reset to the identity, and its old values are lost.
    EXPECT_EQ(sing.inverse(), 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(sing.m[i][j], FMat4::Identity.m[i][j]);
}

TEST(MatrixTypes, OrthoNormalizeSkewPivotAndTransforms) {
    FMat3 z;
    z.m[0][0] = z.m[0][1] = z.m[0][2] = 0;
    // A zero column has no direction. Dividing by its length would give NaN, and the comparison
    // with 0 would fail.
    z.orthoNormalize();
    EXPECT_EQ(z.m[0][0] + z.m[0][1] + z.m[0][2], 0.0f);

    DMat3 skewed;
    skewed.m[0][1] = 0.3;
    skewed.m[1][0] = 0.2;
    skewed.m[2][2] = 2;
    skewed.orthoNormalize();
    const Eigen::Matrix3d e = toEigen<DMat3, 3>(skewed);
    EXPECT_LT((e.transpose() * e - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-14);

    DMat3 s;
    s.skewSymetric(DVec3{1, 2, 3});
    const DVec3 c = s.mul(DVec3{4, 5, 6});  // (1,2,3) x (4,5,6) = (-3, 6, -3)
    EXPECT_DOUBLE_EQ(c.x, -3);
    EXPECT_DOUBLE_EQ(c.y, 6);
    EXPECT_DOUBLE_EQ(c.z, -3);

    DMat4 t = trans3D(DVec3{1, 2, 3});
    // pivot turns the matrix about its own origin, so the translation stays (1, 2, 3). The point
    // (1, 0, 0) turns to (0, 1, 0) and ends at (1, 3, 3).
    t.pivot(DVec3{0, 0, 1}, M_PI / 2);
    EXPECT_DOUBLE_EQ(t.m[3][0], 1);
    const DVec3 moved = t.mul(DVec3{1, 0, 0});
    EXPECT_NEAR(moved.x, 1, 1e-15);
    EXPECT_NEAR(moved.y, 3, 1e-15);

    const FMat3 tr = trans2D_3x3(2.0f, 3.0f);
    EXPECT_EQ(tr.m[2][0], 2.0f);
    const DMat4 sc = scale3D(DVec3{2, 3, 4});
    EXPECT_EQ(sc.m[2][2], 4.0);
    EXPECT_EQ(sc.m[3][3], 1.0);
    // The vector goes into m[3], while the last entry of each other column stays 0.
    const DMat4 composed(DMat3::Identity, DVec3{7, 8, 9});
    EXPECT_EQ(composed.m[3][1], 8.0);
    EXPECT_EQ(composed.m[0][3], 0.0);
    const FMat4 widened(composed.m);
    EXPECT_EQ(DMat4(widened).m[3][2], 9.0);
}

TEST(Quaternions, FromRotationReproducesTheMatrix) {
    const FVec3 axes[] = {{1, 0.2f, 0.1f}, {0, 1, 0}, {0.3f, -0.9f, 0.2f}, {0, 0, 1}};
    for (const FVec3& a : axes)
        for (float t : {0.4f, 2.0f, 3.0f, 3.1f, -2.5f}) {
            const FMat4 r = rotate3D(a, t);
            const FQuat q(r);
            const FMat4 back = q.mat();
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) EXPECT_NEAR(back.m[i][j], r.m[i][j], 2e-6) << t;
            FQuat viaAxis;
            const float len = a.mag();
            // The axis is divided by its length here so that fromAxisAngle receives a unit vector.
            viaAxis.fromAxisAngle(FVec3{a.x / len, a.y / len, a.z / len}, t);
            const FMat4 fromAxis = viaAxis.mat();
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(fromAxis.m[i][j], r.m[i][j], 2e-6);
        }
    const FQuat q(rotate3D(FVec3{1, 0.2f, 0.1f}, 3.0f));
    EXPECT_NEAR(q.w, std::cos(1.5), 1e-5);  // 0.0707
}

TEST(Quaternions, AxisAngleEulerAndHamiltonProduct) {
    FQuat id(0, 0, 0, 1);
    FVec3 axis{9, 9, 9};
    float angle = 9;
    // The identity has no axis to divide out. The starting values of 9 show that both outputs are
    // still written.
    id.toAxisAngle(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis.x, 0.0f);

    FQuat q;
    q.fromAxisAngle(FVec3{0, 0, 1}, 1.2f);
    q.toAxisAngle(axis, angle);
    EXPECT_NEAR(angle, 1.2f, 1e-6);
    EXPECT_NEAR(axis.z, 1.0f, 1e-6);

    // fromEulerAngles: Rx(a) Ry(b) Rz(g).
    FQuat e;
    e.fromEulerAngles(0.3f, 0.5f, 0.7f);
    FMat4 ref = rotate3D(FVec3::XAxis, 0.3f);
    ref.cat(rotate3D(FVec3::YAxis, 0.5f));
    ref.cat(rotate3D(FVec3::ZAxis, 0.7f));
    const FMat4 em = e.mat();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(em.m[i][j], ref.m[i][j], 2e-6);
    FQuat c = e;
    c.conjugate();
    // For a unit quaternion the conjugate is the inverse, so the product must be the identity (0,
    // 0, 0, 1).
    c.mul(e);
    EXPECT_NEAR(c.w, 1.0f, 1e-6);
    EXPECT_NEAR(c.x, 0.0f, 1e-6);
    EXPECT_NEAR(e.mag(), 1.0f, 1e-6);
}

TEST(EulerAngles, RoundTrips) {
    float a, b, g;
    mat3ToEulerAirplane(rotate3D_3x3_EulerAirplane(0.3f, 0.5f, 0.7f), a, b, g);
    EXPECT_NEAR(a, 0.3f, 1e-6);
    EXPECT_NEAR(b, 0.5f, 1e-6);
    EXPECT_NEAR(g, 0.7f, 1e-6);
    // The builder is Ry(a) Rx(b) Rz(g).
    FMat4 ref = rotate3D(FVec3::YAxis, 0.3f);
    // cat applies its argument first, so a vector is turned about Z, then X, then Y.
    ref.cat(rotate3D(FVec3::XAxis, 0.5f));
    ref.cat(rotate3D(FVec3::ZAxis, 0.7f));
    const FMat3 air = rotate3D_3x3_EulerAirplane(0.3f, 0.5f, 0.7f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(air.m[i][j], ref.m[i][j], 2e-6);

    const FMat4 mx = rotate3D_EulerAnglesMax(0.3f, 0.5f, 0.7f);
    mat4ToEulerAnglesMax(mx, a, b, g);
    EXPECT_NEAR(a, 0.3f, 1e-5);
    EXPECT_NEAR(b, 0.5f, 1e-5);
    EXPECT_NEAR(g, 0.733f, 1e-3);
    mat4ToEulerAnglesMax(rotate3D_EulerAnglesMax(0.0f, 0.5f, 0.7f), a, b, g);
    EXPECT_NEAR(g, 0.7f, 1e-5);
    const FMat3 o = orientFromHomogenous(mx);
    EXPECT_EQ(o.m[1][2], mx.m[1][2]);
}

}  // namespace
