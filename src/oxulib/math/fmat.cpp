/*
 * Provides float and double matrices of 2, 3 and 4 rows, a quaternion, and functions that build
 * rotations, scales and translations. The class methods are thin: templates over plain arrays do
 * the shared work, with one body for both precisions and sometimes for several sizes. Row i of a
 * transform holds the image of axis i, a 4x4 keeps its translation in row 3, and a vector is
 * multiplied as a row on the left. The quaternion and the builders follow the same layout, so
 * their results combine through cat and mul. Angles are in radians.
 */
#include "oxulib/math/fmat.h"

#include <cmath>
#include <utility>

namespace {

// ---- shared algorithms over T m[N][N] -------------------------------------

template <class T, int N>
void copyFlat(T (&m)[N][N], const T* src)
{
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) m[i][j] = src[i * N + j];
}

// Only whether `sign` is positive matters, not its size: 1 adds, -1 subtracts, and 2 would still
// add b once.
template <class T, int N>
void addM(T (&m)[N][N], const T (&b)[N][N], T sign)
{
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) m[i][j] = sign > 0 ? m[i][j] + b[i][j] : m[i][j] - b[i][j];
}

template <class T, int N>
void scaleM(T (&m)[N][N], T s, bool divide)
{
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) m[i][j] = divide ? m[i][j] / s : m[i][j] * s;
}

// m := m . b in the column-vector sense: m[i][j] = sum_k b[i][k] m[k][j].
template <class T, int N>
void catM(T (&m)[N][N], const T (&b)[N][N])
{
    // The product is collected apart, since the old rows of m are needed for each new row; this
    // also lets b be m itself.
    T r[N][N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            T s = 0;
            for (int k = 0; k < N; ++k) s += b[i][k] * m[k][j];
            r[i][j] = s;
        }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) m[i][j] = r[i][j];
}

template <class T, int N>
void transposeM(T (&m)[N][N])
{
    // j starts past the diagonal so that each pair is swapped once; a full loop would swap it
    // back.
    for (int i = 0; i < N; ++i)
        for (int j = i + 1; j < N; ++j) std::swap(m[i][j], m[j][i]);
}

template <class T>
T det2(const T (&m)[2][2])
{
    return m[0][0] * m[1][1] - m[0][1] * m[1][0];
}

template <class T>
int inverse2(T (&m)[2][2])
{
    // A determinant smaller than 1e-8 in size returns 0 with m unchanged. {{2, 0}, {0, 4}} has
    // determinant 8 and becomes {{0.5, 0}, {0, 0.25}}.
    const T det = det2(m);
    if (std::fabs(det) < T(1e-8)) return 0;
    const T a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
    m[0][0] = d / det;
    m[0][1] = -b / det;
    m[1][0] = -c / det;
    m[1][1] = a / det;
    return 1;
}

