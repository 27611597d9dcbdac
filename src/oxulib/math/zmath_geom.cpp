// Geometry and signal helpers of the math module.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "oxulib/math/zmath.h"

namespace {

FVec3 sub(FVec3 a, FVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(FVec3 a, FVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
FVec3 cross(FVec3 a, FVec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
DVec3 sub(DVec3 a, DVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(DVec3 a, DVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

template <class T>
T* strided(T* base, int i, int stride)
{
    // The stride counts bytes, so the step is taken on a char pointer and vectors may sit inside
    // larger records: i = 3 with stride 20 lands 60 bytes past base. The product is widened to
    // avoid int overflow.
    return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + static_cast<std::ptrdiff_t>(i) * stride);
}

// Orders by x, then by y. The hull relies on both: points of equal x must be adjacent, with the
// lowest first and the highest last.
int pointOrder(const void* a, const void* b)
{
    const FVec2& p = *static_cast<const FVec2*>(a);
    const FVec2& q = *static_cast<const FVec2*>(b);
    if (p.x < q.x) return -1;
    if (p.x > q.x) return 1;
    if (p.y < q.y) return -1;
    if (p.y > q.y) return 1;
    return 0;
}

// > 0 when c lies left of the line from a to b.
float isLeft(FVec2 a, FVec2 b, FVec2 c) { return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y); }

// The rotation part of a quaternion (x, y, z, w) in the transposed layout.
template <class M>
void quatRotation(const float* q, M& m)
{
    // The quaternion is used as given, so it must have unit length or the matrix will also scale.
    // A quarter turn about z, with z = w = 0.7071, gives m[0][1] = -1 and m[1][0] = 1.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m.m[0][0] = 1 - 2 * (y * y + z * z), m.m[0][1] = 2 * (x * y - w * z), m.m[0][2] = 2 * (x * z + w * y);
    m.m[1][0] = 2 * (x * y + w * z), m.m[1][1] = 1 - 2 * (x * x + z * z), m.m[1][2] = 2 * (y * z - w * x);
    m.m[2][0] = 2 * (x * z - w * y), m.m[2][1] = 2 * (y * z + w * x), m.m[2][2] = 1 - 2 * (x * x + y * y);
}

template <class M>
void rotPosToMat(const double* rotation, const double* position, M& m)
{
    for (int i = 0; i < 3; ++i) {
        // The source has rows of 4, so row j, column i is rotation[4 * j + i] and goes to m[i][j]:
        // rotation[4] ends in m[0][1]. Adding 0 inside decltype turns the element into a plain
        // value, so the cast names float or double rather than a reference.
        for (int j = 0; j < 3; ++j) m.m[i][j] = static_cast<decltype(m.m[0][0] + 0)>(rotation[4 * j + i]);
        m.m[i][3] = 0;
    }
    // The translation occupies m[3], matching the transposed rotation above.
    for (int j = 0; j < 3; ++j) m.m[3][j] = static_cast<decltype(m.m[0][0] + 0)>(position[j]);
    m.m[3][3] = 1;
}

template <class M>
void matToRot(const M& m, double* rotation)
{
    // The inverse mapping of rotPosToMat for the rotation part. The fourth entry of each row is
    // padding and is set to 0; the translation is not returned.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) rotation[4 * i + j] = m.m[j][i];
        rotation[4 * i + 3] = 0;
    }
}

// One cosine/sine table per thread, rebuilt when n changes.
struct FourierTable {
    // Starts at 0, a size zmathFourierPower returns on before looking at the table, so a thread's
    // first real call builds it.
    int n = 0;
    std::vector<float> cs;  // (cos, sin) pairs, n per k
};

}  // namespace

DVec2 zmathWorldCoordToNormalizedScreenD(DMat4& m, DVec3 p)
{
    const DVec4 q = m.mul(DVec4{p.x, p.y, p.z, 1.0});
    // After the division by w, the range -1..1 maps to 0..1: x / w = 0.5 gives 0.75. Nothing is
    // clamped, so points outside that range give values outside 0..1.
    return {(q.x / q.w + 1.0) * 0.5, (q.y / q.w + 1.0) * 0.5};
}

FVec2 zmathWorldCoordToNormalizedScreenF(FMat4& m, FVec3 p)
{
    const FVec4 q = m.mul(FVec4{p.x, p.y, p.z, 1.0f});
    return {(q.x / q.w + 1.0f) * 0.5f, (q.y / q.w + 1.0f) * 0.5f};
}

FVec3 zmathLinePlaneIntersect(FVec3 planePoint, FVec3 planeNormal, FVec3 a, FVec3 b)
{
    const FVec3 d = sub(b, a);
    const float den = dot(planeNormal, d);
    // Written as a negated comparison so that a NaN is caught along with a line parallel to the
    // plane. The threshold applies to unnormalised vectors, so it scales with their lengths. A
    // caller cannot tell this return from a real hit at the origin.
    if (!(std::fabs(den) > 1.1920929e-7f)) return FVec3::Origin;
    // t is not limited to 0..1, so the whole line through a and b counts. With the plane z = 0, a
    // at z = 4 and b at z = 2, den = -2 and t = -4 / -2 = 2, which lands on z = 0.
    const float t = dot(planeNormal, sub(planePoint, a)) / den;
    return {a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
}

// Finds the point with the least sum of squared distances to n lines. Each line adds I - d d^T to
// a 3 x 3 matrix and the same matrix times its point to the right-hand side; the system is then
// solved by Cramer's rule.
FVec3 zmathClosestApproach(int n, FVec3* points, int pointStride, FVec3* directions, int directionStride)
{
    float a[3][3] = {};
    float r[3] = {};
    for (int i = 0; i < n; ++i) {
        FVec3& d = *strided(directions, i, directionStride);
        const float len = d.mag();
        // d is a reference, so the unit vector is written back to the caller's array. A zero
        // direction is left alone, which makes its term the identity: that entry then pulls
        // towards its point instead of a line.
        if (len > 0.0f) d = FVec3{d.x / len, d.y / len, d.z / len};
        const FVec3 p = *strided(points, i, pointStride);
        const float dv[3] = {d.x, d.y, d.z};
        const float pv[3] = {p.x, p.y, p.z};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // Removes the component along d, leaving the offset perpendicular to the line. The
                // x axis and a line along y through (0, 0, 2) sum to diag(1, 1, 2) with right-hand
                // side (0, 0, 2), giving (0, 0, 1), midway between them.
                const float e = (row == col ? 1.0f : 0.0f) - dv[row] * dv[col];
                a[row][col] += e;
                r[row] += e * pv[col];
            }
    }
    const auto det = [](const float (&m)[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    // Parallel lines make the matrix singular, so d is then 0 up to rounding and the quotients
    // below carry no usable point.
    const float d = det(a);
    float out[3];
    for (int c = 0; c < 3; ++c) {
        float m[3][3];
        // Column c is replaced by the right-hand side, as Cramer's rule requires.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) m[row][col] = col == c ? r[row] : a[row][col];
        out[c] = det(m) / d;
    }
    return {out[0], out[1], out[2]};
}

float zmathPointPlaneCollF(FVec3& p, FVec3& planePoint, FVec3& normal)
{
    const float d = dot(sub(p, planePoint), normal);
    // The depth behind the plane as a positive number, and 0 on or in front of it. It is a true
    // distance only for a unit normal: height -2 gives 2.
    return d < 0.0f ? -d : 0.0f;
}

double zmathPointPlaneCollD(DVec3& p, DVec3& planePoint, DVec3& normal)
{
    const double d = dot(sub(p, planePoint), normal);
    return d < 0.0 ? -d : 0.0;
}

double zmathSpherePolyCollD(DVec3& centre, DVec3& planePoint, DVec3& planeNormal, double radius, int n,
                            DVec3* edgePoints, DVec3* edgeNormals, DVec3& contactNormal)
{
    const double s = dot(sub(centre, planePoint), planeNormal) - radius;
    // Equivalent to the centre lying less than one radius from the plane on either side. For
    // radius 1 and height 0.4, s is -0.6 and the test goes on. The 0.0 returns leave contactNormal
    // untouched.
    if (!(-2.0 * radius < s && s < 0.0)) return 0.0;
    int outside = -1;
    for (int i = 0; i < n; ++i) {
        const double e = dot(sub(centre, edgePoints[i]), edgeNormals[i]);
        // Edge normals point into the polygon, so a negative e puts the centre outside that edge;
        // beyond one radius there can be no contact. If several edges qualify, the last one is
        // used below.
        if (e < -radius) return 0.0;
        if (e < 0.0) outside = i;
    }
    if (outside < 0) {
        // The centre projects inside all edges, so the face itself is touched and s, the negative
        // overlap, is returned.
        contactNormal = planeNormal;
        return s;
    }
    const DVec3 v = sub(centre, edgePoints[outside]);
    // Edge i runs from point i to the next, and the modulo joins the last point to the first.
    DVec3 u = sub(edgePoints[(outside + 1) % n], edgePoints[outside]);
    const double ul = u.mag();
    if (ul > 0.0) u = DVec3{u.x / ul, u.y / ul, u.z / ul};
    const double vu = dot(v, u);
    // Subtracting the part of v along the edge leaves the perpendicular offset from the edge line
    // to the centre, whose direction becomes the contact normal. An offset of 0.6 with radius 1
    // returns -0.4.
    const DVec3 w{v.x - vu * u.x, v.y - vu * u.y, v.z - vu * u.z};
    const double wl = w.mag();
    contactNormal = DVec3{w.x / wl, w.y / wl, w.z / wl};
    return wl - radius;
}

FVec3 zmathPointToLineSegment(FVec3 start, FVec3 delta, FVec3 p)
{
    // t is the position of the nearest point along delta, with 0 at start and 1 at the far end.
    // The result is the vector from the segment to p, not the nearest point itself.
    const float t = dot(sub(p, start), delta) / dot(delta, delta);
    FVec3 q = start;
    // A zero delta makes t NaN, which fails both comparisons and leaves q at start, as a negative
    // t does.
    if (t > 1.0f) q = FVec3{start.x + delta.x, start.y + delta.y, start.z + delta.z};
    else if (t >= 0.0f) q = FVec3{start.x + t * delta.x, start.y + t * delta.y, start.z + t * delta.z};
    return sub(p, q);
}

float zmathDistancePointToLine(FVec3 a, FVec3 b, FVec3 p)
{
    // Area of the parallelogram divided by its base, measured to the infinite line. For a = (0, 0,
    // 0), b = (2, 0, 0), p = (1, 3, 0) it is 6 / 2 = 3. The points a and b must differ.
    return cross(sub(b, a), sub(a, p)).mag() / sub(b, a).mag();
}

int zmathLineSegmentIntersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              float& ix, float& iy)
{
    const float den = (x2 - x1) * (y4 - y3) - (y2 - y1) * (x4 - x3);
    // The cross product of the two directions is 0 for parallel segments; collinear overlapping
    // ones therefore also report no crossing.
    if (den == 0.0f) return 0;
    const float t = ((y4 - y3) * (x3 - x1) - (x4 - x3) * (y3 - y1)) / den;
    const float u = ((x3 - x1) * (y2 - y1) - (y3 - y1) * (x2 - x1)) / den;
    // Strict bounds mean that segments merely touching at an endpoint do not count, and ix, iy
    // stay unchanged. The diagonals (0,0)-(2,2) and (0,2)-(2,0) have den = -8 and t = u = 0.5,
    // crossing at (1, 1).
    if (!(t > 0.0f && t < 1.0f && u > 0.0f && u < 1.0f)) return 0;
    ix = x1 + t * (x2 - x1);
    iy = y1 + t * (y2 - y1);
    return 1;
}

int zmathLineLineIntersect(FVec2 p1, FVec2 d1, FVec2 p2, FVec2 d2, float& a, float& b)
{
    const float D = d1.x * d2.y - d1.y * d2.x;
    // Rejects nearly parallel directions and, through the negation, NaN; a and b are then not
    // written. The limit depends on the lengths of d1 and d2.
    if (!(std::fabs(D) >= 1e-8f)) return 0;
    const float dx = p1.x - p2.x, dy = p1.y - p2.y;
    a = (d2.y * dx - d2.x * dy) / D;
    b = (d1.x * dy - d1.y * dx) / D;
    return 1;
}

DMat4 zmathODERotPosToDMat4(double* rotation, double* position)
{
    DMat4 m;
    rotPosToMat(rotation, position, m);
    return m;
}

FMat4 zmathODERotPosToFMat4(double* rotation, double* position)
{
    FMat4 m;
    rotPosToMat(rotation, position, m);
    return m;
}

void zmathFMat4ToODE(FMat4& m, double* rotation) { matToRot(m, rotation); }
void zmathDMat4ToODE(DMat4& m, double* rotation) { matToRot(m, rotation); }

FQuat zmathODEQuatToFQaut(double* q)
{
    // Moves w from the first place in the source to the last argument.
    return FQuat(static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3]),
                 static_cast<float>(q[0]));
}

void zmathQuatPosToMat4(float* q, float* position, FMat4& m)
{
    quatRotation(q, m);
    // quatRotation fills just the 3 x 3 block, so the remaining seven elements must be set here.
    for (int i = 0; i < 3; ++i) m.m[i][3] = 0;
    m.m[3][0] = position[0], m.m[3][1] = position[1], m.m[3][2] = position[2], m.m[3][3] = 1;
}

void zmathQuatToMat3(float* q, FMat3& m) { quatRotation(q, m); }

void zmath2DCubicSpline(FVec3 p0, FVec3 p1, FVec3 t0, FVec3 t1, FVec2* c)
{
    // c[i] is the coefficient of t^i, so c needs room for four entries; z is ignored. The usual
    // Hermite form in u = t - 1 has been expanded into powers of t. With p0 = 0, p1 = 1 and both
    // tangents 1, the coefficients from c[0] up are -1, 1, 0, 0, that is P(t) = t - 1.
    c[3] = FVec2{2 * p0.x - 2 * p1.x + t0.x + t1.x, 2 * p0.y - 2 * p1.y + t0.y + t1.y};
    c[2] = FVec2{-9 * p0.x + 9 * p1.x - 5 * t0.x - 4 * t1.x, -9 * p0.y + 9 * p1.y - 5 * t0.y - 4 * t1.y};
    c[1] = FVec2{12 * p0.x - 12 * p1.x + 8 * t0.x + 5 * t1.x, 12 * p0.y - 12 * p1.y + 8 * t0.y + 5 * t1.y};
    c[0] = FVec2{-4 * p0.x + 5 * p1.x - 4 * t0.x - 2 * t1.x, -4 * p0.y + 5 * p1.y - 4 * t0.y - 2 * t1.y};
}

int zmathCircleFromPoints(FVec2* p, FVec2& centre, float& radius)
{
    const FVec2 A = p[0], B = p[1], C = p[2];
    // Rows (-(B.y - A.y), B.x - A.x) and (-(C.y - B.y), C.x - B.x): the bisector directions.
    const float rows[2][2] = {{-(B.y - A.y), B.x - A.x}, {-(C.y - B.y), C.x - B.x}};
    FMat2 m(rows);
    // Centre = midAB + s dAB = midBC + t dBC, with d the perpendicular of each chord.
    const FVec2 mab{(A.x + B.x) * 0.5f, (A.y + B.y) * 0.5f};
    const FVec2 mbc{(B.x + C.x) * 0.5f, (B.y + C.y) * 0.5f};
    // Collinear points have parallel bisectors and thus a singular matrix; on failure centre and
    // radius keep their old values.
    if (!m.inverse()) return 0;
    // [dAB -dBC] (s, t) = mbc - mab, with dAB = rows[0] and dBC = rows[1] as vectors.
    // The stored matrix has rows dAB and dBC, i.e. columns in OpenGL order, so M = [dAB dBC].
    const float rx = mbc.x - mab.x, ry = mbc.y - mab.y;
    // M^-1 r with M(r, c) = m[c][r]: gives (s, -t).
    const float s = m.m[0][0] * rx + m.m[1][0] * ry;
    // Walks from the midpoint of AB along its bisector. For (1, 0), (0, 1), (-1, 0), s = 0.5 leads
    // from (0.5, 0.5) to the centre (0, 0) with radius 1.
    centre = FVec2{mab.x + s * rows[0][0], mab.y + s * rows[0][1]};
    radius = FVec2{centre.x - A.x, centre.y - A.y}.mag();
    return 1;
}

// Builds the hull counter-clockwise as a lower and an upper chain over the sorted points. The
// first point is repeated at the end and included in the count: the unit square returns 5. At
// least one point is required.
int zmathConvexHull2D(FVec2* points, int n, FVec2* hull)
{
    std::qsort(points, static_cast<std::size_t>(n), sizeof(FVec2), pointOrder);
    int top = -1;
    const int minmin = 0;
    int i = 1;
    while (i < n && points[i].x == points[0].x) ++i;
    // Points 0..minmax share the smallest x, with the lowest at 0 and the highest at minmax.
    const int minmax = i - 1;
    // All points share one x, so the hull is a vertical segment there and back (3 entries), or a
    // single location listed twice.
    if (minmax == n - 1) {
        hull[++top] = points[minmin];
        if (points[minmax].y != points[minmin].y) hull[++top] = points[minmax];
        hull[++top] = points[minmin];
        return top + 1;
    }
    const int maxmax = n - 1;
    i = n - 2;
    while (i >= 0 && points[i].x == points[n - 1].x) --i;
    const int maxmin = i + 1;

    // Lower chain from minmin to maxmin.
    hull[++top] = points[minmin];
    for (i = minmax + 1; i <= maxmin; ++i) {
        // Points on or above the line between the chain's ends cannot belong to the lower chain.
        // The end point maxmin is exempt and must be processed.
        if (i < maxmin && isLeft(points[minmin], points[maxmin], points[i]) >= 0) continue;
        while (top > 0 && !(isLeft(hull[top - 1], hull[top], points[i]) > 0)) --top;
        // The loop above has popped entries until the turn is strictly left, which also drops
        // collinear points.
        hull[++top] = points[i];
    }
    // Upper chain from maxmax back to minmax.
    if (maxmax != maxmin) hull[++top] = points[maxmax];
    // Marks where the upper chain begins; popping stops here so that the finished lower chain is
    // not eaten into.
    const int bottom = top;
    for (i = maxmin - 1; i >= minmax; --i) {
        if (i > minmax && isLeft(points[maxmax], points[minmax], points[i]) >= 0) continue;
        while (top > bottom && !(isLeft(hull[top - 1], hull[top], points[i]) > 0)) --top;
        hull[++top] = points[i];
    }
    // If the leftmost x belongs to one point, the upper loop has already ended on it and closed
    // the hull; otherwise it ended on the highest of them and the lowest is added now.
    if (minmax != minmin) hull[++top] = points[minmin];
    return top + 1;
}

int zmathAreaConvex2DPolygonI(IVec2* v, int n)
{
    // Unsigned arithmetic lets intermediate products wrap harmlessly: the total is right modulo
    // 2^32, so it is exact as long as twice the signed area fits an int32.
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const IVec2 a = v[i], b = v[(i + 1) % n];
        sum += static_cast<std::uint32_t>(a.x) * static_cast<std::uint32_t>(b.y) -
               static_cast<std::uint32_t>(b.x) * static_cast<std::uint32_t>(a.y);
    }
    std::int32_t s = static_cast<std::int32_t>(sum);
    // Clockwise vertices give a negative total, so both orientations return the same area.
    if (s < 0) s = static_cast<std::int32_t>(0u - sum);
    // Halving drops the fraction: the triangle (0,0), (3,0), (0,1) has a total of 3 and returns 1.
    return s >> 1;
}

