/*
 * Draws fixed-function shapes, sets simple 2D matrices, saves and restores the matrix pair, and
 * maps points between window and world. The functions work on the GL context current at the call
 * and take its matrices, viewport and colour as they find them. Those with names ending in List
 * record their drawing in a new display list and return its name, which the caller then owns. What
 * changes here between calls is the pair of matrix stacks with zglStackTop, a trace flag and the
 * text buffer of zglMatrixToString.
 */
#include "oxulib/gfx/zgltools.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <math.h>

#include <array>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "trace_log/trace_log.h"

// Number of saved matrix pairs, copied from the stack size after a push or pop. Writing to it does
// not change the stacks.
int zglStackTop = 0;

namespace {

// Pi as the double-precision sphere and vector code takes it.
constexpr double kPi = 3.1415926539;
constexpr double kTwoPi = 6.2831853078;
constexpr float kTwoPiF = 6.2831855f;

using Matrix = std::array<float, 16>;
// Both stacks grow and shrink together, so one empty test and one depth serve for the two.
std::vector<Matrix> modelViewStack;
std::vector<Matrix> projectionStack;
bool emptyPopTraced = false;

void viewportSize(float& w, float& h)
{
    GLfloat v[4] = {0, 0, 0, 0};
    glGetFloatv(GL_VIEWPORT, v);
    w = v[2];
    h = v[3];
}

// The barbs turn back by the head angle (degrees) about z, one each way.
template <typename T>
void rotateZ(T c, T s, T x, T y, T& ox, T& oy)
{
    ox = c * x - s * y;
    oy = s * x + c * y;
}

// A positive headLen is a fraction of the vector's length, a negative one an absolute length, and
// 0 draws the shaft alone. For the vector (4, 0, 0), 0.25 and -1 both give barbs of length 1.
template <typename T>
void drawVectorLines(T sx, T sy, T sz, T dx, T dy, T dz, T headLen, T headAngle, T twoPi)
{
    const T tx = sx + dx, ty = sy + dy, tz = sz + dz;
    glBegin(GL_LINES);
    glVertex3d(sx, sy, sz);
    glVertex3d(tx, ty, tz);
    if (headLen != 0) {
        T bx, by, bz;
        if (headLen < 0) {
            const T len = static_cast<T>(sqrt(dx * dx + dy * dy + dz * dz));
            // A zero vector is left as it is: nothing is divided by 0, and the barbs collapse onto
            // the tip.
            if (len != 0) {
                dx /= len;
                dy /= len;
                dz /= len;
            }
            const T a = headLen < 0 ? -headLen : headLen;
            bx = -a * dx;
            by = -a * dy;
            bz = -a * dz;
        } else {
            bx = -headLen * dx;
            by = -headLen * dy;
            bz = -headLen * dz;
        }
        // Degrees become radians: 30 gives 30 / 360 * 2 pi, about 0.524. Only x and y turn, so for
        // a vector along z both barbs fall back onto the shaft.
        const T angle = headAngle / 360 * twoPi;
        const T c = static_cast<T>(cos(angle)), s = static_cast<T>(sin(angle));
        T rx, ry;
        rotateZ(c, s, bx, by, rx, ry);
        glVertex3d(tx, ty, tz);
        glVertex3d(tx + rx, ty + ry, tz + bz);
        rotateZ(c, -s, bx, by, rx, ry);
        glVertex3d(tx, ty, tz);
        glVertex3d(tx + rx, ty + ry, tz + bz);
    }
    glEnd();
}

struct Vec3d {
    double x, y, z;
};

// The sphere grid: n + 1 rows from the +y pole to the -y pole, n columns.
std::vector<Vec3d> sphereGrid(double radius, int n)
{
    std::vector<Vec3d> grid(static_cast<std::size_t>(n + 1) * n);
    for (int i = 0; i <= n; ++i) {
        // theta runs from 0 to pi, and rho works out as radius * sin(theta). With radius 1 and n
        // 4, row 1 has y and rho of about 0.707, while rows 0 and 4 shrink to the poles.
        const double theta = i * kPi / n;
        const double y = radius * cos(theta);
        double ratio = radius != 0 ? y / radius : 1.0;
        // Rounding could carry the ratio just past 1 or -1, where acos gives NaN.
        if (ratio > 1) ratio = 1;
        if (ratio < -1) ratio = -1;
        const double rho = radius * cos(kPi / 2 - acos(ratio));
        for (int j = 0; j < n; ++j) {
            const double phi = kTwoPi * j / n;
            grid[static_cast<std::size_t>(i) * n + j] = {rho * cos(phi), y, rho * sin(phi)};
        }
    }
    return grid;
}

// On a sphere about the origin the outward normal is the direction of the point itself. A zero
// vector is passed on undivided.
void unitNormal(const Vec3d& v)
{
    const double len = sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 0) glNormal3d(v.x / len, v.y / len, v.z / len);
    else glNormal3d(v.x, v.y, v.z);
}