template <class T>
T det3(const T (&m)[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

template <class T>
void adjoint3(T (&m)[3][3])
{
    // The result is the transposed cofactors, so m times it is the determinant times the identity.
    // The cells are copied first because later formulas read places already overwritten.
    const T m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
    const T m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
    const T m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
    m[0][0] = m11 * m22 - m12 * m21;
    m[0][1] = m02 * m21 - m01 * m22;
    m[0][2] = m01 * m12 - m02 * m11;
    m[1][0] = m12 * m20 - m10 * m22;
    m[1][1] = m00 * m22 - m02 * m20;
    m[1][2] = m02 * m10 - m00 * m12;
    m[2][0] = m10 * m21 - m11 * m20;
    m[2][1] = m01 * m20 - m00 * m21;
    m[2][2] = m00 * m11 - m01 * m10;
}

template <class T>
int inverse3(T (&m)[3][3], T threshold)
{
    // Taken before adjoint3 overwrites m. The threshold is absolute, so small matrices can be
    // refused: a diagonal of 0.05 has determinant 0.000125, below FMat3's 0.001 but above DMat3's
    // 0.0001. A refusal, which includes a NaN determinant, returns 0 with m unchanged.
    const T det = det3(m);
    if (!(std::fabs(det) >= threshold)) return 0;
    adjoint3(m);
    scaleM(m, det, true);
    return 1;
}

// Gaussian elimination with partial pivoting, one column of the inverse at a
// time; a singular matrix becomes the identity.
template <class T>
int inverse4(T (&m)[4][4])
{
    T inv[4][4];
    for (int k = 0; k < 4; ++k) {
        T a[4][4];  // a[r][c] = M(r, c)
        T x[4];
        for (int r = 0; r < 4; ++r) {
            // Elimination destroys a, so it is rebuilt for each k. It is the transpose of the
            // storage, matched by inv[k][r] below, where column k of the solution becomes stored
            // row k.
            for (int c = 0; c < 4; ++c) a[r][c] = m[c][r];
            x[r] = r == k ? T(1) : T(0);
        }
        for (int col = 0; col < 4; ++col) {
            // The largest remaining value in the column becomes the pivot, which keeps the factors
            // f at most 1 in size and avoids a zero pivot while another row offers a better one.
            int p = col;
            T big = std::fabs(a[col][col]);
            for (int r = col + 1; r < 4; ++r)
                if (std::fabs(a[r][col]) > big) {
                    big = std::fabs(a[r][col]);
                    p = r;
                }
            // Only an exact zero counts as singular, unlike the thresholds of the smaller
            // inverses.
            if (big == T(0)) {
                zmat_detail::setIdentity(m);
                return 0;
            }
            if (p != col) {
                for (int c = 0; c < 4; ++c) std::swap(a[p][c], a[col][c]);
                std::swap(x[p], x[col]);
            }
            for (int r = col + 1; r < 4; ++r) {
                const T f = a[r][col] / a[col][col];
                for (int c = col; c < 4; ++c) a[r][c] -= f * a[col][c];
                x[r] -= f * x[col];
            }
        }
        // Back substitution runs from the last row up, because x[r] needs the values after it. The
        // divisors a[r][r] are the pivots already checked against zero.
        for (int r = 3; r >= 0; --r) {
            T s = x[r];
            for (int c = r + 1; c < 4; ++c) s -= a[r][c] * x[c];
            x[r] = s / a[r][r];
        }
        for (int r = 0; r < 4; ++r) inv[k][r] = x[r];
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = inv[i][j];
    return 1;
}

template <class T>
void normalize3(T* v)
{
    // A zero vector, or one with a NaN, is left as it is instead of being divided. (3, 0, 4)
    // becomes (0.6, 0, 0.8).
    const T d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!(d > T(0))) return;
    const T len = std::sqrt(d);
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

template <class T>
void cross3(const T* a, const T* b, T* out)
{
    // Right-handed: x cross y is z. `out` must be separate from a and b, which are still read
    // after the first write.
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Rows 0..2 of the upper-left 3x3 become an orthonormal frame.
template <class T, int N>
void orthoNormalizeM(T (&m)[N][N])
{
    // Row 0 keeps its direction, row 2 becomes perpendicular to rows 0 and 1, and row 1 is rebuilt
    // from both. The old row 2 is not read, so a mirrored frame comes out right-handed. Rows 0 and
    // 1 must not be zero or parallel, or they span no plane.
    T x[3] = {m[0][0], m[0][1], m[0][2]};
    normalize3(x);
    const T r1[3] = {m[1][0], m[1][1], m[1][2]};
    T z[3];
    cross3(x, r1, z);
    normalize3(z);
    T y[3];
    cross3(z, x, y);
    normalize3(y);
    for (int j = 0; j < 3; ++j) {
        m[0][j] = x[j];
        m[1][j] = y[j];
        m[2][j] = z[j];
    }
}

// The rotation about an axis, upper-left 3x3 only.
template <class T, int N>
void rotation(T (&m)[N][N], T ax, T ay, T az, T K, T S)
{
    // K is the cosine and S the sine. The axis is scaled to length 1 here; a zero axis leaves K on
    // the diagonal and 0 elsewhere. About z with K = 0 and S = 1, row 0 is (0, 1, 0): a quarter
    // turn takes x to y.
    const T d = ax * ax + ay * ay + az * az;
    T x = ax, y = ay, z = az;
    if (d > T(0)) {
        const T len = std::sqrt(d);
        x /= len;
        y /= len;
        z /= len;
    }
    const T V = T(1) - K;
    m[0][0] = K + x * x * V;
    m[0][1] = x * y * V + z * S;
    m[0][2] = x * z * V - y * S;
    m[1][0] = x * y * V - z * S;
    m[1][1] = K + y * y * V;
    m[1][2] = y * z * V + x * S;
    m[2][0] = x * z * V + y * S;
    m[2][1] = y * z * V - x * S;
    m[2][2] = K + z * z * V;
}

// Rows 0..2 become sum_k R[i][k] m[k]; row 3 stays.
template <class T>
void pivot4(T (&m)[4][4], const T (&r)[4][4])
{
    T out[3][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            T s = 0;
            for (int k = 0; k < 3; ++k) s += r[i][k] * m[k][j];
            out[i][j] = s;
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = out[i][j];
}

template <class T, class M3, class V3>
void setTransform(T (&m)[4][4], const M3& r, V3 t)
{
    // Fills all sixteen cells: axes in rows 0 to 2, translation in row 3, and 0, 0, 0, 1 down the
    // last column.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = r.m[i][j];
        m[i][3] = 0;
    }
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
    m[3][3] = 1;
}

}  // namespace

// ---- FMat2 / DMat2 ---------------------------------------------------------

FMat2::FMat2(const float (*src)[2]) : FMat2(&src[0][0]) {}
FMat2::FMat2(const float* src) { copyFlat(m, src); }
void FMat2::add(const FMat2& b) { addM(m, b.m, 1.0f); }
void FMat2::sub(const FMat2& b) { addM(m, b.m, -1.0f); }
void FMat2::mul(float s) { scaleM(m, s, false); }
void FMat2::div(float s) { scaleM(m, s, true); }
void FMat2::mul(const FMat2& b) { catM(m, b.m); }
float FMat2::determinant() const { return det2(m); }
int FMat2::inverse() { return inverse2(m); }

DMat2::DMat2(const double (*src)[2]) : DMat2(&src[0][0]) {}
DMat2::DMat2(const double* src) { copyFlat(m, src); }
void DMat2::add(const DMat2& b) { addM(m, b.m, 1.0); }
void DMat2::sub(const DMat2& b) { addM(m, b.m, -1.0); }
void DMat2::mul(double s) { scaleM(m, s, false); }
void DMat2::div(double s) { scaleM(m, s, true); }
void DMat2::mul(const DMat2& b) { catM(m, b.m); }
double DMat2::determinant() const { return det2(m); }
int DMat2::inverse() { return inverse2(m); }

// ---- FMat3 / DMat3 ---------------------------------------------------------

FMat3::FMat3(const float (*src)[3]) : FMat3(&src[0][0]) {}
FMat3::FMat3(const float* src) { copyFlat(m, src); }
void FMat3::add(FMat3 b) { addM(m, b.m, 1.0f); }
void FMat3::sub(FMat3 b) { addM(m, b.m, -1.0f); }
void FMat3::mul(float s) { scaleM(m, s, false); }
void FMat3::div(float s) { scaleM(m, s, true); }
void FMat3::cat(const FMat3& b) { catM(m, b.m); }
// Each component of v weights the row of its axis. With trans2D_3x3(5, 7), the vector (1, 2, 1)
// becomes (6, 9, 1).
FVec3 FMat3::mul(FVec3 v) const
{
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}
void FMat3::identity() { zmat_detail::setIdentity(m); }
void FMat3::transpose() { transposeM(m); }
float FMat3::determinant() const { return det3(m); }
void FMat3::adjoint() { adjoint3(m); }
int FMat3::inverse() { return inverse3(m, 0.001f); }
void FMat3::orthoNormalize() { orthoNormalizeM(m); }
// Makes mul(u) the cross product of v and u: its x is v.y * u.z - v.z * u.y.
void FMat3::skewSymetric(FVec3 v)
{
    m[0][0] = 0, m[0][1] = v.z, m[0][2] = -v.y;
    m[1][0] = -v.z, m[1][1] = 0, m[1][2] = v.x;
    m[2][0] = v.y, m[2][1] = -v.x, m[2][2] = 0;
}

DMat3::DMat3(const double (*src)[3]) : DMat3(&src[0][0]) {}
DMat3::DMat3(const double* src) { copyFlat(m, src); }
void DMat3::add(const DMat3& b) { addM(m, b.m, 1.0); }
void DMat3::sub(const DMat3& b) { addM(m, b.m, -1.0); }
void DMat3::mul(double s) { scaleM(m, s, false); }
void DMat3::div(double s) { scaleM(m, s, true); }
void DMat3::cat(const DMat3& b) { catM(m, b.m); }
DVec3 DMat3::mul(DVec3 v) const
{
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}
void DMat3::identity() { zmat_detail::setIdentity(m); }
void DMat3::transpose() { transposeM(m); }
double DMat3::determinant() const { return det3(m); }
void DMat3::adjoint() { adjoint3(m); }
int DMat3::inverse() { return inverse3(m, 1e-4); }
void DMat3::orthoNormalize() { orthoNormalizeM(m); }
void DMat3::skewSymetric(DVec3 v)
{
    m[0][0] = 0, m[0][1] = v.z, m[0][2] = -v.y;
    m[1][0] = -v.z, m[1][1] = 0, m[1][2] = v.x;
    m[2][0] = v.y, m[2][1] = -v.x, m[2][2] = 0;
}

// ---- FMat4 / DMat4 ---------------------------------------------------------

FMat4::FMat4(const float (*src)[4]) : FMat4(&src[0][0]) {}
FMat4::FMat4(const float* src) { copyFlat(m, src); }
FMat4::FMat4(const double (*src)[4])
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = static_cast<float>(src[i][j]);
}
FMat4::FMat4(FMat3 r, FVec3 t) { setTransform(m, r, t); }
void FMat4::set(const FMat3& r, FVec3 t) { setTransform(m, r, t); }
void FMat4::add(const FMat4& b) { addM(m, b.m, 1.0f); }
void FMat4::mul(float s) { scaleM(m, s, false); }
// The argument acts first, the old matrix second: trans3D(1, 0, 0) after cat with a scale of 2
// takes x = 1 to 2 and then to 3.
void FMat4::cat(const FMat4& b) { catM(m, b.m); }
// v is a point with w = 1, so row 3 is added. Column 3 is ignored and nothing is divided by w,
// which suits affine matrices but not projections.
FVec3 FMat4::mul(FVec3 v) const
{
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z + m[3][0],
            m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z + m[3][1],
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z + m[3][2]};
}
FVec3 FMat4::mul(FVec2 v) const
{
    return {m[0][0] * v.x + m[1][0] * v.y + m[3][0], m[0][1] * v.x + m[1][1] * v.y + m[3][1],
            m[0][2] * v.x + m[1][2] * v.y + m[3][2]};
}
// With v.w = 0 row 3 has no effect, so a direction is turned but not moved. The result is not
// divided by w.
FVec4 FMat4::mul(FVec4 v) const
{
    float r[4];
    for (int j = 0; j < 4; ++j) r[j] = m[0][j] * v.x + m[1][j] * v.y + m[2][j] * v.z + m[3][j] * v.w;
    return {r[0], r[1], r[2], r[3]};
}
void FMat4::mul(float* v) const
{
    const FVec4 r = mul(FVec4{v[0], v[1], v[2], v[3]});
    v[0] = r.x, v[1] = r.y, v[2] = r.z, v[3] = r.w;
}
// All of src is read before dst is written, so the two may overlap.
void FMat4::mul(const float* src, float* dst) const
{
    const FVec4 r = mul(FVec4{src[0], src[1], src[2], src[3]});
    dst[0] = r.x, dst[1] = r.y, dst[2] = r.z, dst[3] = r.w;
}
void FMat4::identity() { zmat_detail::setIdentity(m); }
void FMat4::transpose() { transposeM(m); }
// On failure the matrix becomes the identity, while the smaller sizes stay as they were.
int FMat4::inverse() { return inverse4(m); }
void FMat4::orthoNormalize() { orthoNormalizeM(m); }
// The rotation acts before the existing transform, so an object turns about its own origin and the
// translation in row 3 is kept.
void FMat4::pivot(FVec3 axis, float angle) { pivot4(m, rotate3D(axis, angle).m); }

DMat4::DMat4(const double (*src)[4]) : DMat4(&src[0][0]) {}
DMat4::DMat4(const double* src) { copyFlat(m, src); }
DMat4::DMat4(const FMat4& src)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = src.m[i][j];
}
DMat4::DMat4(const DMat3& r, DVec3 t) { setTransform(m, r, t); }
void DMat4::set(const DMat3& r, DVec3 t) { setTransform(m, r, t); }
void DMat4::cat(const DMat4& b) { catM(m, b.m); }
DVec3 DMat4::mul(DVec3 v) const
{
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z + m[3][0],
            m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z + m[3][1],
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z + m[3][2]};
}
DVec3 DMat4::mul(DVec2 v) const
{
    return {m[0][0] * v.x + m[1][0] * v.y + m[3][0], m[0][1] * v.x + m[1][1] * v.y + m[3][1],
            m[0][2] * v.x + m[1][2] * v.y + m[3][2]};
}
DVec4 DMat4::mul(DVec4 v) const
{
    double r[4];
    for (int j = 0; j < 4; ++j) r[j] = m[0][j] * v.x + m[1][j] * v.y + m[2][j] * v.z + m[3][j] * v.w;
    return {r[0], r[1], r[2], r[3]};
}
void DMat4::identity() { zmat_detail::setIdentity(m); }
void DMat4::transpose() { transposeM(m); }
int DMat4::inverse() { return inverse4(m); }
void DMat4::orthoNormalize() { orthoNormalizeM(m); }
void DMat4::pivot(DVec3 axis, double angle) { pivot4(m, rotate3D(axis, angle).m); }

