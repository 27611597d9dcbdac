/*
 * Draws a collection's plots with immediate-mode OpenGL: the flat plot, the 3D point cloud and the
 * small thumbnails, each entered through a callback that gets an integer. A callback looks the id
 * up first among trace collections, then among spectral ones, and reads the view state or widget
 * it needs before the helpers emit vertices. Colour, point size and line width are current GL
 * state, so a helper that doesn't set them draws with what its caller set last. SmoothScope
 * brackets the large plots, and the 3D helpers share one point buffer that must be empty again
 * after each member.
 */
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_render.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/session/repository_view_state.h"
#include "oxulib/strings/plot_colors.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/session/jobs/analytic_jobs.h"
#include "plug_pellan/_mox/ui/fit/analytic_fit_panel.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"
#include "plug_pellan/_mox/ui/plots/plot_drawing.h"

namespace {

// Out of 255, so data drawn over other data lets some of it show through once blending is on.
constexpr int kDataAlpha = 220;
// From this many points on a trace's cloud is drawn with sharp points.
constexpr std::size_t kSharpPointCount = 10000;

const kinetics::TraceRepository& repository() { return theDocument().repository; }

// The fallback's type is taken from the map and not deduced, so a plain 0 or 1 converts to the
// stored type. The result is a copy, because a reference to the fallback would dangle after the
// return. A key that is present wins even when its value is zero or empty.
template <class Map>
auto valueOr(const Map& map, const char* key, typename Map::mapped_type fallback)
{
    const auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

// Callers add the member count to the colour index when this holds, so components start after the
// colours of as many plain members: with 4 members lacking "obsIndex" they take 4 to 7 instead of
// 0 to 3.
bool isDecomposition(const std::unordered_map<std::string, std::int64_t>& ints)
{
    return valueOr(ints, "spectralAmplitudesSVD", 0) != 0 || valueOr(ints, "spectralBasisSVD", 0) != 0;
}

// A trace without the "plot" property is shown; a stored 0 hides it.
bool traceShown(const kinetics::Trace& t) { return valueOr(t.properties().intProperties, "plot", 1) != 0; }

// A stored "obsIndex" beats the position in the list, so a trace with 5 there keeps colour 5 even
// when it is listed first.
int colourIndex(const kinetics::Trace& t, int position)
{
    return static_cast<int>(valueOr(t.properties().intProperties, "obsIndex", position));
}

// Blending and smooth points and lines for one callback.
class SmoothScope {
public:
    // Earlier GL state isn't saved: the destructor switches these off outright and sets both sizes
    // to 1. Scopes must therefore not be nested, since the inner one would end the smoothing of
    // the outer.
    SmoothScope()
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
    }
    ~SmoothScope()
    {
        glDisable(GL_BLEND);
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
        glPointSize(1.f);
        glLineWidth(1.f);
    }
    SmoothScope(const SmoothScope&) = delete;
    SmoothScope& operator=(const SmoothScope&) = delete;
};

// One pass over a trace's values: a row's colour before each vertex when the
// trace has several rows; no vertex at t <= 0 on a log axis.
void traverse(const kinetics::Trace& t, bool logX, float scale)
{
    const std::size_t rows = t.rowCount();
    const std::vector<double>& times = t.time();
    for (std::size_t j = 0; j < t.columnCount(); ++j) {
        float x = 0.f;
        // x holds a usable coordinate only after a true return, so a rejected time must be skipped
        // before any vertex is sent.
        if (!plotdraw::plotX(times[j], 0.0, logX, x)) continue;
        // No colour is set on this path; the colour the caller chose for the member applies.
        if (rows == 1) {
            glVertex2f(x, static_cast<float>(t.getData(j, 0)) * scale);
            continue;
        }
        for (std::size_t k = 0; k < rows; ++k) {
            plotdraw::paletteColor(static_cast<int>(k), false, kDataAlpha);
            glVertex2f(x, static_cast<float>(t.getData(j, k)) * scale);
        }
    }
}

// Draws row 0 with the current colour and width or size, which the caller sets first. Leaving
// before glBegin when there are no rows keeps getData from being asked for a row that isn't there.
void curveStrip(const kinetics::Trace& t, bool logX, GLenum mode)
{
    if (t.rowCount() == 0) return;
    glBegin(mode);
    for (std::size_t j = 0; j < t.columnCount(); ++j) {
        float x = 0.f;
        if (plotdraw::plotX(t.time()[j], 0.0, logX, x)) glVertex2f(x, static_cast<float>(t.getData(j, 0)));
    }
    glEnd();
}

// Hands over both the running fit and the last stored result, with a flag telling whether a job is
// busy. A curve without columns becomes null, so the caller needs a single test.
const kinetics::Trace* analyticFitCurve(int traceId)
{
    const mox::session::ProjectSession& session = theSession();
    const bool running = mox::session::jobBusy(session.fitState());
    const xcore::document::ProjectDocument& doc = theDocument();
    const kinetics::Trace* curve =
        mox::getAnalyticRepositoryFitTrace(doc.fitSetup.config, session.fitRun(), running, doc.results.lastFit, traceId);
    return curve && curve->columnCount() > 0 ? curve : nullptr;
}

// The order of passes is the layering: white halo, then lines if the setting asks for them, then
// the coloured points. The scale multiplies values in all three, so they stay aligned.
void drawMember2d(const kinetics::Trace& t, int traceId, int colour, const mox::session::CollectionViewState& view,
                  float scale)
{
    // The scaling factor has a floor of 1.5: at ZUI_SCALING 1 the base size grows by 1.5, at 2 it
    // doubles.
    const float size = repoplot::pointSizeBase(t.columnCount()) * std::max(1.5f, ZUI_SCALING);
    const bool logX = view.logX;
    // The selected member gets white points 3 units larger underneath, which leaves a white rim
    // around the coloured ones. The halo follows row 0, while traverse goes through all rows.
    if (traceId == view.selectedMemberId) {
        plotdraw::pointSize(size + 3.f);
        glColor4ub(255, 255, 255, 255);
        glBegin(GL_POINTS);
        for (std::size_t j = 0; j < t.columnCount() && t.rowCount() > 0; ++j) {
            float x = 0.f;
            if (plotdraw::plotX(t.time()[j], 0.0, logX, x))
                glVertex2f(x, static_cast<float>(t.getData(j, 0)) * scale);
        }
        glEnd();
    }
    plotdraw::paletteColor(colour, false, kDataAlpha);
    plotdraw::pointSize(size);
    if (theSession().settings().plotStyle.plotDataLines != 0) {
        plotdraw::lineWidth(2.f * ZUI_SCALING);
        glBegin(GL_LINE_STRIP);
        traverse(t, logX, scale);
        glEnd();
        plotdraw::paletteColor(colour, false, kDataAlpha);
    }
    glBegin(GL_POINTS);
    traverse(t, logX, scale);
    glEnd();
}

// A dark translucent line goes down first and small points in the member's colour over it, so a
// fit stays distinguishable from the data yet can be matched to its trace.
void drawAnalyticFit(const kinetics::Trace& curve, int colour, bool logX)
{
    plotdraw::lineWidth(2.f * ZUI_SCALING);
    plotdraw::color(32, 32, 32, 192);
    curveStrip(curve, logX, GL_LINE_STRIP);
    plotdraw::paletteColor(colour, false, kDataAlpha);
    plotdraw::pointSize(1.f);
    curveStrip(curve, logX, GL_POINTS);
}

void drawFitTimeWindow(const kinetics::TraceCollectionInfo& c, const ZUI* plot, bool logX)
{
    // Whether a limit is set is decided by the text entry; an absent or empty text means no limit,
    // whatever the numeric entry of the same name holds.
    const bool hasBegin = !valueOr(c.stringMetadata, "fitTimeBegin", std::string()).empty();
    const bool hasEnd = !valueOr(c.stringMetadata, "fitTimeEnd", std::string()).empty();
    if (!hasBegin && !hasEnd) return;
    // With one limit set, the other side stays practically open: a missing begin becomes 0 and a
    // missing end 1e9. These are local copies because drawPlotHilight takes their addresses, so
    // the metadata can't be changed through them.
    double begin = valueOr(c.doubleMetadata, "fitTimeBegin", 0.0);
    double end = valueOr(c.doubleMetadata, "fitTimeEnd", 1e9);
    ZUI* p = const_cast<ZUI*>(plot);
    const double y0 = p ? p->getD("y0", 0.0) : 0.0;
    const double y1 = p ? p->getD("y1", 1.0) : 1.0;
    // The height is twice the larger absolute y limit, so the band outreaches the visible range:
    // limits of -0.2 and 1.5 give 3.0, and without a widget the defaults 0 and 1 give 2.0.
    drawPlotHilight(&begin, &end, 2.0 * std::max(std::abs(y0), std::abs(y1)), logX ? 1 : 0, 0);
}

struct Rgba {
    unsigned char c[4];
};

// Gives the palette colour as bytes for the colour array, where the current GL colour isn't used.
Rgba paletteRgba(int index)
{
    const mox::panels::Rgb p = plotdraw::plotPaletteColour(index, false);
    return {{p.r, p.g, p.b, static_cast<unsigned char>(kDataAlpha)}};
}

// Maps a time to its place on the ramp and that to a spectral colour, fully opaque unlike the
// palette colours.
Rgba timeRgba(double t, double x0, double x1)
{
    FVec3 rgb;
    getSpectralRGB(repoplot::timeRampValue(t, x0, x1), rgb);
    // Clamping comes first because converting an out-of-range float to a byte is undefined. Adding
    // 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    const auto byte = [](float v) { return static_cast<unsigned char>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return {{byte(rgb.x), byte(rgb.y), byte(rgb.z), 255}};
}

// Points gathered into arrays and drawn in one call: a spectra cloud has tens of
// thousands, one call each would cost more than drawing them.
class PointCloud {
public:
    // Both arrays must grow together: point i owns floats 3i to 3i+2 and bytes 4i to 4i+3, and
    // draw() takes the point count from the positions alone.
    void add(float x, float y, float z, Rgba colour)
    {
        positions_.insert(positions_.end(), {x, y, z});
        colours_.insert(colours_.end(), colour.c, colour.c + 4);
    }
    void draw()
    {
        // GL reads the vectors' memory during glDrawArrays, so they must not be changed between
        // setting the pointers and that call. The client arrays are switched off again so that
        // later drawing doesn't pick them up.
        if (!positions_.empty()) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, positions_.data());
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours_.data());
            glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(positions_.size() / 3));
            glDisableClientState(GL_COLOR_ARRAY);
            glDisableClientState(GL_VERTEX_ARRAY);
        }
        // Emptying here is what makes the shared buffer reusable; otherwise the next member would
        // redraw these points. clear() leaves the capacity in place for the next frame.
        positions_.clear();
        colours_.clear();
    }