void sphereList(double radius, int n, bool textured)
{
    if (n <= 0) return;
    const std::vector<Vec3d> grid = sphereGrid(radius, n);
    auto at = [&](int row, int col) -> const Vec3d& { return grid[static_cast<std::size_t>(row) * n + col]; };
    glBegin(textured ? GL_TRIANGLE_STRIP : GL_LINE_STRIP);
    for (int i = 0; i <= n; ++i) {
        const int upper = i < n ? i + 1 : 0;
        for (int k = 0; k <= n; ++k) {
            // Column n is column 0 again, which closes the ring. The texture coordinate still uses
            // k, so the seam gets -1 there and not 0, and the picture does not run backwards
            // across the last column.
            const int col = k < n ? k : 0;
            const Vec3d& a = at(upper, col);
            const Vec3d& b = at(i, col);
            if (textured) {
                unitNormal(a);
                glTexCoord2d(-static_cast<double>(k) / n, static_cast<double>(i + 1) / n);
                glVertex3d(a.x, a.y, a.z);
                unitNormal(b);
                glTexCoord2d(-static_cast<double>(k) / n, static_cast<double>(i) / n);
                glVertex3d(b.x, b.y, b.z);
            } else {
                glVertex3d(b.x, b.y, b.z);
                glVertex3d(a.x, a.y, a.z);
            }
        }
    }
    glEnd();
}

void cubeCorners(float size, float c[8][3])
{
    const float h = size / 2;
    // Corners 0 to 3 go round the +z side and 4 to 7 round the -z side in the same order, so i and
    // i + 4 share an edge. zglWireCubeList and the face table in zglCubeList depend on this
    // numbering.
    const float corners[8][3] = {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h},
                                 {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}};
    std::memcpy(c, corners, sizeof corners);
}

void cylinder(float r0, float r1, float height, int n, int caps, float sideSign, float capNormalZ)
{
    if (n <= 0) return;
    const float step = kTwoPiF / static_cast<float>(n);
    glBegin(GL_QUAD_STRIP);
    float a = 0;
    // The loop includes n, so the last pair repeats the first angle and closes the wall: n 4 sends
    // 5 pairs. The ring of radius r0 lies at z = 0, that of r1 at z = height.
    for (int i = 0; i <= n; ++i, a += step) {
        const float c = cosf(a), s = sinf(a);
        glNormal3f(sideSign * c, sideSign * s, 0);
        glVertex3f(r0 * c, r0 * s, 0);
        glVertex3f(r1 * c, r1 * s, height);
    }
    glEnd();
    if (!caps) return;
    const float radii[2] = {r0, r1};
    const float heights[2] = {0, height};
    for (int cap = 0; cap < 2; ++cap) {
        glBegin(GL_TRIANGLE_FAN);
        glNormal3f(0, 0, capNormalZ);
        glVertex3f(0, 0, heights[cap]);
        a = 0;
        for (int i = 0; i <= n; ++i, a += step) glVertex3f(radii[cap] * cosf(a), radii[cap] * sinf(a), heights[cap]);
        glEnd();
    }
}