// ---- FQuat -----------------------------------------------------------------

FQuat::FQuat(const FMat4& mat)
{
    // Needs an orthonormal upper 3x3. Its trace is then 4 * w * w - 1, so the root below is twice
    // w; the identity has t = 3, root 2 and w = 1.
    const auto& m = mat.m;
    const float t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0.0f) {
        float r = std::sqrt(t + 1.0f);
        w = r / 2.0f;
        r = 0.5f / r;
        x = (m[1][2] - m[2][1]) * r;
        y = (m[2][0] - m[0][2]) * r;
        z = (m[0][1] - m[1][0]) * r;
        return;
    }
    // w may be near zero here, so the component with the largest diagonal is found first and the
    // others are divided by it. A half turn about x has the diagonal (1, -1, -1): i = 0, h = 4 and
    // q[0] = 1.
    int i = m[1][1] > m[0][0] ? 1 : 0;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float h = m[i][i] - (m[j][j] + m[k][k]) + 1.0f;
    float r = std::sqrt(h);
    float q[3];
    q[i] = r / 2.0f;
    r = h == 0.0f ? 0.0f : 0.5f / r;
    q[j] = (m[i][j] + m[j][i]) * r;
    q[k] = (m[i][k] + m[k][i]) * r;
    w = (m[j][k] - m[k][j]) * r;
    x = q[0], y = q[1], z = q[2];
}