private:
    std::vector<float> positions_;
    std::vector<unsigned char> colours_;
};

// Kept between frames for its capacity; main thread only.
PointCloud& pointCloud() { return moxUi().state<PointCloud>(); }

// A coordinate at or below zero has no logarithm and lands on 0, the place of w = 1, so the point
// is kept. 500 becomes about 2.70.
float zOf(double w, bool logZ)
{
    if (!logZ) return static_cast<float>(w);
    return w > 0.0 ? static_cast<float>(std::log10(w)) : 0.f;
}

// A matrix that can be drawn: values for every time and wavelength, both axes complete.
bool wellFormed(const spectra::SpectralMatrix& m)
{
    // Tested before the casts, since a negative count would turn into a huge unsigned number.
    if (m.timeCount <= 0 || m.wavelengthCount <= 0) return false;
    const auto T = static_cast<std::size_t>(m.timeCount);
    const auto W = static_cast<std::size_t>(m.wavelengthCount);
    // The value count must match exactly because cells are read as j * W + k; an axis may be
    // longer than needed, as the surplus is not read.
    return m.values.size() == T * W && m.times.size() >= T && m.wavelengths.size() >= W;
}

bool matrixShown(const spectra::SpectralMatrix& m) { return valueOr(m.intMetadata, "plot", 1) != 0; }