void zmathTransformVectorArray(float* source, float* destination, float* m, int n, int sourceStride,
                               int destinationStride)
{
    for (int i = 0; i < n; ++i) {
        const float* s = strided(source, i, sourceStride);
        float* d = strided(destination, i, destinationStride);
        // All three inputs are read before the outputs are stored, so a vector can be transformed
        // in place.
        const float x = s[0], y = s[1], z = s[2];
        float out[3];
        // m is column-major with the translation in m[12..14]. Elements 3, 7, 11 and 15 are not
        // used, so there is no perspective division.
        for (int j = 0; j < 3; ++j) out[j] = m[j] * x + m[4 + j] * y + m[8 + j] * z + m[12 + j];
        d[0] = out[0], d[1] = out[1], d[2] = out[2];
    }
}

void zmathDiffusion(float* source, float* destination, int w, int h, float k)
{
    if (w <= 0 || h <= 0) return;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (destination != source) std::memmove(destination, source, count * sizeof(float));
    // Differences come from the source, so an in-place call works on a copy.
    std::vector<float> copy;
    const float* src = source;
    if (destination == source) {
        copy.assign(source, source + count);
        src = copy.data();
    }
    // The horizontal term skips the first and last column, and the vertical one below skips the
    // first and last row, so corners keep their value. A row 0 0 8 0 0 with k = 0.25 becomes 0 2 4
    // 2 0 from this pass.
    for (int y = 0; y < h; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            const float* row = src + static_cast<std::size_t>(y) * w;
            destination[static_cast<std::size_t>(y) * w + x] += k * (row[x + 1] - 2 * row[x] + row[x - 1]);
        }
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            // Reads src rather than the partly updated destination, so this pass does not see the
            // horizontal changes.
            destination[at] += k * (src[at + w] - 2 * src[at] + src[at - w]);
        }
}