// Expects a unit quaternion; with another length the result is not a pure rotation. q and -q give
// the same matrix.
FMat4 FQuat::mat() const
{
    FMat4 r;
    r.m[0][0] = 1 - 2 * (y * y + z * z);
    r.m[0][1] = 2 * (x * y + w * z);
    r.m[0][2] = 2 * (x * z - w * y);
    r.m[0][3] = 0;
    r.m[1][0] = 2 * (x * y - w * z);
    r.m[1][1] = 1 - 2 * (x * x + z * z);
    r.m[1][2] = 2 * (y * z + w * x);
    r.m[1][3] = 0;
    r.m[2][0] = 2 * (x * z + w * y);
    r.m[2][1] = 2 * (y * z - w * x);
    r.m[2][2] = 1 - 2 * (x * x + y * y);
    r.m[2][3] = 0;
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0;
    r.m[3][3] = 1;
    return r;
}

// The axis must have length 1, since unlike rotate3D nothing here scales it. A quarter turn about
// z gives z = w = 0.7071.
void FQuat::fromAxisAngle(const FVec3& axis, float angle)
{
    const float s = std::sin(angle / 2.0f);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(angle / 2.0f);
}

// As a rotation, q acts first and the old value second, the same order as cat.
void FQuat::mul(const FQuat& q)
{
    const float w1 = w, x1 = x, y1 = y, z1 = z;
    w = w1 * q.w - x1 * q.x - y1 * q.y - z1 * q.z;
    x = w1 * q.x + x1 * q.w + y1 * q.z - z1 * q.y;
    y = w1 * q.y - x1 * q.z + y1 * q.w + z1 * q.x;
    z = w1 * q.z + x1 * q.y - y1 * q.x + z1 * q.w;
}