// The observed spectra a reconstruction's residuals are taken against; null when the
// residual display is off, the matrix is gone or its shape differs from the member's.
const spectra::SpectralMatrix* residualReference(const spectra::SpectralCollection& c, const spectra::SpectralMatrix& m)
{
    // The collection's stored flag is passed along, but the number returned by the view state
    // decides.
    if (moxUi().repositoryView.touchCollectionInteger(c.id, "displayResidual",
                                                    valueOr(c.intMetadata, "displayResidual", 0)) == 0)
        return nullptr;
    const spectra::SpectralMatrix* observed =
        repository().getSpectralMatrix(static_cast<int>(valueOr(c.intMetadata, "observedSpectraId", -1)));
    // Equal counts let the same flat index j * W + k address the same time and wavelength in both
    // matrices, within bounds.
    if (!observed || observed->timeCount != m.timeCount || observed->wavelengthCount != m.wavelengthCount ||
        observed->values.size() != m.values.size())
        return nullptr;
    return observed;
}

// Time along x, the value up and the wavelength along z, coloured by time; while the
// collection animates only the wavelength of the plot's frame.
void drawSpectralCollection3d(const spectra::SpectralCollection& c, ZUI* plot, bool logZ)
{
    const double x0 = valueOr(c.doubleMetadata, "x0", 400.0);
    const double x1 = valueOr(c.doubleMetadata, "x1", 700.0);
    const bool animate = valueOr(c.intMetadata, "animate", 0) != 0;
    // -1 means no frame, so all wavelengths are drawn. The frame is read once before the loop, so
    // the matrices of one callback share it even though stepAnimation is called in between.
    const int frame = animate ? plot->getI("frameIndex", 0) : -1;
    auto* plot3d = dynamic_cast<ZUIPlot3d*>(plot);
    for (std::size_t i = 0; i < c.matrixIds.size(); ++i) {
        const spectra::SpectralMatrix* m = repository().getSpectralMatrix(c.matrixIds[i]);
        if (!m || !wellFormed(*m) || !matrixShown(*m)) continue;
        const auto T = static_cast<std::size_t>(m->timeCount);
        const auto W = static_cast<std::size_t>(m->wavelengthCount);
        const spectra::SpectralMatrix* reference = residualReference(c, *m);
        const std::size_t points = T * W;
        plotdraw::pointSize(repoplot::pointSizeBase(points) * ZUI_SCALING);
        // A matrix of 100 times by 100 wavelengths reaches the limit of 10000. Smoothing comes
        // back on after the draw, so a smaller matrix that follows isn't affected.
        if (points >= kSharpPointCount) glDisable(GL_POINT_SMOOTH);
        PointCloud& cloud = pointCloud();
        for (std::size_t j = 0; j < T; ++j) {
            const Rgba colour = timeRgba(m->times[j], x0, x1);
            for (std::size_t k = 0; k < W; ++k) {
                // With frame 5 each time contributes its sixth wavelength alone; a frame at or
                // beyond W leaves the cloud empty.
                if (frame >= 0 && static_cast<std::size_t>(frame) != k) continue;
                const double v = m->values[j * W + k] - (reference ? reference->values[j * W + k] : 0.0);
                cloud.add(static_cast<float>(m->times[j]), static_cast<float>(v), zOf(m->wavelengths[k], logZ), colour);
            }
        }
        cloud.draw();
        glEnable(GL_POINT_SMOOTH);
        // Needs a real 3D plot widget, and a nonzero "freezeAnim" holds the current frame.
        if (animate && plot3d && plot->getI("freezeAnim", 0) == 0) plot3d->stepAnimation(1);
    }
}

