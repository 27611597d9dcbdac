// The render callbacks of the 3D Varidome view: one surface per area, all
// surfaces in one area, and the grid progress picture while a run computes.

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "fitting/varidome/varidome_queries.h"
#include "fitting/varidome/varidome_results.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/gfx/zviewpoint.h"
#include "plug_pellan/_mox/panels/varidome/surface_axis_labels.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_3d_views.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"
#include "trace_log/trace_log.h"

namespace {

// The font of the 2D plots' numbers, drawn at its own pixel size.
constexpr const char* kLabelFont = "controls";

// Each view says once that it has no height field to draw.
struct MissingFieldsLogged {
    bool full = false;
    bool compact = false;
};

MissingFieldsLogged& missingFieldsLogged() { return moxUi().state<MissingFieldsLogged>(); }

const fitting::VaridomeResults& results() { return theSession().varidomeShownResults(); }

bool varidomeComputing()
{
    const int state = theSession().varidomeState();
    return state == mox::session::Running || state == mox::session::CancelRequested;
}

const fitting::BoundaryResults* boundaryOf(const std::string& name)
{
    const auto& boundaries = results().boundaries;
    const auto it = boundaries.find(name);
    return it == boundaries.end() ? nullptr : &it->second;
}


void white() { glColor4ub(255, 255, 255, 192); }

// Orange when the parameter's boundary search ran into this end of its range.
void rangeColor(const std::string& name, bool upper)
{
    const fitting::BoundaryResults* b = boundaryOf(name);
    const bool hitLimit = b != nullptr && (upper ? b->unboundedUpper : b->unboundedLower);
    if (hitLimit)
        glColor4ub(255, 128, 0, 192);
    else
        white();
}

float textWidth(const std::string& text)
{
    float w = 0.f, h = 0.f, d = 0.f;
    zglFontGetDim(text.c_str(), w, h, d, kLabelFont);
    return w;
}

// Window pixels per unit of the current model space: the longer of the unit
// x and y steps on screen, so that a tilted surface keeps its labels at
// their full size along the axis that faces the viewer.
float pixelsPerUnit()
{
    GLdouble model[16];
    GLdouble projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble o[3];
    GLdouble e[3];
    gluProject(0.0, 0.0, 0.0, model, projection, viewport, &o[0], &o[1], &o[2]);
    double longest = 0.0;
    for (const auto& [ux, uy] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}}) {
        gluProject(ux, uy, 0.0, model, projection, viewport, &e[0], &e[1], &e[2]);
        longest = std::max(longest, std::hypot(e[0] - o[0], e[1] - o[1]));
    }
    return static_cast<float>(longest);
}

// The name and the range ends of one axis along the unit length from the
// origin, in the font of the 2D plots' numbers and at its pixel size: the
// minimum near the start, the name in the middle, the maximum ending near the
// end, and round numbers between them where they fit, `offset` pixels to the
// side of the axis (negative: below it).
void axisLabels(const std::string& name, double minValue, double maxValue, float offset)
{
    const float perUnit = pixelsPerUnit();
    if (!(perUnit > 0.f) || !std::isfinite(perUnit)) return;
    const float k = 1.f / perUnit;
    // Digits enough that neighbours a step apart read apart.
    const double step = mox::panels::surfaceAxisStep(minValue, maxValue);
    const auto numberText = [step](double value) { return mox::panels::surfaceAxisNumberText(value, step); };
    const std::string low = numberText(minValue);
    const std::string high = numberText(maxValue);
    glPushMatrix();
    glScalef(k, k, k);
    const float length = perUnit;
    // Ends kept a little inside: the compact view's areas stand close together.
    constexpr float kInset = 4.f;
    const mox::panels::SurfaceAxisLabelPlaces at = mox::panels::surfaceAxisLabelPlaces(
        length, textWidth(low), textWidth(name), textWidth(high), kInset, textWidth(" "));
    white();
    // Apart from the numbers, the name takes the next line out from the axis.
    const float lineH = zglFontGetLineH(kLabelFont);
    const float nameOffset = !at.nameApart ? offset : offset < 0.f ? offset - lineH : offset + lineH;
    zglFontPrint(name.c_str(), at.nameX, nameOffset, kLabelFont);
    if (at.ends) {
        rangeColor(name, false);
        zglFontPrint(low.c_str(), at.lowX, offset, kLabelFont);
        rangeColor(name, true);
        zglFontPrint(high.c_str(), at.highX, offset, kLabelFont);
        const auto width = [&numberText](double value) { return textWidth(numberText(value)); };
        white();
        // Two blanks around each number keep it apart from its neighbours.
        for (const mox::panels::SurfaceAxisTick& tick :
             mox::panels::surfaceAxisTicks(minValue, maxValue, at, textWidth(low), textWidth(name), textWidth(high),
                                           length, textWidth("  "), width)) {
            const std::string text = numberText(tick.value);
            zglFontPrint(text.c_str(), tick.x - 0.5f * textWidth(text), offset, kLabelFont);
        }
    }
    glPopMatrix();
}