// For a unit quaternion this is the opposite rotation.
void FQuat::conjugate()
{
    x = -x;
    y = -y;
    z = -z;
}

float FQuat::mag() const { return std::sqrt(x * x + y * y + z * z + w * w); }

// The length must not be zero, as it is the divisor.
void FQuat::normalize()
{
    const float l = mag();
    x /= l;
    y /= l;
    z /= l;
    w /= l;
}

void FQuat::toAxisAngle(FVec3& axis, float& angle)
{
    // Changes the quaternion itself: acos and the root below need w within -1 to 1.
    normalize();
    angle = 2.0f * std::acos(w);
    float s = std::sqrt(1.0f - w * w);
    // Near angle 0 or a full turn the axis is undetermined; dividing by 1 then gives an almost
    // zero vector instead of dividing by almost nothing.
    if (std::fabs(s) < 0.0005f) s = 1.0f;
    axis = FVec3{x / s, y / s, z / s};
}

void FQuat::fromEulerAngles(float alpha, float beta, float gamma)
{
    // The result is the product of the x, y and z turns, so a vector is turned by gamma about z,
    // then beta about y, then alpha about x.
    FQuat qy, qz;
    fromAxisAngle(FVec3::XAxis, alpha);
    qy.fromAxisAngle(FVec3::YAxis, beta);
    qz.fromAxisAngle(FVec3::ZAxis, gamma);
    mul(qy);
    mul(qz);
}

