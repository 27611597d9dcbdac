// The drawing helpers on a real context: matrices read back, pixels read back,
// vertices seen through GL feedback mode, and one reviewed golden image.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/gfx/zgltools.h"

namespace {

using gltest::FeedbackPrim;

// The fixture sets the viewport to this size before each test. Row numbers below are worked out
// from kH, such as kH - 40 = 660, and the golden image test compares both values with the
// framebuffer size.
constexpr int kW = 1024;
constexpr int kH = 700;

// Tests here change the viewport freely, down to 0 by 0, so SetUp puts the full size back each
// time rather than relying on the previous test.
class GlTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes before the other two lines because GL calls need a current context.
        PELLAN_REQUIRE_GL_WINDOW();
        gltest::resetState();
        glViewport(0, 0, kW, kH);
    }
    // One unit is one window pixel, origin bottom-left.
    static void pixelSpace()
    {
        // The viewport is set first because the pixel matrix is computed from it. The pixel matrix
        // is loaded last: callers put glTranslatef and glScalef straight on top of it, so its
        // matrix mode has to be the current one on return.
        glViewport(0, 0, kW, kH);
        zglProjectionIdentity();
        zglPixelMatrixFirstQuadrant();
    }
};

struct P {
    float x, y;
};

void transform(const float* m, float x, float y, float& ox, float& oy)
{
    // GL stores matrices by column, so m[12] and m[13] hold the translation. z is taken as 0 and w
    // is not computed, which is enough for the scale and translate matrices tested here but not
    // for a perspective one.
    ox = m[0] * x + m[4] * y + m[12];
    oy = m[1] * x + m[5] * y + m[13];
}

TEST_F(GlTools, PixelAndUnitMatricesMapTheViewportCorners)
{
    // in is a point in the space the helper sets up, and out is where it lands in the -1 to 1
    // range. In a 640 by 480 viewport, pixel (320, 120) gives 320 * 2 / 640 - 1 = 0 and 120 * 2 /
    // 480 - 1 = -0.5. An empty viewport must not divide by zero: the pixel matrix then acts as if
    // it were 2 by 2, so 5 becomes 4. The aspect helper shrinks the longer axis: at 800 by 400, x
    // = 1 gives 2 * 0.5 - 1 = 0.
    struct Case {
        const char* name;
        void (*load)();
        int vw, vh;
        P in, out;
    } cases[] = {
        {"pixel", zglPixelMatrixFirstQuadrant, 640, 480, {640, 480}, {1, 1}},
        {"pixel", zglPixelMatrixFirstQuadrant, 640, 480, {0, 0}, {-1, -1}},
        {"pixel", zglPixelMatrixFirstQuadrant, 640, 480, {320, 120}, {0, -0.5f}},
        {"pixel inverted", zglPixelMatrixInvertedFirstQuadrant, 640, 480, {0, 0}, {-1, 1}},
        {"pixel inverted", zglPixelMatrixInvertedFirstQuadrant, 640, 480, {640, 480}, {1, -1}},
        {"pixel, empty viewport", zglPixelMatrixFirstQuadrant, 0, 0, {5, 5}, {4, 4}},
        {"unit", zglMatrixFirstQuadrant, 640, 480, {1, 1}, {1, 1}},
        {"unit", zglMatrixFirstQuadrant, 640, 480, {0.25f, 0}, {-0.5f, -1}},
        {"unit inverted", zglMatrixInvertedFirstQuadrant, 640, 480, {1, 1}, {1, -1}},
        {"unit inverted", zglMatrixInvertedFirstQuadrant, 640, 480, {0, 0}, {-1, 1}},
        {"aspect wide", zglMatrixFirstQuadrantAspectCorrect, 800, 400, {1, 1}, {0, 1}},
        {"aspect tall", zglMatrixFirstQuadrantAspectCorrect, 400, 800, {1, 1}, {1, 0}},
        {"aspect, empty viewport", zglMatrixFirstQuadrantAspectCorrect, 0, 0, {1, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper reads the viewport when it is called, so the viewport has to be in place
        // before c.load().
        glViewport(0, 0, c.vw, c.vh);
        glMatrixMode(GL_MODELVIEW);
        c.load();
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        float x, y;
        transform(m, c.in.x, c.in.y, x, y);
        EXPECT_NEAR(x, c.out.x, 1e-6f);
        EXPECT_NEAR(y, c.out.y, 1e-6f);
    }
    // The aspect is width over height, 800 / 400 = 2.
    glViewport(0, 0, 800, 400);
    EXPECT_FLOAT_EQ(zglGetAspect(), 2.0f);
}

TEST_F(GlTools, PixelMatricesFillExactlyThePixelsAsked)
{
    // With the inverted matrix, y from 30 to 40 counts down from the top, so the lowest covered
    // row is 700 - 40 = 660 and the highest is 669.
    struct Case {
        void (*load)();
        int bottomUpY0;  // first covered row counted from the bottom
    } cases[] = {{zglPixelMatrixFirstQuadrant, 30}, {zglPixelMatrixInvertedFirstQuadrant, kH - 40}};
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        zglProjectionIdentity();
        c.load();
        // The integer reads as red, green, blue, alpha from the high byte down. Full alpha keeps
        // blending off, so covered pixels read back as exactly 255, which the scan below looks
        // for.
        zglColorI(static_cast<int>(0xFF0000FFu));
        glRectf(10, 30, 20, 40);
        const gltest::Image image = gltest::readBackBuffer();
        ASSERT_EQ(image.w, kW);
        // The bounds start outside the image, so if nothing red was drawn they stay at kW and -1
        // and the checks fail.
        int red = 0, minX = kW, maxX = -1, minY = kH, maxY = -1;
        for (int y = 0; y < image.h; ++y)
            for (int x = 0; x < image.w; ++x)
                if (image.at(x, y)[0] == 255) {
                    // Image rows run from the top, the expected ones from the bottom: row 669
                    // becomes 700 - 1 - 669 = 30.
                    const int up = image.h - 1 - y;
                    ++red;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, up);
                    maxY = std::max(maxY, up);
                }
        EXPECT_EQ(red, 100);
        EXPECT_EQ(minX, 10);
        // The rectangle ends at x = 20, and the centre of pixel 20 lies at 20.5, outside it. Ten
        // columns by ten rows give the 100 red pixels.
        EXPECT_EQ(maxX, 19);
        EXPECT_EQ(minY, c.bottomUpY0);
        EXPECT_EQ(maxY, c.bottomUpY0 + 9);
    }
}