void boxQuads(float x0, float y0, float z0, float x1, float y1, float z1)
{
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glVertex3f(x0, y0, z0);
    glVertex3f(x1, y0, z0);
    glVertex3f(x1, y1, z0);
    glVertex3f(x0, y1, z0);
    glNormal3f(0, 0, -1);
    glVertex3f(x1, y0, z1);
    glVertex3f(x0, y0, z1);
    glVertex3f(x0, y1, z1);
    glVertex3f(x1, y1, z1);
    glNormal3f(-1, 0, 0);
    glVertex3f(x0, y0, z0);
    glVertex3f(x0, y0, z1);
    glVertex3f(x0, y1, z1);
    glVertex3f(x0, y1, z0);
    glNormal3f(1, 0, 0);
    glVertex3f(x1, y0, z1);
    glVertex3f(x1, y0, z0);
    glVertex3f(x1, y1, z0);
    glVertex3f(x1, y1, z1);
    glNormal3f(0, 1, 0);
    glVertex3f(x1, y1, z1);
    glVertex3f(x1, y1, z0);
    glVertex3f(x0, y1, z0);
    glVertex3f(x0, y1, z1);
    glNormal3f(0, -1, 0);
    glVertex3f(x0, y0, z1);
    glVertex3f(x0, y0, z0);
    glVertex3f(x1, y0, z0);
    glVertex3f(x1, y0, z1);
    glEnd();
}

// Lines from b0 to b1 at every step of a from a0, and one at a1.
template <typename Vertex>
void gridLines(float a0, float b0, float a1, float b1, float step, Vertex vertex)
{
    // A step that is not positive would never reach the far side.
    if (step > 0) {
        // From 0 to 10 in steps of 4 this draws lines at 0, 4 and 8, and the pair after the loop
        // adds the edge at 10. If a0 is greater than a1, only that edge is drawn.
        for (float a = a0; a <= a1; a += step) {
            vertex(a, b0);
            vertex(a, b1);
        }
    }
    vertex(a1, b0);
    vertex(a1, b1);
}

// The matrices and viewport the next drawing goes through.
struct CurrentView {
    GLdouble mv[16];
    GLdouble proj[16];
    GLint viewport[4];
};

CurrentView currentView()
{
    // GL does not allow these queries between glBegin and glEnd, so project points before a shape
    // is begun.
    CurrentView v;
    glGetDoublev(GL_MODELVIEW_MATRIX, v.mv);
    glGetDoublev(GL_PROJECTION_MATRIX, v.proj);
    glGetIntegerv(GL_VIEWPORT, v.viewport);
    return v;
}

// A display list of what `draw` sends.
template <typename Draw>
int compiledList(Draw draw)
{
    const GLuint list = glGenLists(1);
    // GL_COMPILE records without drawing. draw runs once, before this function returns, so the
    // callers' lambdas may capture locals by reference.
    glNewList(list, GL_COMPILE);
    draw();
    glEndList();
    return static_cast<int>(list);
}

// Grid lines along the second axis, then along the first; `vertex` places
// (a, b) in its plane.
template <typename Vertex>
void planeGrid(float a0, float b0, float a1, float b1, float step, Vertex vertex)
{
    glBegin(GL_LINES);
    gridLines(a0, b0, a1, b1, step, vertex);
    // The second pass runs with the axes exchanged, and the lambda swaps the arguments back so
    // that vertex still receives (a, b).
    gridLines(b0, a0, b1, a1, step, [&](float b, float a) { vertex(a, b); });
    glEnd();
}

// cos and sin of k * pi / 14 for the 32 corner points, computed once.
struct CornerTable {
    float c[32];
    float s[32];
    CornerTable()
    {
        for (int corner = 0; corner < 4; ++corner)
            for (int k = 0; k < 8; ++k) {
                // Each quarter holds both of its ends: k 7 gives 7 * pi / 14 = pi / 2, the angle
                // at which the next corner starts. The repeat is needed because zglRoundedRect
                // moves to another centre there, and the straight side runs between the two
                // points.
                const double a = corner * (kPi / 2) + k * kPi / 14;
                c[corner * 8 + k] = static_cast<float>(cos(a));
                s[corner * 8 + k] = static_cast<float>(sin(a));
            }
    }
};
const CornerTable cornerTable;

// Computes dot * I - l * nn transposed, in GL's column order, where nn is the plane equation. For
// the plane y = 0 and a light at (0, 10, 0), dot is 10, and the point (1, 5, 0) becomes (10, 0, 0,
// 5), which is (2, 0, 0) after the division by w.
void shadowMatrix(float* m, const float* n, const float* p, const float* light)
{
    const float e = -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2]);
    const float dot = n[0] * light[0] + n[1] * light[1] + n[2] * light[2] + e;
    const float l[4] = {light[0], light[1], light[2], 1};
    const float nn[4] = {n[0], n[1], n[2], e};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) m[col * 4 + row] = (row == col ? dot : 0) - l[row] * nn[col];
}

}  // namespace