// ---- builders --------------------------------------------------------------

FMat4 rotate3D(FVec3 axis, float angle)
{
    // rotation() writes only the 3x3 block; row and column 3 keep the default constructor's
    // values.
    FMat4 r;
    rotation(r.m, axis.x, axis.y, axis.z, std::cos(angle), std::sin(angle));
    return r;
}

DMat4 rotate3D(DVec3 axis, double angle)
{
    DMat4 r;
    rotation(r.m, axis.x, axis.y, axis.z, std::cos(angle), std::sin(angle));
    return r;
}

// Takes a ready cosine in x and sine in y; z is not used.
FMat4 rotate3D(FVec3 axis, FVec3 cosSin)
{
    FMat4 r;
    rotation(r.m, axis.x, axis.y, axis.z, cosSin.x, cosSin.y);
    return r;
}

FMat3 rotate3D_3x3(FVec3 axis, float angle)
{
    FMat3 r;
    rotation(r.m, axis.x, axis.y, axis.z, std::cos(angle), std::sin(angle));
    return r;
}

DMat3 rotate3D_3x3(DVec3 axis, double angle)
{
    DMat3 r;
    rotation(r.m, axis.x, axis.y, axis.z, std::cos(angle), std::sin(angle));
    return r;
}

FMat4 scale3D(FVec3 s)
{
    // Sets only the diagonal and relies on FMat4() being the identity, as the translation builders
    // do.
    FMat4 r;
    r.m[0][0] = s.x, r.m[1][1] = s.y, r.m[2][2] = s.z;
    return r;
}

DMat4 scale3D(DVec3 s)
{
    DMat4 r;
    r.m[0][0] = s.x, r.m[1][1] = s.y, r.m[2][2] = s.z;
    return r;
}

FMat3 scale3D_3x3(FVec3 s)
{
    FMat3 r;
    r.m[0][0] = s.x, r.m[1][1] = s.y, r.m[2][2] = s.z;
    return r;
}