// Each spectrum of each matrix over its wavelengths (a spectrum kept along the time axis over
// its times), in the colour of the matrix's position; the singular-value scale multiplies a
// component by its singular value.
void drawSpectralCollection2d(const spectra::SpectralCollection& c, const mox::session::CollectionViewState& view)
{
    // Moves component colours past those of plain members: in a decomposition of 3 matrices, the
    // one at position 1 without "obsIndex" gets 1 + 3 = 4.
    const int offset = isDecomposition(c.intMetadata) ? static_cast<int>(c.matrixIds.size()) : 0;
    const bool lines = theSession().settings().plotStyle.plotDataLines != 0;
    for (std::size_t i = 0; i < c.matrixIds.size(); ++i) {
        const spectra::SpectralMatrix* m = repository().getSpectralMatrix(c.matrixIds[i]);
        if (!m || !wellFormed(*m) || !matrixShown(*m)) continue;
        const auto T = static_cast<std::size_t>(m->timeCount);
        const auto W = static_cast<std::size_t>(m->wavelengthCount);
        const float scale = view.singularValueScale
                                ? static_cast<float>(valueOr(m->doubleMetadata, "singularValue", 1.0))
                                : 1.f;
        const int colour = static_cast<int>(valueOr(m->intMetadata, "obsIndex", static_cast<std::int64_t>(i))) + offset;
        const bool alongTimes = spectra::isSpectrumAlongTimes(*m);
        const std::size_t points = alongTimes ? T : W;
        // One glBegin and glEnd pair per spectrum, so a line strip never joins the end of one
        // spectrum to the start of the next. Points a log axis can't show are left out.
        const auto spectrum = [&](std::size_t j, GLenum mode) {
            glBegin(mode);
            for (std::size_t k = 0; k < points; ++k) {
                float x = 0.f;
                const double axis = alongTimes ? m->times[k] : m->wavelengths[k];
                if (plotdraw::plotX(axis, 0.0, view.logX, x))
                    glVertex2f(x, static_cast<float>(m->values[alongTimes ? k : j * W + k]) * scale);
            }
            glEnd();
        };
        plotdraw::paletteColor(colour, false, kDataAlpha);
        plotdraw::pointSize(repoplot::pointSizeBase(points) * std::max(1.5f, ZUI_SCALING));
        plotdraw::lineWidth(2.f * ZUI_SCALING);
        // A spectrum along the times is a single curve of T points, so one pass suffices;
        // otherwise there is one pass per time.
        for (std::size_t j = 0; j < (alongTimes ? 1 : T); ++j) {
            if (lines) spectrum(j, GL_LINE_STRIP);
            spectrum(j, GL_POINTS);
        }
    }
}