float zglGetAspect()
{
    float w, h;
    viewportSize(w, h);
    return w / h;
}

// With a viewport of 800 x 600, (0, 0) goes to (-1, -1) and (800, 600) to (1, 1). The matrix of
// whatever mode is set gets replaced. An empty viewport is left unscaled to avoid dividing by 0.
void zglPixelMatrixFirstQuadrant()
{
    float w, h;
    viewportSize(w, h);
    glLoadIdentity();
    glTranslatef(-1, -1, 0);
    if (w > 0 && h > 0) glScalef(2 / w, 2 / h, 1);
}

// Here y counts down from the top: (0, 0) goes to (-1, 1) and (w, h) to (1, -1). The negative
// scale reverses the winding of polygons, which matters when faces are culled.
void zglPixelMatrixInvertedFirstQuadrant()
{
    float w, h;
    viewportSize(w, h);
    glLoadIdentity();
    glTranslatef(-1, 1, 0);
    if (w > 0 && h > 0) glScalef(2 / w, -2 / h, 1);
}

void zglMatrixFirstQuadrant()
{
    glLoadIdentity();
    glTranslatef(-1, -1, 0);
    glScalef(2, 2, 1);
}

void zglMatrixInvertedFirstQuadrant()
{
    glLoadIdentity();
    glTranslatef(-1, 1, 0);
    glScalef(2, -2, 1);
}

void zglMatrixFirstQuadrantAspectCorrect()
{
    float w, h;
    viewportSize(w, h);
    glLoadIdentity();
    glTranslatef(-1, -1, 0);
    if (w > 0 && h > 0) {
        // The shorter side spans 0 to 1 and the longer one goes further. At 800 x 400 the scales
        // are 1 and 2, so a unit square covers 400 x 400 pixels and x reaches 2 at the right edge.
        if (w > h) glScalef(2 * h / w, 2, 1);
        else glScalef(2, 2 * w / h, 1);
    }
}

void zglProjectionIdentity()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// The stack grows: a fixed depth would end the program under a deep widget tree.
void zglPushBoth()
{
    Matrix mv, proj;
    // GL's own matrices stay as they are, so drawing goes on in the same view until the caller
    // changes it. Each push needs its own zglPopBoth.
    glGetFloatv(GL_MODELVIEW_MATRIX, mv.data());
    glGetFloatv(GL_PROJECTION_MATRIX, proj.data());
    modelViewStack.push_back(mv);
    projectionStack.push_back(proj);
    zglStackTop = static_cast<int>(modelViewStack.size());
}

void zglPopBoth()
{
    if (modelViewStack.empty()) {
        if (!emptyPopTraced) {
            emptyPopTraced = true;
            trace("zglPopBoth: nothing saved; the matrices stay as they are\n");
        }
        return;
    }
    const Matrix mv = modelViewStack.back();
    const Matrix proj = projectionStack.back();
    modelViewStack.pop_back();
    projectionStack.pop_back();
    zglStackTop = static_cast<int>(modelViewStack.size());
    // The projection goes first so that the function ends in GL_MODELVIEW mode, whichever mode the
    // caller had set.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMultMatrixf(proj.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMultMatrixf(mv.data());
}

char* zglMatrixToString(int which)
{
    // The buffer is shared by all calls, so a later call overwrites the text returned earlier.
    static char buffer[256];
    if (which != GL_MODELVIEW_MATRIX && which != GL_PROJECTION_MATRIX && which != GL_TEXTURE_MATRIX) {
        std::snprintf(buffer, sizeof buffer, "invalid matrix type\n");
        return buffer;
    }
    GLfloat m[16];
    glGetFloatv(static_cast<GLenum>(which), m);
    buffer[0] = '\0';
    std::size_t used = 0;
    // GL stores column after column, so row r is made of m[r], m[4 + r], m[8 + r] and m[12 + r].
    for (int r = 0; r < 4 && used < sizeof buffer - 1; ++r) {
        // snprintf cuts at the buffer's end, so huge elements stay inside it.
        const int n = std::snprintf(buffer + used, sizeof buffer - used, "%5.2f\t%5.2f\t%5.2f\t%5.2f\n",
                                    static_cast<double>(m[r]), static_cast<double>(m[4 + r]),
                                    static_cast<double>(m[8 + r]), static_cast<double>(m[12 + r]));
        if (n < 0) break;
        used += static_cast<std::size_t>(n);
        // snprintf returns the length it wanted, not what it wrote, so used can run past the end.
        // Pulling it back ends the loop.
        if (used > sizeof buffer - 1) used = sizeof buffer - 1;
    }
    return buffer;
}