TEST_F(GlTools, ColourIntegersSetColourAndBlending)
{
    // Blending is expected whenever the alpha byte is below 0xFF, including 0. The opaque case
    // follows a transparent one, so it also shows that zglColorI turns blending off again and not
    // only on.
    struct Case {
        unsigned int rgba;
        bool blend;
    } cases[] = {{0xFF000080u, true}, {0x00FF00FFu, false}, {0x12345678u, true}, {0xFFFFFF00u, true}};
    for (const Case& c : cases) {
        zglColorI(static_cast<int>(c.rgba));
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend) << std::hex << c.rgba;
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        // Component i sits 24 - 8 * i bits up: for 0x12345678, i = 1 shifts by 16 and leaves 0x34,
        // so green is 52 / 255.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(colour[i], ((c.rgba >> (24 - 8 * i)) & 0xFF) / 255.0f, 1e-6f) << std::hex << c.rgba;
        if (c.blend) {
            GLint src = 0, dst = 0;
            glGetIntegerv(GL_BLEND_SRC, &src);
            glGetIntegerv(GL_BLEND_DST, &dst);
            EXPECT_EQ(src, GL_SRC_ALPHA);
            EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
        }
    }
    // zglSetAlpha replaces the current alpha and zglScaleAlpha multiplies it: 1 becomes 0.5, then
    // 0.25. Red and blue are checked because neither call may disturb the rest of the colour.
    zglColorI(static_cast<int>(0x336699FFu));
    zglSetAlpha(0.5f);
    zglScaleAlpha(0.5f);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[0], 0x33 / 255.0f, 1e-6f);
    EXPECT_NEAR(colour[2], 0x99 / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(colour[3], 0.25f);

    // Half-transparent red over black reads back as half red.
    glClear(GL_COLOR_BUFFER_BIT);
    pixelSpace();
    zglColorI(static_cast<int>(0xFF000080u));
    glRectf(0, 0, 8, 8);
    const gltest::Image image = gltest::readBackBuffer();
    // Row kH - 5 = 695 from the top is row 4 from the bottom, inside the 8 by 8 square. Alpha 0x80
    // / 255 times 255 is 128, with one step allowed for rounding.
    const unsigned char* px = image.at(4, kH - 5);
    EXPECT_NEAR(px[0], 128, 1);
    EXPECT_EQ(px[1], 0);
}