// The x axis' labels below it and the y axis' to its left, reading upwards.
void surfaceAxisLabels(const fitting::GridResults& grid, bool xAxis, bool yAxis)
{
    const float lineH = zglFontGetLineH(kLabelFont);
    if (xAxis) axisLabels(grid.param1, grid.param1Min, grid.param1Max, -(lineH + 2.f));
    if (yAxis) {
        glPushMatrix();
        glRotatef(90.f, 0.f, 0.f, 1.f);
        axisLabels(grid.param2, grid.param2Min, grid.param2Max, 5.f);
        glPopMatrix();
    }
}

// Orthographic -1 ... 1 over the area, the surfaces' unit square scaled by
// (sx, sy) around the lower-left corner, seen from the camera distance on the z axis.
void setUpSurfaceView(float sx, float sy)
{
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1.0, 1.0, -1.0, 1.0, 0.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(-0.8f, -0.8f, 0.f);
    glScalef(sx, sy, 1.f);
    gluLookAt(0.0, 0.0, varidomeView().eyeZ, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);

    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    const float ambient[4] = {1.f, 1.f, 1.f, 1.f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

void finishSurfaceView()
{
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_NORMALIZE);
    // Both sides: draw mode 1 leaves the back faces as lines.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Draw mode 0: the front faces as wire frame, the back filled; 1 the reverse.
void applyDrawMode()
{
    if (varidomeView().drawMode == 0) {
        glPolygonMode(GL_FRONT, GL_LINE);
        glPolygonMode(GL_BACK, GL_FILL);
    } else {
        glPolygonMode(GL_FRONT, GL_FILL);
        glPolygonMode(GL_BACK, GL_LINE);
    }
}

// The stored grid of pair `index`, or null.
const fitting::GridResults* storedGrid(const fitting::VaridomeResults& r, int index)
{
    std::string p1;
    std::string p2;
    return fitting::paramNamesForPairIndex(r, index, p1, p2) ? r.grid(p1, p2) : nullptr;
}

// Whether the running analysis has begun, or finished, its own grid of pair `index`.
bool runHasGrid(const fitting::VaridomeResults& r, int index)
{
    std::string p1;
    std::string p2;
    if (!fitting::paramNamesForPairIndex(r, index, p1, p2)) return false;
    const mox::session::ProjectSession& s = theSession();
    return s.varidomeResults()->grid(p1, p2) != nullptr || s.varidomeLiveGrid(p1, p2) != nullptr;
}

bool validField(int index)
{
    return index >= 0 && index < static_cast<int>(heightFields().size()) &&
           heightFields()[static_cast<std::size_t>(index)].valid;
}

// Columns of the lower triangle with n rows: column k holds rows k ... n - 1.
void trianglePlace(int index, int n, int& column, int& row)
{
    column = 0;
    while (column < n && index >= n - column) {
        index -= n - column;
        ++column;
    }
    row = column + index;
}

int compactTriangleSide(const fitting::VaridomeResults& r, int gridCount)
{
    const int names = static_cast<int>(r.paramNames.size());
    if (names >= 2 && gridCount == names * (names - 1) / 2) return names - 1;
    int n = 1;
    while (n * (n + 1) / 2 < gridCount) ++n;
    return n;
}

}  // namespace

void varidome3dRender(ZUI3d* zui3d, int userid, void* /*data*/)
{
    const fitting::VaridomeResults& r = results();
    const int gridCount = fitting::computedGridCount(r);
    if (userid < 1 || userid > gridCount) return;
    glLineWidth(ZUI_SCALING);
    const int p = userid - 1;
    // A run shows the earlier surface of a pair until its own grid of it starts.
    if (varidomeComputing() && !(validField(p) && !runHasGrid(r, p))) {
        renderSpatialHash(zui3d, p);
        return;
    }
    if (!validField(p)) {
        if (!missingFieldsLogged().full) {
            trace("Varidome[render3D]: skip computing=%d heightFields=%p userid=%d valid=%d pairCount=%d\n", 0,
                  heightFields().empty() ? nullptr : static_cast<const void*>(heightFields().data()), p, 0, gridCount);
            missingFieldsLogged().full = true;
        }
        return;
    }

    setUpSurfaceView(1.6f, 1.6f);
    if (const fitting::GridResults* grid = storedGrid(r, p)) {
        if (p == varidomeViewIndex && gridCount > 1) {
            glPolygonMode(GL_FRONT, GL_LINE);
            white();
            glBegin(GL_QUADS);
            glVertex2f(-0.2f, -0.2f);
            glVertex2f(1.2f, -0.2f);
            glVertex2f(1.2f, 1.2f);
            glVertex2f(-0.2f, 1.2f);
            glEnd();
            glClear(GL_DEPTH_BUFFER_BIT);
        }
        glPushMatrix();
        zviewpointSetupView();
        glDisable(GL_LIGHTING);
        zglDrawStandardAxis(1.f);
        glPolygonMode(GL_FRONT, GL_FILL);

        surfaceAxisLabels(*grid, true, true);

        applyDrawMode();
        heightFields()[static_cast<std::size_t>(p)].render();
        glPopMatrix();
    }
    finishSurfaceView();
}

void varidome3dRenderCompact(ZUI3d* zui3d, int userid, void* /*data*/)
{
    glLineWidth(ZUI_SCALING);
    const fitting::VaridomeResults& r = results();
    if (varidomeComputing() && (heightFields().empty() || runHasGrid(r, userid - 1))) {
        renderSpatialHash(zui3d, userid - 1);
        return;
    }
    const int gridCount = fitting::computedGridCount(r);
    if (heightFields().empty()) {
        if (!missingFieldsLogged().compact) {
            trace("Varidome[render3DCompact]: no height fields graphCount=%d paramCount=%zu\n", gridCount,
                  r.paramNames.size());
            missingFieldsLogged().compact = true;
        }
        return;
    }
    if (gridCount <= 0) return;
    const int n = compactTriangleSide(r, gridCount);

    float ax = 1.f;
    float ay = 1.f;
    if (zui3d->w > zui3d->h)
        ax = zui3d->h / zui3d->w;
    else if (zui3d->h > zui3d->w)
        ay = zui3d->w / zui3d->h;
    setUpSurfaceView(ax * 1.6f / static_cast<float>(n), ay * 1.6f / static_cast<float>(n));

    glPushMatrix();
    zviewpointSetupView();
    glDisable(GL_LIGHTING);
    applyDrawMode();
    glTranslatef(0.f, static_cast<float>(n - 1), 0.f);
    const int fieldCount = std::min(gridCount, static_cast<int>(heightFields().size()));
    for (int j = 0; j < fieldCount; ++j) {
        if (!validField(j)) continue;
        int k = 0;
        int u = 0;
        trianglePlace(j, n, k, u);
        glPushMatrix();
        glTranslatef(1.025f * static_cast<float>(k), -1.025f * static_cast<float>(u), 0.f);
        if (const fitting::GridResults* grid = storedGrid(r, j)) {
            if (k == 0 || u == n - 1) {
                glPolygonMode(GL_FRONT, GL_FILL);
                surfaceAxisLabels(*grid, u == n - 1, k == 0);
                applyDrawMode();
            }
            heightFields()[static_cast<std::size_t>(j)].render();
        }
        glPopMatrix();
    }
    glPopMatrix();
    finishSurfaceView();
}

void renderSpatialHash(ZUI3d* zui3d, int pairIndex)
{
    const fitting::VaridomeResults& r = results();
    std::string p1;
    std::string p2;
    if (!fitting::paramNamesForPairIndex(r, pairIndex, p1, p2)) return;
    // Held for this call only: the running job may replace it at any time.
    std::shared_ptr<const fitting::GridResults> live;
    const fitting::GridResults* grid = theSession().varidomeShownGrid(p1, p2, live);
    if (grid == nullptr) return;
    const int n = grid->gridSteps;
    const double x0 = grid->param1Min;
    const double x1 = grid->param1Max;
    const double y0 = grid->param2Min;
    const double y1 = grid->param2Max;
    // A grid without extent has no picture (and would give an infinite scale).
    if (n < 1 || !(x1 > x0) || !(y1 > y0)) return;
    const std::string& gx = grid->param1;
    const std::string& gy = grid->param2;

    zui3d->begin3d(1);
    glTranslatef(-0.5f, 0.1f, 0.f);
    // The grid spans 0.9 of the unit square: its axes say which values it covers.
    glPushMatrix();
    glScalef(0.9f, 0.9f, 1.f);
    surfaceAxisLabels(*grid, true, true);
    glPopMatrix();
    glScaled(0.9 / (x1 - x0), 0.9 / (y1 - y0), 0.0);
    glTranslated(-x0, -y0, 0.0);

    const double dx = (x1 - x0) / n;
    const double dy = (y1 - y0) / n;
    glColor3f(0.f, 0.f, 1.f);
    glBegin(GL_LINES);
    for (int i = 0; i < n; ++i) {
        glVertex2d(x0 + i * dx, y0);
        glVertex2d(x0 + i * dx, y0 + (n - 1) * dy);
    }
    for (int j = 0; j < n; ++j) {
        glVertex2d(x0, y0 + j * dy);
        glVertex2d(x0 + (n - 1) * dx, y0 + j * dy);
    }
    glEnd();

    const auto points = [&](std::span<const fitting::TrialFitResult> trials) {
        for (const fitting::TrialFitResult& t : trials) {
            const auto a = t.params.find(gx);
            const auto b = t.params.find(gy);
            if (a != t.params.end() && b != t.params.end()) glVertex2d(a->second, b->second);
        }
    };
    glPointSize(ZUI_SCALING);
    glColor3f(1.f, 1.f, 1.f);
    glBegin(GL_POINTS);
    // A live grid may hold fewer cells than it will; a damaged record more.
    const std::size_t cellCount = std::min(grid->cells.size(), static_cast<std::size_t>(n) * n);
    points(std::span(grid->cells).first(cellCount));
    glEnd();

    glPointSize(4.f * ZUI_SCALING);
    glColor3f(0.f, 1.f, 0.f);
    glBegin(GL_POINTS);
    glVertex2d(fitting::bestFitValueForParam(r, gx), fitting::bestFitValueForParam(r, gy));
    glEnd();

    glPointSize(ZUI_SCALING);
    glColor3f(1.f, 0.f, 0.f);
    glBegin(GL_POINTS);
    points(grid->param1Detail);
    points(grid->param2Detail);
    glEnd();
    zui3d->end3d();
}