void zglProjectWorldCoordsOnScreenPlane(float* world, float* window)
{
    double in[3] = {world[0], world[1], world[2]};
    double out[3];
    zglProjectWorldCoordsOnScreenPlane(in, out);
    window[0] = static_cast<float>(out[0]);
    window[1] = static_cast<float>(out[1]);
    window[2] = static_cast<float>(out[2]);
}

void zglProjectWorldCoordsOnScreenPlane(double* world, double* window)
{
    const CurrentView v = currentView();
    // The first two results are pixels counted from the lower left of the window, the third is the
    // depth, 0 at the near plane and 1 at the far one.
    gluProject(world[0], world[1], world[2], v.mv, v.proj, v.viewport, &window[0], &window[1], &window[2]);
}

void zglProjectWorldCoordsVecOnScreenPlane(float* world, float* window, int count)
{
    // Both arrays hold packed triples and need 3 * count floats. The matrices are read from GL
    // again for each point.
    for (int i = 0; i < count; ++i) zglProjectWorldCoordsOnScreenPlane(world + 3 * i, window + 3 * i);
}

void zglProjectScreenCoordsOnWorldPlane(float* windowXY, float* planePoint, float* planeNormal, float* out)
{
    const CurrentView v = currentView();
    GLdouble nx, ny, nz, fx, fy, fz;
    // Depths 0 and 1 give the points under the pixel on the near and far planes, and the line
    // through them is cut with the plane.
    gluUnProject(windowXY[0], windowXY[1], 0, v.mv, v.proj, v.viewport, &nx, &ny, &nz);
    gluUnProject(windowXY[0], windowXY[1], 1, v.mv, v.proj, v.viewport, &fx, &fy, &fz);
    const float near[3] = {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
    const float dir[3] = {static_cast<float>(fx) - near[0], static_cast<float>(fy) - near[1],
                          static_cast<float>(fz) - near[2]};
    const float* n = planeNormal;
    const float denom = n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2];
    // A ray parallel to the plane has no single cut point. Otherwise, from z = 10 with dir (0, 0,
    // -20), the plane z = 0 gives denom -20 and t = -10 / -20 = 0.5. The normal need not have unit
    // length, as its length cancels in t.
    ZASSERT(fabs(denom) > FLT_EPSILON);
    const float t = (n[0] * (planePoint[0] - near[0]) + n[1] * (planePoint[1] - near[1]) +
                     n[2] * (planePoint[2] - near[2])) /
                    denom;
    for (int i = 0; i < 3; ++i) out[i] = near[i] + t * dir[i];
}

void zglPixelInWorldCoords(float& dx, float& dy)
{
    const CurrentView v = currentView();
    GLdouble x0, y0, z0, x1, y1, z1;
    // Both pixels are taken at depth 0, so the result is the step on the near plane. In a
    // perspective view, a pixel covers more at greater distance.
    gluUnProject(0, 0, 0, v.mv, v.proj, v.viewport, &x0, &y0, &z0);
    gluUnProject(1, 1, 0, v.mv, v.proj, v.viewport, &x1, &y1, &z1);
    dx = static_cast<float>(x1 - x0);
    dy = static_cast<float>(y1 - y0);
}

int zglTexturedSphereList(double radius, int n)
{
    return compiledList([&] { sphereList(radius, n, true); });
}

int zglWireSphereList(double radius, int n)
{
    return compiledList([&] { sphereList(radius, n, false); });
}