// The observed spectra a reconstruction's residuals are taken against; null when the
// residual display is off, the trace is gone or its shape differs from the member's.
const kinetics::Trace* residualReference(const kinetics::TraceCollectionInfo& c)
{
    if (moxUi().repositoryView.touchCollectionInteger(c.id, "displayResidual",
                                                    valueOr(c.intMetadata, "displayResidual", 0)) == 0)
        return nullptr;
    // Row and column counts are compared per member in drawTraceCollection3d, because members can
    // differ in shape.
    return repository().get(static_cast<int>(valueOr(c.intMetadata, "observedSpectraId", -1)));
}

// Collects each shown trace into the shared cloud and draws it before the next, since point size
// and smoothing are set per trace and apply to a whole draw call.
void drawTraceCollection3d(const kinetics::TraceCollectionInfo& c, ZUI* plot, bool logZ)
{
    const bool vsWavelength = valueOr(c.intMetadata, "vsWavelength", 0) != 0;
    const bool animate = valueOr(c.intMetadata, "animate", 0) != 0;
    // Frames step through wavelengths, so without "vsWavelength" the whole cloud is drawn with -1
    // even while animating.
    const int frame = vsWavelength && animate ? plot->getI("frameIndex", 0) : -1;
    const kinetics::Trace* reference = residualReference(c);
    double x0 = valueOr(c.doubleMetadata, "x0", 0.0);
    double x1 = valueOr(c.doubleMetadata, "x1", 0.0);
    const std::vector<const kinetics::Trace*> members = repository().getTracesInCollection(c.id);
    // An absent or reversed range, including the default 0 and 0, is replaced by the earliest and
    // latest time of the members. The first time seen seeds both ends, so the old values don't
    // widen the range: times from 0.1 to 50 give 0.1 and 50, not 0 and 50.
    if (x0 >= x1) {
        bool any = false;
        for (const kinetics::Trace* t : members) {
            for (const double time : t->time()) {
                x0 = any ? std::min(x0, time) : time;
                x1 = any ? std::max(x1, time) : time;
                any = true;
            }
        }
    }
    // Fails when the members hold no two different times and no range was stored; the trace's
    // palette colour is then used.
    const bool byTime = x1 > x0 && vsWavelength;
    auto* plot3d = dynamic_cast<ZUIPlot3d*>(plot);
    for (std::size_t i = 0; i < c.traceIds.size(); ++i) {
        const kinetics::Trace* t = repository().get(c.traceIds[i]);
        if (!t || !traceShown(*t)) continue;
        const std::size_t rows = t->rowCount();
        // The reference may be larger than the member but not smaller, since it is read by row and
        // column and these must exist. A member that doesn't fit is drawn without residuals.
        const kinetics::Trace* ref =
            reference && reference->rowCount() >= rows && reference->columnCount() >= t->columnCount() ? reference
                                                                                                        : nullptr;
        const int colour = colourIndex(*t, static_cast<int>(i));
        plotdraw::paletteColor(colour, false, kDataAlpha);
        const std::size_t points = t->columnCount() * rows;
        plotdraw::pointSize(repoplot::pointSizeBase(points) * ZUI_SCALING);
        // Software renderers shade every smooth point as a small polygon: three times
        // the frame for a spectra cloud, where points of a pixel or two show no edge.
        if (points >= kSharpPointCount) glDisable(GL_POINT_SMOOTH);
        const std::vector<double>& coords = t->rowCoordinates();
        PointCloud& cloud = pointCloud();
        const Rgba traceColour = paletteRgba(colour);
        for (std::size_t j = 0; j < t->columnCount(); ++j) {
            const double time = t->time()[j];
            const Rgba columnColour = byTime ? timeRgba(time, x0, x1) : traceColour;
            for (std::size_t k = 0; k < rows; ++k) {
                // An empty result leaves the point out, which differs from a value of zero, which
                // is drawn.
                const std::optional<double> v = kinetics::repo::trace3dIntensity(*t, j, k, ref, frame);
                if (!v) continue;
                // Rows beyond the stored coordinates are placed by their index.
                const double w = k < coords.size() ? coords[k] : static_cast<double>(k);
                // Chooses among three colourings: by row when several rows aren't plotted against
                // wavelength, by time when byTime holds, and otherwise one colour for the trace.
                const bool byRow = !vsWavelength && rows >= 2;
                cloud.add(static_cast<float>(time), static_cast<float>(*v), zOf(w, logZ),
                          byRow ? paletteRgba(static_cast<int>(k)) : columnColour);
            }
        }
        cloud.draw();
        glEnable(GL_POINT_SMOOTH);
        if (animate && plot3d && plot->getI("freezeAnim", 0) == 0) plot3d->stepAnimation(1);
    }
}