TEST_F(GlTools, TheSaveStackRestoresFortyPairsLastFirst)
{
    // GL guarantees only 32 modelview levels and 2 projection levels, so forty pairs cannot be
    // counted on to fit its own matrix stacks.
    const int depth = 40;
    for (int i = 0; i < depth; ++i) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Each level gets its own mark, a projection scale of i + 1 and a modelview shift of i, so
        // a pair restored out of order or with its halves mixed up shows.
        glScalef(static_cast<float>(i + 1), 1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(static_cast<float>(i), 0, 0);
        zglPushBoth();
    }
    EXPECT_EQ(zglStackTop, depth);
    // The projection is overwritten and left as the current mode, so the first pop has to bring
    // back both matrices and switch the mode to modelview by itself.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    for (int i = depth - 1; i >= 0; --i) {
        zglPopBoth();
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        float mv[16], proj[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, mv);
        glGetFloatv(GL_PROJECTION_MATRIX, proj);
        // Element 12 is the x translation and element 0 the x scale, the two marks set while
        // pushing.
        EXPECT_FLOAT_EQ(mv[12], static_cast<float>(i));
        EXPECT_FLOAT_EQ(proj[0], static_cast<float>(i + 1));
    }
    EXPECT_EQ(zglStackTop, 0);

    // Nothing saved: the program goes on and the matrices stay.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(7, 0, 0);
    // Projection mode is chosen because a successful pop ends in modelview mode, so a pop that
    // wrongly did some work would show in the mode as well as in the shift of 7. The second pop
    // checks that the counter does not drop below 0.
    glMatrixMode(GL_PROJECTION);
    zglPopBoth();
    zglPopBoth();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_FLOAT_EQ(mv[12], 7.0f);
    EXPECT_EQ(zglStackTop, 0);
}

TEST_F(GlTools, MatrixTextHasFourRightAlignedRowsAndStaysInItsBuffer)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    EXPECT_STREQ(zglMatrixToString(GL_MODELVIEW_MATRIX),
                 " 1.00\t 0.00\t 0.00\t 0.00\n"
                 " 0.00\t 1.00\t 0.00\t 0.00\n"
                 " 0.00\t 0.00\t 1.00\t 0.00\n"
                 " 0.00\t 0.00\t 0.00\t 1.00\n");
    glTranslatef(3, -2.5f, 0);
    const std::string text = zglMatrixToString(GL_MODELVIEW_MATRIX);
    // The text is written by rows although GL stores columns, so the x translation ends the first
    // line.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), " 1.00\t 0.00\t 0.00\t 3.00\n");
    EXPECT_NE(text.find(" 0.00\t 1.00\t 0.00\t-2.50\n"), std::string::npos);

    // Each value needs 43 characters: a sign, 39 digits and ".00". Sixteen of them run to nearly
    // 700, far more than the 255 that are kept.
    float huge[16];
    for (float& v : huge) v = -3.0e38f;
    glLoadMatrixf(huge);
    const char* cut = zglMatrixToString(GL_MODELVIEW_MATRIX);
    EXPECT_EQ(std::strlen(cut), 255u);
    EXPECT_EQ(std::strncmp(cut, "-300000", 7), 0);
    EXPECT_STREQ(zglMatrixToString(0x1234), "invalid matrix type\n");
    glLoadIdentity();
}