int zglCubeList(float size)
{
    float c[8][3];
    cubeCorners(size, c);
    static const int faces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {4, 0, 3, 7},
                                    {1, 5, 6, 2}, {4, 5, 1, 0}, {3, 2, 6, 7}};
    static const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    static const float tex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const GLuint list = glGenLists(1);
    // Client array state is not recorded in a list but takes effect at once, so it is saved and
    // restored around the compilation. glArrayElement reads c while compiling, and the list does
    // not need the local array later.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, c);
    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        glNormal3fv(normals[f]);
        for (int k = 0; k < 4; ++k) {
            glTexCoord2fv(tex[k]);
            glArrayElement(faces[f][k]);
        }
    }
    glEnd();
    glEndList();
    glPopClientAttrib();
    return static_cast<int>(list);
}

int zglWireCubeList(float size)
{
    float c[8][3];
    cubeCorners(size, c);
    return compiledList([&] {
        glBegin(GL_LINE_LOOP);
        for (int i : {0, 1, 2, 3}) glVertex3fv(c[i]);
        glEnd();
        glBegin(GL_LINE_LOOP);
        for (int i : {7, 6, 5, 4}) glVertex3fv(c[i]);
        glEnd();
        glBegin(GL_LINES);
        for (int i = 0; i < 4; ++i) {
            glVertex3fv(c[i]);
            glVertex3fv(c[i + 4]);
        }
        glEnd();
    });
}

int zglDiscList(int n, float radius)
{
    return compiledList([&] {
        // A count of 0 or less leaves the list empty, and the caller still gets its name.
        if (n <= 0) return;
        const float step = kTwoPiF / static_cast<float>(n);
        glBegin(GL_TRIANGLE_FAN);
        glNormal3f(0, 0, 1);
        glTexCoord2f(0.5f, 0.5f);
        glVertex2f(0, 0);
        float a = 0;
        for (int i = 0; i <= n; ++i, a += step) {
            const float c = cosf(a), s = sinf(a);
            // The circle fills the unit texture square whatever the radius: angle 0 gives (1, 0.5)
            // and a quarter turn (0.5, 1).
            glTexCoord2f(0.5f + 0.5f * c, 0.5f + 0.5f * s);
            glVertex2f(radius * c, radius * s);
        }
        glEnd();
    });
}

void zglDrawPlanarAxis(float size)
{
    const float s = size;
    auto corner = [](float x, float y, float z) {
        // A coordinate other than 0 lifts its channel from 128 to 255: the corner (s, 0, 0) is
        // (255, 128, 128) and the origin is mid grey. The last colour stays current afterwards.
        glColor3ub(static_cast<GLubyte>(128 + (x != 0 ? 127 : 0)), static_cast<GLubyte>(128 + (y != 0 ? 127 : 0)),
                   static_cast<GLubyte>(128 + (z != 0 ? 127 : 0)));
        glVertex3f(x, y, z);
    };
    glBegin(GL_QUADS);
    corner(0, 0, 0);
    corner(s, 0, 0);
    corner(s, s, 0);
    corner(0, s, 0);
    corner(0, 0, 0);
    corner(s, 0, 0);
    corner(s, 0, s);
    corner(0, 0, s);
    corner(0, 0, 0);
    corner(0, s, 0);
    corner(0, s, s);
    corner(0, 0, s);
    glEnd();
}