// Draws row 0 on linear axes, unscaled, with the colour and point size the caller has set.
void tinyTracePoints(const kinetics::Trace& t)
{
    if (t.rowCount() == 0) return;
    glBegin(GL_POINTS);
    for (std::size_t j = 0; j < t.columnCount(); ++j)
        glVertex2f(static_cast<float>(t.time()[j]), static_cast<float>(t.getData(j, 0)));
    glEnd();
}

// The first wavelength of every spectrum of a well-formed matrix.
void tinyMatrixPoints(const spectra::SpectralMatrix& m, int colour)
{
    // Checks less than wellFormed does, because the wavelength axis isn't read here; the values
    // and times are.
    if (m.timeCount <= 0 || m.wavelengthCount <= 0) return;
    const auto T = static_cast<std::size_t>(m.timeCount);
    const auto W = static_cast<std::size_t>(m.wavelengthCount);
    if (m.values.size() != T * W || m.times.size() < T) return;
    plotdraw::paletteColor(colour, false, kDataAlpha);
    glBegin(GL_POINTS);
    for (std::size_t j = 0; j < T; ++j)
        glVertex2f(static_cast<float>(m.times[j]), static_cast<float>(m.values[j * W]));
    glEnd();
}

// The matrix counterpart of colourIndex: a stored "obsIndex" wins over the position.
int matrixColourIndex(const spectra::SpectralMatrix& m, int position)
{
    return static_cast<int>(valueOr(m.intMetadata, "obsIndex", position));
}

}  // namespace