// Window points of every primitive, and their total polygon area.
struct Drawn {
    // Each xy is a flat list of x and y in turn, in window pixels.
    std::vector<FeedbackPrim> prims;
    int count(FeedbackPrim::Kind kind) const
    {
        int n = 0;
        for (const FeedbackPrim& p : prims) n += p.kind == kind;
        return n;
    }
    // Sums each polygon by the shoelace formula. The absolute value is taken per polygon, so
    // opposite windings do not cancel out, and overlapping polygons count twice. Lines and other
    // kinds add nothing.
    double area() const
    {
        double total = 0;
        for (const FeedbackPrim& p : prims) {
            if (p.kind != FeedbackPrim::Polygon) continue;
            double a = 0;
            const std::size_t n = p.xy.size() / 2;
            for (std::size_t i = 0; i < n; ++i) {
                // The index wraps so that the last vertex is joined to the first.
                const std::size_t j = (i + 1) % n;
                a += static_cast<double>(p.xy[2 * i]) * p.xy[2 * j + 1] -
                     static_cast<double>(p.xy[2 * j]) * p.xy[2 * i + 1];
            }
            total += std::fabs(a) / 2;
        }
        return total;
    }
    // Vertices shared between primitives appear once for each primitive, which is why the lists
    // are compared without regard to number or order.
    std::vector<P> points() const
    {
        std::vector<P> out;
        for (const FeedbackPrim& p : prims)
            for (std::size_t i = 0; i < p.xy.size(); i += 2) out.push_back({p.xy[i], p.xy[i + 1]});
        return out;
    }
};

// The function runs under whatever matrices and viewport are current, so a test sets up its space
// before calling this.
Drawn draw(const std::function<void()>& f) { return {gltest::feedback(f)}; }

int litPixels()
{
    // Counts non-zero colour bytes, so a white pixel adds three. The result is meant for
    // comparison with 0 and relies on a black clear colour.
    const gltest::Image image = gltest::readBackBuffer();
    int lit = 0;
    for (unsigned char c : image.rgb) lit += c != 0;
    return lit;
}

bool near(P a, P b, float tol = 2e-3f) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

// Every drawn point is one of the expected ones, and every expected one is drawn.
void expectSamePoints(const std::vector<P>& drawn, const std::vector<P>& expected)
{
    // Repeats are not counted in either pass; a test that cares about the number of primitives
    // checks count() as well. If nothing was drawn, this loop has nothing to test and the second
    // one reports every expected point.
    for (P d : drawn) {
        bool found = false;
        for (P e : expected) found = found || near(d, e);
        EXPECT_TRUE(found) << "unexpected point (" << d.x << ", " << d.y << ")";
    }
    for (P e : expected) {
        bool found = false;
        for (P d : drawn) found = found || near(d, e);
        EXPECT_TRUE(found) << "missing point (" << e.x << ", " << e.y << ")";
    }
}

TEST_F(GlTools, ArrowHeadsShrinkUntilBothFit)
{
    pixelSpace();
    // From (0, 0) to (10, 0) with heads 3 and 3 and width 2, ten pixels a unit:
    // 6 * 2 * 1.1 > 10, so the half-width becomes 0.9 * 10 / 6 = 1.5 and each
    // head is 4.5 long and 9 wide (a right angle at the tip).
    glTranslatef(100, 100, 0);
    // The scale applies to the arrow's own coordinates before the shift, so its end at (10, 0)
    // lands on 100 + 10 * 10 = 200.
    glScalef(10, 10, 1);
    const Drawn arrow = draw([] { zglArrow(0, 0, 10, 0, 3, 3, 2); });
    // The heads end 4.5 units in from each tip, at x = 145 and 155, and reach 45 pixels to each
    // side. The points at 85 and 115 are the shaft's corners, 1.5 units from the axis.
    expectSamePoints(arrow.points(), {{100, 100},
                                      {145, 55},
                                      {145, 85},
                                      {145, 115},
                                      {145, 145},
                                      {200, 100},
                                      {155, 55},
                                      {155, 85},
                                      {155, 115},
                                      {155, 145}});
    // Two heads of 90 x 45 and a shaft of 10 x 30.
    EXPECT_NEAR(arrow.area(), 2 * 0.5 * 90 * 45 + 10 * 30, 0.05);

    // Head factors below 1 draw no head: a plain bar of width 2 * 20.
    pixelSpace();
    const Drawn bar = draw([] { zglArrow(100, 300, 300, 300, 0.5f, 0, 20); });
    EXPECT_NEAR(bar.area(), 200 * 40, 0.05);
    // A negative width is a fraction of the length.
    const Drawn thin = draw([] { zglArrow(100, 300, 300, 300, 0, 0, -0.05f); });
    // 0.05 of the length 200 is a half-width of 10, so the bar is 20 high.
    EXPECT_NEAR(thin.area(), 200 * 20, 0.05);
}