void zglDrawStandardAxis(float length)
{
    // Keeps the caller's current colour, which the three axis colours would otherwise replace.
    glPushAttrib(GL_CURRENT_BIT);
    glBegin(GL_LINES);
    glColor3ub(255, 0, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(length, 0, 0);
    glColor3ub(0, 255, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(0, length, 0);
    glColor3ub(0, 0, 255);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0, length);
    glEnd();
    glPopAttrib();
}

void zglDrawVector(float x, float y, float z, float dx, float dy, float dz, float headLen, float headAngle)
{
    drawVectorLines<float>(x, y, z, dx, dy, dz, headLen, headAngle, kTwoPiF);
}

void zglDrawVector(double x, double y, double z, double dx, double dy, double dz, double headLen, double headAngle)
{
    drawVectorLines<double>(x, y, z, dx, dy, dz, headLen, headAngle, kTwoPi);
}

void zglDrawVectorF3(float* start, float* vec, float headLen, float headAngle)
{
    zglDrawVector(start[0], start[1], start[2], vec[0], vec[1], vec[2], headLen, headAngle);
}

void zglDrawVectorF2(float* start, float* vec, float headLen, float headAngle)
{
    zglDrawVector(start[0], start[1], 0.0f, vec[0], vec[1], 0.0f, headLen, headAngle);
}

// The Dst forms take an end point and subtract the start to get the vector: from (1, 1, 0) to (4,
// 1, 0) passes (3, 0, 0).
void zglDrawVectorF3Dst(float* from, float* to, float headLen, float headAngle)
{
    zglDrawVector(from[0], from[1], from[2], to[0] - from[0], to[1] - from[1], to[2] - from[2], headLen, headAngle);
}

void zglDrawVectorF2Dst(float* from, float* to, float headLen, float headAngle)
{
    zglDrawVector(from[0], from[1], 0.0f, to[0] - from[0], to[1] - from[1], 0.0f, headLen, headAngle);
}

void zglDrawVectorDst(float fx, float fy, float fz, float tx, float ty, float tz, float headLen, float headAngle)
{
    float from[3] = {fx, fy, fz};
    float to[3] = {tx, ty, tz};
    zglDrawVectorF3Dst(from, to, headLen, headAngle);
}

// The head sizes are multiples of w, which is half the shaft's thickness, as the shaft reaches w
// to either side. A head below 1 is not drawn, and the shaft then runs to that end point.
void zglArrow(float x0, float y0, float x1, float y1, float headStart, float headEnd, float width)
{
    const float dx = x1 - x0, dy = y1 - y0;
    const float len = sqrtf(dx * dx + dy * dy);
    float nx = dy, ny = x0 - x1;
    float ux = dx, uy = dy;
    if (len > 0) {
        nx /= len;
        ny /= len;
        ux /= len;
        uy /= len;
    }
    // A negative width is relative to the length: -0.05 on an arrow 100 long gives w 5.
    float w = width >= 0 ? width : len * -width;
    // Two heads of 3 at width 2 need 12 units, and 12 * 1.1 is more than a length of 10. So w
    // becomes 0.9 * 10 / 6 = 1.5, which gives heads of 4.5 each and leaves 1 for the shaft.
    if ((headStart + headEnd) * width * 1.1f > len) w = 0.9f * len / (headStart + headEnd);

    float q0x = x0, q0y = y0, q1x = x1, q1y = y1;
    if (headStart >= 1) {
        const float hs = headStart * w;
        q0x = x0 + hs * ux;
        q0y = y0 + hs * uy;
        glBegin(GL_TRIANGLE_FAN);
        glVertex2f(x0, y0);
        glVertex2f(q0x + hs * nx, q0y + hs * ny);
        // The base edge passes through the two corners of the shaft, so head and shaft share
        // vertices and no crack opens between them.
        glVertex2f(q0x + w * nx, q0y + w * ny);
        glVertex2f(q0x - w * nx, q0y - w * ny);
        glVertex2f(q0x - hs * nx, q0y - hs * ny);
        glEnd();
    }
    if (headEnd >= 1) {
        const float he = headEnd * w;
        q1x = x1 - he * ux;
        q1y = y1 - he * uy;
        glBegin(GL_TRIANGLE_FAN);
        glVertex2f(x1, y1);
        glVertex2f(q1x - he * nx, q1y - he * ny);
        glVertex2f(q1x - w * nx, q1y - w * ny);
        glVertex2f(q1x + w * nx, q1y + w * ny);
        glVertex2f(q1x + he * nx, q1y + he * ny);
        glEnd();
    }
    glBegin(GL_QUADS);
    glVertex2f(q1x + w * nx, q1y + w * ny);
    glVertex2f(q1x - w * nx, q1y - w * ny);
    glVertex2f(q0x - w * nx, q0y - w * ny);
    glVertex2f(q0x + w * nx, q0y + w * ny);
    glEnd();
}

void zglCylinder(float r0, float r1, float height, int n, int caps) { cylinder(r0, r1, height, n, caps, 1, -1); }

void zglInvCylinder(float r0, float r1, float height, int n, int caps) { cylinder(r0, r1, height, n, caps, -1, 1); }

void zglCube(float size) { zglRectPrism(size, size, size); }

// Centred on the origin: a width of 4 runs from -2 to 2.
void zglRectPrism(float w, float h, float d) { boxQuads(-w / 2, -h / 2, -d / 2, w / 2, h / 2, d / 2); }

void zglRectPrism(float* min, float* max) { boxQuads(min[0], min[1], min[2], max[0], max[1], max[2]); }

void zglDrawPlaneGridXY(float x0, float y0, float x1, float y1, float step)
{
    planeGrid(x0, y0, x1, y1, step, [](float a, float b) { glVertex3f(a, b, 0); });
}

void zglDrawPlaneGridXZ(float x0, float z0, float x1, float z1, float step)
{
    planeGrid(x0, z0, x1, z1, step, [](float a, float b) { glVertex3f(a, 0, b); });
}

void zglQuadPatch(float x, float y, float w, float h, int n)
{
    if (n <= 0) return;
    const int side = n + 1;
    std::vector<float> vertices(static_cast<std::size_t>(side) * side * 3);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            float* v = &vertices[(static_cast<std::size_t>(i) * side + j) * 3];
            v[0] = x + j * w / n;
            v[1] = y + i * h / n;
            v[2] = 0;
        }
    glPushAttrib(GL_ENABLE_BIT);
    // The vertex pointer refers to the local vector, so the client state must be restored before
    // the function returns, or GL would keep an address of freed memory.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            glArrayElement(i * side + j);
            glArrayElement(i * side + j + 1);
            glArrayElement((i + 1) * side + j + 1);
            glArrayElement((i + 1) * side + j);
        }
    glEnd();
    glPopClientAttrib();
    glPopAttrib();
}