namespace repoplot {

float timeRampValue(double t, double x0, double x1)
{
    const double span = x1 - x0;
    // Written as a negated comparison so that a NaN span is caught along with zero. Such ranges
    // give the middle of the ramp instead of a division by zero.
    if (!(std::abs(span) > 0.0) || !std::isfinite(span)) return 0.5f;
    const double v = 1.0 - (t - x0) / span;
    // A time that is NaN would pass through clamp unchanged, so it is stopped here.
    if (!std::isfinite(v)) return 0.5f;
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

}  // namespace repoplot

// Draws the members in list order, each with its fit curve on top, and the fit-time window last.
// An id that names neither kind of collection draws nothing.
void dataPlotCallback(int collectionId)
{
    const kinetics::TraceCollectionInfo* c = repository().getCollection(collectionId);
    if (!c) {
        if (const spectra::SpectralCollection* s = repository().getSpectralCollection(collectionId)) {
            SmoothScope smooth;
            drawSpectralCollection2d(*s, moxUi().repositoryView.collectionState(collectionId));
        }
        return;
    }
    // May be null; drawFitTimeWindow then falls back to its default y limits.
    ZUI* plot = findWidget(fmt::format("Mox_DataPlot{}", collectionId));
    const mox::session::CollectionViewState view = moxUi().repositoryView.collectionState(collectionId);
    const bool overlay = view.selected && userDirectedAFitIsActive(1);
    const int offset = isDecomposition(c->intMetadata) ? static_cast<int>(c->traceIds.size()) : 0;
    SmoothScope smooth;
    for (std::size_t i = 0; i < c->traceIds.size(); ++i) {
        const int id = c->traceIds[i];
        const kinetics::Trace* t = repository().get(id);
        if (!t || !traceShown(*t)) continue;
        const float scale = view.singularValueScale
                                ? static_cast<float>(valueOr(t->properties().doubleProperties, "singularValue", 1.0))
                                : 1.f;
        const int colour = colourIndex(*t, static_cast<int>(i)) + offset;
        drawMember2d(*t, id, colour, view, scale);
        // The evaluated curve is drawn once, along with the first listed trace; if that trace is
        // gone or hidden, the loop has already moved on and there is no overlay.
        if (i == 0 && overlay) {
            plotdraw::color(128, 255, 128, 192);
            curveStrip(theSession().analyticEvaluation()[1], view.logX, GL_LINE_STRIP);
        }
        if (const kinetics::Trace* curve = analyticFitCurve(id)) drawAnalyticFit(*curve, colour, view.logX);
    }
    drawFitTimeWindow(*c, plot, view.logX);
}

// The widget is required here, unlike in the flat plot, because the frame index and the freeze
// flag are read from it and the helpers use it unchecked.
void dataPlot3dCallback(int collectionId)
{
    ZUI* plot = findWidget(fmt::format("Mox_DataPlot{}", collectionId));
    if (!plot) return;
    const bool logZ = moxUi().repositoryView.collectionState(collectionId).logZ;
    SmoothScope smooth;
    if (const kinetics::TraceCollectionInfo* c = repository().getCollection(collectionId)) {
        drawTraceCollection3d(*c, plot, logZ);
    } else if (const spectra::SpectralCollection* s = repository().getSpectralCollection(collectionId)) {
        drawSpectralCollection3d(*s, plot, logZ);
    }
}

void dataPlotTinyCallback(int userid)
{
    // The number packs two ids: the collection in the upper bits and the item in the low 16.
    // 196615 is 3 * 65536 + 7, so collection 3 and item 7; an item id above 65535 wouldn't fit.
    const int collectionId = userid >> 16;
    const int item = userid & 0xFFFF;
    const bool all = item == repoplot::kWholeCollection;
    plotdraw::pointSize(1.f);
    if (const kinetics::TraceCollectionInfo* c = repository().getCollection(collectionId)) {
        const std::vector<const kinetics::Trace*> existing = repository().getTracesInCollection(collectionId);
        const int offset = isDecomposition(c->intMetadata) ? static_cast<int>(existing.size()) : 0;
        for (std::size_t i = 0; i < c->traceIds.size(); ++i) {
            const kinetics::Trace* t = repository().get(c->traceIds[i]);
            if (!t) continue;
            // Traces carry no "id" of their own unless an older file gave them one.
            const long long ownId = valueOr(t->properties().intProperties, "id", c->traceIds[i]);
            // The trace's own id is compared, falling back to the id it is listed under. The
            // "plot" flag isn't consulted, so thumbnails include members hidden in the large plot.
            if (!all && ownId != item) continue;
            plotdraw::paletteColor(colourIndex(*t, static_cast<int>(i)) + offset, false, kDataAlpha);
            tinyTracePoints(*t);
        }
        // A single item may name a spectral matrix instead of a trace. It is looked up directly in
        // the repository, with position 0 as the colour fallback.
        if (!all) {
            if (const spectra::SpectralMatrix* m = repository().getSpectralMatrix(item))
                tinyMatrixPoints(*m, matrixColourIndex(*m, 0));
        }
        return;
    }
    const spectra::SpectralCollection* s = repository().getSpectralCollection(collectionId);
    if (!s || s->matrixIds.empty()) return;
    const int offset = isDecomposition(s->intMetadata) ? static_cast<int>(s->matrixIds.size()) : 0;
    for (std::size_t i = 0; i < s->matrixIds.size(); ++i) {
        const spectra::SpectralMatrix* m = repository().getSpectralMatrix(s->matrixIds[i]);
        // Matrices that are gone are skipped, but their places still count, so the remaining ones
        // keep their colours.
        if (!m || (!all && s->matrixIds[i] != item)) continue;
        tinyMatrixPoints(*m, matrixColourIndex(*m, static_cast<int>(i)) + offset);
    }
}