TEST_F(GlTools, RoundedRectanglesRunOnFourQuarterCircles)
{
    pixelSpace();
    const float r = 20;
    // Each centre lies one radius in from its corner: (300 - 20, 200 - 20) gives the first.
    const P centres[4] = {{280, 180}, {120, 180}, {120, 120}, {280, 120}};
    const Drawn filled = draw([] { zglRoundedRect(100, 100, 300, 200, 20, 1); });
    // The fan is the middle point, 32 rim points and the first rim point again. That makes 8
    // points and 7 chords a corner, each corner losing 200 * (pi / 2 - 7 * sin(pi / 14)) = 2.6
    // pixels, which is where the 10.5 in the area check comes from.
    EXPECT_EQ(filled.count(FeedbackPrim::Polygon), 32);  // a fan of 34 vertices
    int rim = 0;
    for (P p : filled.points()) {
        // The fan's middle vertex is not on the rim.
        if (near(p, {200, 150})) continue;
        ++rim;
        float best = 1e9f;
        for (P c : centres) best = std::min(best, std::hypot(p.x - c.x, p.y - c.y));
        EXPECT_NEAR(best, r, 2e-3f) << p.x << ", " << p.y;
    }
    // Without this, a fan that produced no rim points would pass the loop above unchecked.
    EXPECT_GT(rim, 0);
    // The exact rounded rectangle has 200 * 100 - (4 - pi) r^2; the 32-gon
    // inside it loses about ten pixels more.
    EXPECT_NEAR(filled.area(), 200 * 100 - (4 - M_PI) * r * r - 10.5, 2.0);

    const Drawn outline = draw([] { zglRoundedRect(100, 100, 300, 200, 20, 0); });
    EXPECT_EQ(outline.count(FeedbackPrim::Line), 32);
    ASSERT_FALSE(outline.prims.empty());
    EXPECT_TRUE(near({outline.prims[0].xy[0], outline.prims[0].xy[1]}, {300, 180}));
    // The comparison is exact and in order, so swapped corners must give the same starting point
    // and direction, not just the same shape.
    const Drawn swapped = draw([] { zglRoundedRect(300, 200, 100, 100, 20, 0); });
    ASSERT_EQ(swapped.prims.size(), outline.prims.size());
    for (std::size_t i = 0; i < outline.prims.size(); ++i) EXPECT_EQ(swapped.prims[i].xy, outline.prims[i].xy);
}