void zglTexRect(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1)
{
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glEnd();
}

void zglRoundedRect(float x0, float y0, float x1, float y1, float radius, int filled)
{
    // Sorting the corners lets the caller give them in either order. The arcs need true minimum
    // and maximum values to bend outwards.
    const float xmin = x0 < x1 ? x0 : x1, xmax = x0 < x1 ? x1 : x0;
    const float ymin = y0 < y1 ? y0 : y1, ymax = y0 < y1 ? y1 : y0;
    const float r = radius;
    // The centres follow the quarters of cornerTable, starting at xmax, ymax, and i / 8 picks one.
    // Keep radius within half the shorter side, or the centres cross over.
    const float cx[4] = {xmax - r, xmin + r, xmin + r, xmax - r};
    const float cy[4] = {ymax - r, ymax - r, ymin + r, ymin + r};
    glBegin(filled ? GL_TRIANGLE_FAN : GL_LINE_LOOP);
    if (filled) glVertex2f((x0 + x1) / 2, (y0 + y1) / 2);
    for (int i = 0; i < 32; ++i) glVertex2f(cx[i / 8] + r * cornerTable.c[i], cy[i / 8] + r * cornerTable.s[i]);
    // A fan does not close itself as a line loop does, so the first rim point is sent again.
    if (filled) glVertex2f(cx[0] + r * cornerTable.c[0], cy[0] + r * cornerTable.s[0]);
    glEnd();
}

void zglCalcShadowMatrix(float* out16, float* planeNormal, float* planePoint, float* light)
{
    shadowMatrix(out16, planeNormal, planePoint, light);
}

void zglShadowMatrix(float* planeNormal, float* planePoint, float* light)
{
    float m[16];
    shadowMatrix(m, planeNormal, planePoint, light);
    // Multiplies onto the current matrix, so plane and light are in the coordinates valid at this
    // call. Set the view first, then call this, then apply the object's own transform and draw it.
    glMultMatrixf(m);
}

void zglColorI(int rgba)
{
    // From the top byte down the order is red, green, blue, alpha: 0xFF800080 gives (255, 128, 0,
    // 128). The blend state chosen below stays in force after the call.
    const unsigned int v = static_cast<unsigned int>(rgba);
    const GLubyte a = static_cast<GLubyte>(v & 0xFF);
    if (a == 0xFF) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glColor4ub(static_cast<GLubyte>(v >> 24), static_cast<GLubyte>((v >> 16) & 0xFF),
               static_cast<GLubyte>((v >> 8) & 0xFF), a);
}

void zglSetAlpha(float a)
{
    GLfloat c[4];
    // Red, green and blue go back as they were read. GL does not allow this query between glBegin
    // and glEnd, so change the alpha before the shape starts.
    glGetFloatv(GL_CURRENT_COLOR, c);
    c[3] = a;
    glColor4fv(c);
}

void zglScaleAlpha(float s)
{
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    // Repeated calls add up: two calls with 0.5 leave a quarter of the alpha.
    c[3] *= s;
    glColor4fv(c);
}
