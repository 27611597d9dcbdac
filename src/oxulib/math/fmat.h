#pragma once
// Square matrices of order 2, 3 and 4 in float and double, a float rotation
// quaternion, and builders of rotation, scaling and translation matrices.
//
// Element order is OpenGL's: m[i] is column i of the mathematical matrix M
// (M(r, c) = m[c][r]), vectors are columns multiplied from the right, and a
// 4x4 transform keeps its translation in m[3][0..2]. Default-constructed
// matrices are the identity. Angles are radians.

#include "oxulib/math/fvec.h"

namespace zmat_detail {
template <class T, int N>
constexpr void setIdentity(T (&m)[N][N])
{
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) m[i][j] = i == j ? T(1) : T(0);
}
}  // namespace zmat_detail

struct FMat2 {
    float m[2][2];

    constexpr FMat2() : m{} { zmat_detail::setIdentity(m); }
    explicit FMat2(const float (*src)[2]);
    explicit FMat2(const float* src);

    void add(const FMat2& b);
    void sub(const FMat2& b);
    void mul(float s);
    void div(float s);
    // this := this . b (b acts first).
    void mul(const FMat2& b);
    float determinant() const;
    // 0 (matrix unchanged) when |det| < 1e-8.
    int inverse();
};

struct DMat2 {
    double m[2][2];

    constexpr DMat2() : m{} { zmat_detail::setIdentity(m); }
    explicit DMat2(const double (*src)[2]);
    explicit DMat2(const double* src);

    void add(const DMat2& b);
    void sub(const DMat2& b);
    void mul(double s);
    void div(double s);
    void mul(const DMat2& b);
    double determinant() const;
    int inverse();
};

struct FMat3 {
    float m[3][3];

    constexpr FMat3() : m{} { zmat_detail::setIdentity(m); }
    explicit FMat3(const float (*src)[3]);
    explicit FMat3(const float* src);

    void add(FMat3 b);
    void sub(FMat3 b);
    void mul(float s);
    void div(float s);
    void cat(const FMat3& b);
    FVec3 mul(FVec3 v) const;
    void identity();
    void transpose();
    float determinant() const;
    void adjoint();
    // 0 (matrix unchanged) when |det| < 0.001.
    int inverse();
    void orthoNormalize();
    // The cross-product matrix: mul(u) then gives v x u.
    void skewSymetric(FVec3 v);

    static const FMat3 Identity;
};

struct DMat3 {
    double m[3][3];

    constexpr DMat3() : m{} { zmat_detail::setIdentity(m); }
    explicit DMat3(const double (*src)[3]);
    explicit DMat3(const double* src);

    void add(const DMat3& b);
    void sub(const DMat3& b);
    void mul(double s);
    void div(double s);
    void cat(const DMat3& b);
    DVec3 mul(DVec3 v) const;
    void identity();
    void transpose();
    double determinant() const;
    void adjoint();
    // 0 (matrix unchanged) when |det| < 1e-4.
    int inverse();
    void orthoNormalize();
    void skewSymetric(DVec3 v);

    static const DMat3 Identity;
};

struct FMat4 {
    float m[4][4];

    constexpr FMat4() : m{} { zmat_detail::setIdentity(m); }
    explicit FMat4(const float (*src)[4]);
    explicit FMat4(const float* src);
    explicit FMat4(const double (*src)[4]);
    FMat4(FMat3 r, FVec3 t);

    void set(const FMat3& r, FVec3 t);
    void add(const FMat4& b);
    void mul(float s);
    // this := this . b: a point goes through b first.
    void cat(const FMat4& b);
    // A point (w = 1), no division by the fourth component.
    FVec3 mul(FVec3 v) const;
    // The point (x, y, 0, 1).
    FVec3 mul(FVec2 v) const;
    FVec4 mul(FVec4 v) const;
    // In place on four floats, and src -> dst.
    void mul(float* v) const;
    void mul(const float* src, float* dst) const;
    void identity();
    void transpose();
    // 0 and the identity when singular.
    int inverse();
    void orthoNormalize();
    // Rotates about the matrix's own origin; the translation row stays.
    void pivot(FVec3 axis, float angle);

    static const FMat4 Identity;
};

struct DMat4 {
    double m[4][4];

    constexpr DMat4() : m{} { zmat_detail::setIdentity(m); }
    explicit DMat4(const double (*src)[4]);
    explicit DMat4(const double* src);
    explicit DMat4(const FMat4& src);
    DMat4(const DMat3& r, DVec3 t);

    void set(const DMat3& r, DVec3 t);
    void cat(const DMat4& b);
    DVec3 mul(DVec3 v) const;
    DVec3 mul(DVec2 v) const;
    DVec4 mul(DVec4 v) const;
    void identity();
    void transpose();
    int inverse();
    void orthoNormalize();
    void pivot(DVec3 axis, double angle);

    static const DMat4 Identity;
};

inline constexpr FMat3 FMat3::Identity{};
inline constexpr DMat3 DMat3::Identity{};
inline constexpr FMat4 FMat4::Identity{};
inline constexpr DMat4 DMat4::Identity{};

// Rotation quaternion: vector part x, y, z and scalar part w.
struct FQuat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    FQuat() = default;
    FQuat(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}
    // The rotation part of the matrix.
    explicit FQuat(const FMat4& m);

    FMat4 mat() const;
    void fromAxisAngle(const FVec3& axis, float angle);
    // this := this (x) q.
    void mul(const FQuat& q);
    void conjugate();
    float mag() const;
    void normalize();
    void toAxisAngle(FVec3& axis, float& angle);
    // qx(alpha) (x) qy(beta) (x) qz(gamma).
    void fromEulerAngles(float alpha, float beta, float gamma);
};

FMat4 rotate3D(FVec3 axis, float angle);
DMat4 rotate3D(DVec3 axis, double angle);
// cosSin.x the cosine and cosSin.y the sine of the angle.
FMat4 rotate3D(FVec3 axis, FVec3 cosSin);
FMat3 rotate3D_3x3(FVec3 axis, float angle);
DMat3 rotate3D_3x3(DVec3 axis, double angle);
FMat4 scale3D(FVec3 s);
DMat4 scale3D(DVec3 s);
FMat3 scale3D_3x3(FVec3 s);
DMat3 scale3D_3x3(DVec3 s);
FMat4 trans3D(float x, float y, float z);
DMat4 trans3D(double x, double y, double z);
FMat4 trans3D(FVec3 t);
DMat4 trans3D(DVec3 t);
FMat3 trans2D_3x3(FVec2 t);
FMat3 trans2D_3x3(float x, float y);
DMat3 trans2D_3x3(DVec2 t);
DMat3 trans2D_3x3(double x, double y);
FMat3 rotate3D_3x3_EulerAirplane(float alpha, float beta, float gamma);
void mat3ToEulerAirplane(FMat3 m, float& alpha, float& beta, float& gamma);
FMat4 rotate3D_EulerAnglesMax(float alpha, float beta, float gamma);
void mat4ToEulerAnglesMax(FMat4 m, float& alpha, float& beta, float& gamma);
FMat3 orientFromHomogenous(FMat4 m);