TEST_F(GlTools, VectorsGetBarbsOfAbsoluteOrRelativeLength)
{
    pixelSpace();
    const float c30 = std::cos(static_cast<float>(M_PI) / 6), s30 = 0.5f;
    // The arguments are a start point, an offset, a barb length and an angle in degrees. A
    // negative length is absolute, a positive one is a fraction of the shaft, so 0.25 of 100 gives
    // 25, and 0 draws no barbs. For length 20 at 30 degrees the barbs end at x = 200 - 17.32 and y
    // = 100 - 10 or 100 + 10.
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<P> points;
        int lines;
    } cases[] = {
        {"shaft only", [] { zglDrawVector(100.0f, 100.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 30.0f); },
         {{100, 100}, {200, 100}}, 1},
        {"absolute barbs", [] { zglDrawVector(100.0f, 100.0f, 0.0f, 100.0f, 0.0f, 0.0f, -20.0f, 30.0f); },
         {{100, 100}, {200, 100}, {200 - 20 * c30, 100 - 20 * s30}, {200 - 20 * c30, 100 + 20 * s30}}, 3},
        {"double precision", [] { zglDrawVector(100.0, 100.0, 0.0, 100.0, 0.0, 0.0, -20.0, 30.0); },
         {{100, 100}, {200, 100}, {200 - 20 * c30, 100 - 20 * s30}, {200 - 20 * c30, 100 + 20 * s30}}, 3},
        {"relative barbs", [] { zglDrawVector(100.0f, 100.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.25f, 30.0f); },
         {{100, 100}, {200, 100}, {200 - 25 * c30, 100 - 25 * s30}, {200 - 25 * c30, 100 + 25 * s30}}, 3},
        {"from, to",
         [] {
             // This variant takes the end point instead of an offset. Barbs of 10 at 45 degrees
             // end 7.07 to each side and 7.07 below the tip.
             float from[2] = {100, 100}, to[2] = {100, 300};
             zglDrawVectorF2Dst(from, to, -10, 45);
         },
         {{100, 100}, {100, 300}, {100 + 10 * std::sqrt(0.5f), 300 - 10 * std::sqrt(0.5f)},
          {100 - 10 * std::sqrt(0.5f), 300 - 10 * std::sqrt(0.5f)}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn d = draw(c.draw);
        EXPECT_EQ(d.count(FeedbackPrim::Line), c.lines);
        expectSamePoints(d.points(), c.points);
    }
}

TEST_F(GlTools, ListsAndPatchesHaveTheirShapeAndNothingForNoSegments)
{
    pixelSpace();
    // The disc is drawn around the origin, and feedback reports only what survives clipping, so it
    // is moved well inside the viewport.
    glTranslatef(500, 350, 0);
    const int disc = zglDiscList(8, 50);
    const Drawn d = draw([disc] { glCallList(static_cast<GLuint>(disc)); });
    EXPECT_EQ(d.count(FeedbackPrim::Polygon), 8);
    // Eight triangles with two sides of 50 and 45 degrees between them cover about 884 pixels
    // each, 7071 together.
    EXPECT_NEAR(d.area(), 8 * 0.5 * 50 * 50 * std::sin(M_PI / 4), 0.05);

    // A count of zero or less must still give a list that can be called and deleted, so the loop
    // checks for a non-zero name first; 0 is never a valid list name.
    const int lists[] = {zglDiscList(0, 50), zglDiscList(-3, 50), zglTexturedSphereList(40, 0),
                         zglWireSphereList(40, -1)};
    // Read back rather than fed back: Mesa's feedback mode trips over an empty list.
    for (int list : lists) {
        EXPECT_NE(list, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glCallList(static_cast<GLuint>(list));
        EXPECT_EQ(litPixels(), 0);
        glDeleteLists(static_cast<GLuint>(list), 1);
    }
    glDeleteLists(static_cast<GLuint>(disc), 1);

    pixelSpace();
    const Drawn patch = draw([] { zglQuadPatch(100, 100, 90, 60, 3); });
    EXPECT_NEAR(patch.area(), 90 * 60, 0.05);
    // Three segments a side make cells of 30 by 20, with corners on a 4 by 4 grid.
    expectSamePoints(patch.points(), [] {
        std::vector<P> grid;
        for (int i = 0; i <= 3; ++i)
            for (int j = 0; j <= 3; ++j) grid.push_back({100.0f + 30 * j, 100.0f + 20 * i});
        return grid;
    }());
    EXPECT_TRUE(draw([] { zglQuadPatch(100, 100, 90, 60, 0); }).prims.empty());
    // An array left enabled would affect whatever is drawn with vertex arrays afterwards.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(GlTools, PlaneGridsCloseTheirBorderAndSurviveABadStep)
{
    pixelSpace();
    glTranslatef(100, 100, 0);
    glScalef(100, 100, 1);
    // A step of 0.3 does not divide the side: lines fall at 0, 0.3, 0.6 and 0.9 plus the closing
    // one at 1, five in each direction. Steps of 0 and -0.5 would never reach the far side, so the
    // helper has to stop by itself, with two lines in all.
    struct Case {
        float step;
        int lines;
    } cases[] = {{0.5f, 8}, {0.3f, 10}, {0.0f, 2}, {-0.5f, 2}};
    for (const Case& c : cases) {
        const Drawn grid = draw([&c] { zglDrawPlaneGridXY(0, 0, 1, 1, c.step); });
        EXPECT_EQ(grid.count(FeedbackPrim::Line), c.lines) << c.step;
        for (P p : grid.points()) {
            EXPECT_GE(p.x, 100 - 1e-3f);
            EXPECT_LE(p.x, 200 + 1e-3f);
        }
    }
    // x lines at 0, 0.5, 1 and the closing x = 1; y lines the same.
    const Drawn half = draw([] { zglDrawPlaneGridXY(0, 0, 1, 1, 0.5f); });
    std::vector<float> xs;
    for (const FeedbackPrim& p : half.prims)
        if (p.xy[0] == p.xy[2]) xs.push_back(p.xy[0]);
    EXPECT_EQ(xs, (std::vector<float>{100, 150, 200, 200}));
}

TEST_F(GlTools, WindowAndWorldCoordinatesInvertEachOther)
{
    pixelSpace();
    glScalef(2, 2, 1);  // one world unit is two pixels
    // The point doubles to (300, 200), and z = 0 falls in the middle of the depth range, 0.5. As
    // 200 is not half of kH, a flipped y would show up as 500.
    float world[3] = {150, 100, 0}, window[3];
    zglProjectWorldCoordsOnScreenPlane(world, window);
    EXPECT_NEAR(window[0], 300, 1e-3f);
    EXPECT_NEAR(window[1], 200, 1e-3f);
    EXPECT_NEAR(window[2], 0.5f, 1e-6f);

    // The way back needs a plane, since a window point stands for a whole line of sight. Here the
    // plane is z = 0, so the original point must come out.
    float xy[2] = {300, 200}, planePoint[3] = {0, 0, 0}, normal[3] = {0, 0, 1}, out[3];
    zglProjectScreenCoordsOnWorldPlane(xy, planePoint, normal, out);
    EXPECT_NEAR(out[0], 150, 1e-3f);
    EXPECT_NEAR(out[1], 100, 1e-3f);
    EXPECT_NEAR(out[2], 0, 1e-3f);

    float dx = 0, dy = 0;
    zglPixelInWorldCoords(dx, dy);
    EXPECT_NEAR(dx, 0.5f, 1e-5f);
    EXPECT_NEAR(dy, 0.5f, 1e-5f);
}

// The one screenshot compared with a reviewed golden image.
TEST_F(GlTools, ShapesMatchTheirGoldenImage)
{
    const ZGLFWWindowMetrics m = zglfwGetWindowMetrics();
    if (m.framebufferW != kW || m.framebufferH != kH) GTEST_SKIP() << "golden image is for scale 1";
    glClearColor(0.125f, 0.125f, 0.125f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pixelSpace();
    zglColorI(static_cast<int>(0x3060C0FFu));
    zglRoundedRect(100, 100, 400, 300, 30, 1);
    zglColorI(static_cast<int>(0xFFFFFFFFu));
    zglRoundedRect(90, 90, 410, 310, 40, 0);
    zglColorI(static_cast<int>(0xF0C020FFu));
    zglArrow(500, 200, 900, 450, 3, 1, 12);
    // The half-transparent rectangle comes after the blue shape and the arrow and overlaps both,
    // so the image depends on drawing order and blending.
    zglColorI(static_cast<int>(0xFF000080u));
    glRectf(300, 250, 600, 500);
    zglColorI(static_cast<int>(0x40E080FFu));
    zglDrawVector(600.0f, 100.0f, 0.0f, 300.0f, 0.0f, 0.0f, -30.0f, 25.0f);
    EXPECT_TRUE(gltest::matchesGolden("gfx_shapes", gltest::readBackBuffer(), 2, 32));
    // Other tests clear to black and look for non-black pixels, so the grey must not stay. The
    // check above is an EXPECT so that this line still runs after a mismatch.
    glClearColor(0, 0, 0, 1);
}

}  // namespace