void zmathFourierPower(float* samples, int n, float* power)
{
    if (n < 2) return;
    thread_local FourierTable table;
    // power receives n / 2 values, starting with the constant term at k = 0.
    const int half = n / 2;
    if (table.n != n) {
        // The table takes about n * n floats: 4 MiB for n = 1024. It stays allocated for the
        // thread until a different n arrives, so alternating sizes rebuild it each time.
        table.cs.assign(static_cast<std::size_t>(n) * half * 2, 0.0f);
        // Angles come from repeated float additions; computing them by multiplication would change
        // the low bits of the results.
        const float step = 1.0f / static_cast<float>(n);
        float twoPiK = 0.0f;
        for (int k = 0; k < half; ++k) {
            float frac = 0.0f;
            for (int j = 0; j < n; ++j) {
                const float theta = twoPiK * frac;
                table.cs[(static_cast<std::size_t>(k) * n + j) * 2] = std::cos(theta);
                table.cs[(static_cast<std::size_t>(k) * n + j) * 2 + 1] = std::sin(theta);
                frac += step;
            }
            twoPiK += 6.2831855f;
        }
        // Set after the table is filled, so an exception from the allocation does not mark it as
        // valid for the new size.
        table.n = n;
    }
    // A direct sum over all samples per frequency, not a fast transform. samples and power must
    // not overlap, as power[k] is stored while samples are still needed.
    for (int k = 0; k < half; ++k) {
        float re = 0.0f, im = 0.0f;
        const float* cs = table.cs.data() + static_cast<std::size_t>(k) * n * 2;
        for (int j = 0; j < n; ++j) {
            re += samples[j] * cs[2 * j];
            im += samples[j] * cs[2 * j + 1];
        }
        // Squaring makes the sign convention of the sine irrelevant. There is no scaling by n:
        // eight samples of 1 give power[0] = 64.
        power[k] = re * re + im * im;
    }
}