DMat3 scale3D_3x3(DVec3 s)
{
    DMat3 r;
    r.m[0][0] = s.x, r.m[1][1] = s.y, r.m[2][2] = s.z;
    return r;
}

FMat4 trans3D(float x, float y, float z)
{
    FMat4 r;
    r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
    return r;
}

DMat4 trans3D(double x, double y, double z)
{
    DMat4 r;
    r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
    return r;
}

FMat4 trans3D(FVec3 t) { return trans3D(t.x, t.y, t.z); }
DMat4 trans3D(DVec3 t) { return trans3D(t.x, t.y, t.z); }

FMat3 trans2D_3x3(float x, float y)
{
    FMat3 r;
    r.m[2][0] = x, r.m[2][1] = y;
    return r;
}

DMat3 trans2D_3x3(double x, double y)
{
    DMat3 r;
    r.m[2][0] = x, r.m[2][1] = y;
    return r;
}

FMat3 trans2D_3x3(FVec2 t) { return trans2D_3x3(t.x, t.y); }
DMat3 trans2D_3x3(DVec2 t) { return trans2D_3x3(t.x, t.y); }

FMat3 rotate3D_3x3_EulerAirplane(float alpha, float beta, float gamma)
{
    // Turns by gamma about z, then beta about x, then alpha about y. Row 2, the image of z, shows
    // the last two: beta gives (0, -sb, cb), and alpha then gives (sa * cb, -sb, ca * cb).
    const float sa = std::sin(alpha), ca = std::cos(alpha);
    const float sb = std::sin(beta), cb = std::cos(beta);
    const float sg = std::sin(gamma), cg = std::cos(gamma);
    FMat3 r;
    r.m[0][0] = ca * cg + sa * sb * sg, r.m[0][1] = cb * sg, r.m[0][2] = ca * sb * sg - sa * cg;
    r.m[1][0] = sa * sb * cg - ca * sg, r.m[1][1] = cb * cg, r.m[1][2] = sa * sg + ca * sb * cg;
    r.m[2][0] = sa * cb, r.m[2][1] = -sb, r.m[2][2] = ca * cb;
    return r;
}

// Undoes the function above while beta lies between -pi/2 and pi/2: the common factor cb is then
// positive and cancels inside atan2. At either end cb is 0, and alpha and gamma can no longer be
// told apart.
void mat3ToEulerAirplane(FMat3 m, float& alpha, float& beta, float& gamma)
{
    alpha = std::atan2(m.m[2][0], m.m[2][2]);
    beta = std::asin(-m.m[2][1]);
    gamma = std::atan2(m.m[0][1], m.m[1][1]);
}

FMat4 rotate3D_EulerAnglesMax(float alpha, float beta, float gamma)
{
    const float sa = std::sin(alpha), ca = std::cos(alpha);
    const float sb = std::sin(beta), cb = std::cos(beta);
    const float sg = std::sin(gamma), cg = std::cos(gamma);
    float x[3] = {ca * cb, sb, sa * cb};
    const float y0[3] = {sa * sg - ca * sb * cg, cb * cg, ca * sg - sa * sb * cg};
    normalize3(x);
    float z[3];
    cross3(x, y0, z);
    normalize3(z);
    float y[3];
    cross3(z, x, y);
    normalize3(y);
    FMat4 r;
    for (int j = 0; j < 3; ++j) {
        r.m[0][j] = x[j];
        r.m[1][j] = y[j];
        r.m[2][j] = z[j];
    }
    return r;
}

void mat4ToEulerAnglesMax(FMat4 m, float& alpha, float& beta, float& gamma)
{
    // rotate3D_EulerAnglesMax puts (ca * cb, sb, sa * cb) in row 0, so alpha and beta come
    // straight from it while cb is positive.
    alpha = std::atan2(m.m[0][2], m.m[0][0]);
    beta = std::asin(m.m[0][1]);
    gamma = std::atan2(-m.m[2][1], m.m[1][1]);
}

// Nothing is normalized, so a scale in the rows comes along; the translation is dropped.
FMat3 orientFromHomogenous(FMat4 m)
{
    FMat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[i][j];
    return r;
}
