/*
 * Draws the inside of the experiment plots in immediate-mode OpenGL. The two view callbacks work
 * out which experiments share the plot, which observables their display mode shows and which
 * series members belong to them, then hand each combination to the drawing helpers, back to front.
 * Data are read afresh from the document and the session on each call; what persists between calls
 * is ExperimentPlotState, with the overlays and the blink phase. Times are shifted so that the
 * plotted mixing-step domain starts at the axis origin, and SmoothDrawing brackets each callback's
 * blending and smoothing.
 */
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"

#include <GL/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/experiment_residuals.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/plots/pulse_chase_plot.h"
#include "plug_pellan/_mox/session/jobs/analytic_jobs.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs.h"
#include "plug_pellan/_mox/spectra/svd_helpers.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/plot_drawing.h"

using plotdraw::TimeWindow;

namespace {

struct ExperimentPlotState {
    // Keyed by experiment id, so overlays follow their experiment when others are
    // deleted or reordered.
    std::unordered_map<int, PlotOverlay> overlays;
    // Candidate-data preview blink: the time of the next toggle (0 before first use)
    // and the phase.
    double previewRender = 0.0;
    bool showData = true;
};

// One instance, held by the UI object and not by a plot, so the blink phase is common to the plots
// and the overlays outlive a rebuilt panel.
ExperimentPlotState& plotState() { return moxUi().state<ExperimentPlotState>(); }

// Bits are used from the lowest up, one pixel each with the factor 1 used here: two pixels drawn,
// two left out, repeated.
constexpr unsigned short kStipple = 0x3333;

int experimentCount() { return static_cast<int>(theDocument().model.experiments.size()); }

// The simulation state can be shorter than the experiment list, for instance when an experiment
// has no results yet, so the index is checked against the state's own size. Null means there is
// nothing to draw. The pointer leads into the session's state and is meant for use within the
// current call.
const kinetics::ExperimentState* simulationOf(int index)
{
    const kinetics::SimulationState& state = theSession().simulation();
    if (index < 0 || index >= static_cast<int>(state.experiments.size())) return nullptr;
    return &state.experiments[static_cast<std::size_t>(index)];
}

bool fitRunning() { return mox::session::jobBusy(theSession().fitState()); }

// The plot's own experiment, then, when it is combined, every other plotted
// experiment. Series members come with their master, so they are not listed twice.
std::vector<int> listedExperiments(int experiment)
{
    // The index must be valid, as it is used unchecked; both callbacks test it first. The plot's
    // own experiment stays in front and is drawn first: for index 2 with plotted masters 0 and 4
    // the result is 2, 0, 4.
    std::vector<int> listed{experiment};
    if (!experimentAt(experiment).metadata.plotCombined.value_or(false)) return listed;
    for (int i = 0; i < experimentCount(); ++i) {
        const kinetics::Experiment& e = experimentAt(i);
        if (i != experiment && e.metadata.expPlot && e.masterId == -1) listed.push_back(i);
    }
    return listed;
}

// last is the highest chosen index, since the list is filled in ascending order; the
// candidate-data preview hangs on it so as to be drawn once per member. single() decides whether
// colours tell members apart or observables.
struct Selection {
    std::vector<int> observables;
    int last = -1;
    bool single() const { return observables.size() == 1; }
};

// The plotted observables the experiment's mode shows; the residual plot takes only
// those with residuals.
Selection selectObservables(int index, bool residual)
{
    Selection s;
    const kinetics::Experiment& e = experimentAt(index);
    const auto& plotted = e.metadata.plottedObservables;
    if (plotted.empty()) return s;
    int firstTransformed = -1;
    const int transformed = kinetics::observablesTransformedCount(e, &firstTransformed, nullptr);
    const int count = static_cast<int>(e.observables.size());
    const int plain = count - transformed;
    const int mode = e.metadata.plotTransformedObservablesState.value_or(0);
    for (int k = 0; k < count; ++k) {
        const auto it = plotted.find(k);
        if (it == plotted.end() || !it->second) continue;
        // With 5 observables of which the last 2 are transformed, mode 0 shows 0 to 2, mode 1
        // shows 3 and 4, and mode 2 shows all five, in each case only those marked as plotted.
        // Mode 1 without a transformed observable falls back to the plotted ones. Mode 3 matches
        // none: the main callback draws spectra instead, and the residual plot stays empty.
        const bool shown = mode == 2 || (mode == 1 && (firstTransformed < 0 || k >= firstTransformed)) ||
                           (mode == 0 && k < plain);
        if (!shown) continue;
        if (residual && mox::observableResidualTrace(theDocument().model, theSession().simulation(), index, k)
                            .columnCount() == 0)
            continue;
        s.observables.push_back(k);
        s.last = k;
    }
    return s;
}

// The span of a series member's plotted mixing-step domain.
TimeWindow memberWindow(const kinetics::Experiment& e)
{
    TimeWindow w;
    // A negative domain means the whole experiment, from its beginning to the full simulated
    // duration.
    const int d = e.mixstepDomain;
    if (d < 0) {
        w.end = kinetics::simulationDuration(e, -1);
        return w;
    }
    if (e.metadata.isEquilibrium) {
        kinetics::eqMixstepInfo(e, d, w.start, w.end);
    } else {
        double dilution = 1.0;
        kinetics::mixstepInfo(e, d, w.start, w.end, dilution);
    }
    // An open end means that w.end is not a limit, so the curve may run on past it. That holds for
    // the last mixing step, which nothing follows, and for equilibrium experiments. With three
    // steps, domain 2 is open and domain 1 is closed.
    w.openEnd = d == static_cast<int>(e.mixsteps.size()) - 1 || e.metadata.isEquilibrium;
    return w;
}

unsigned int customColorOf(const kinetics::Experiment& e, int k)
{
    // 0 stands for "no colour of its own" and sends the caller to the palette. legendColor treats
    // a stored 0 the same way, which keeps curve and legend in agreement.
    const auto it = e.metadata.observableColors.find(k);
    return it != e.metadata.observableColors.end() ? static_cast<unsigned int>(it->second) : 0u;
}

// Borrows the experiment from the model, so it must not be kept beyond the current drawing pass.
struct SeriesMember {
    const kinetics::Experiment* experiment = nullptr;
    int index = -1;
    int position = 0;  // s: 0 for the master
    int count = 1;     // N
    TimeWindow window;
};

// The series of a listed experiment, master first; members without a model index are skipped.
std::vector<SeriesMember> seriesOf(int listed)
{
    std::vector<SeriesMember> out;
    const kinetics::System& model = theDocument().model;
    const std::vector<const kinetics::Experiment*> series = kinetics::getSeriesExperiments(model, listed, false);
    for (std::size_t s = 0; s < series.size(); ++s) {
        const std::optional<int> index = kinetics::findExperimentIndex(model, series[s]->id);
        if (!index) continue;
        // Position and count come from the full series, so a skipped member leaves a gap and does
        // not shift the colour or fading of those after it.
        out.push_back({series[s], *index, static_cast<int>(s), static_cast<int>(series.size()),
                       memberWindow(*series[s])});
    }
    return out;
}

// ---- Parts of one member's drawing ----

struct MemberStyle {
    bool logX = false;
    int smoothing = 0;
    bool simSteps = false;
    float lineWidth = 2.f;
};

// The band is not a filled area but a set of wide lines, one per boundary trace. It is drawn
// before the points and curves of the observable, which then stay visible on top. A set can cover
// fewer experiments than the model has, hence the test against its size.
void drawBoundEnvelopes(const SeriesMember& m, int k, const MemberStyle& style, int between)
{
    const mox::session::ProjectSession& session = theSession();
    const auto& sim = session.settings().simulation;
    const fitting::BoundaryTraceResult* sets[2] = {
        sim.plotStdErrBoundsTraces ? &session.stdErrBoundaryTraces() : nullptr,
        sim.plotVaridomeBoundsTraces ? &session.varidomeBoundaryTraces() : nullptr};
    // A pale blue band: the plots are white, so a white envelope would not show.
    plotdraw::color(150, 175, 215, 255);
    plotdraw::lineWidth(5.f * ZUI_SCALING);
    for (const fitting::BoundaryTraceResult* set : sets) {
        if (!set || m.index >= static_cast<int>(set->experiments.size())) continue;
        for (const kinetics::Trace& t : set->experiments[static_cast<std::size_t>(m.index)].traces)
            plotdraw::windowedLineStrip(t, static_cast<std::size_t>(k), m.window, style.logX, between);
    }
}

// Shows the data the user is about to choose, as blinking grey points. The shift is the member's
// start minus the listed experiment's start: for the master itself that is 0, so the candidate's
// times are taken as they stand, and only a member that begins elsewhere moves it.
void drawPreview(const kinetics::ExperimentMetadata& md, double offset, const TimeWindow& window, bool logX)
{
    const double now = zTimeNow();
    ExperimentPlotState& blink = plotState();
    if (blink.previewRender == 0.0) blink.previewRender = now + 0.66;
    // The first call after the deadline flips the phase and moves the deadline 0.66 s ahead, so
    // further members drawn in the same frame find it unexpired and share the phase.
    if (now >= blink.previewRender) {
        blink.showData = !blink.showData;
        blink.previewRender = now + 0.66;
    }
    if (!blink.showData) return;
    const kinetics::TraceRepository& repo = theDocument().repository;
    std::vector<const kinetics::Trace*> traces;
    const int collectionId = md.choosingCollectionId.value_or(-1);
    // A collection takes precedence over a single trace. Ids the repository cannot resolve are
    // left out.
    if (collectionId != -1) {
        if (const kinetics::TraceCollectionInfo* c = repo.getCollection(collectionId))
            for (int id : c->traceIds)
                if (const kinetics::Trace* t = repo.get(id)) traces.push_back(t);
    } else if (const kinetics::Trace* t = repo.get(md.choosingTraceId.value_or(-1))) {
        traces.push_back(t);
    }
    plotdraw::color(64, 64, 64, 96);
    for (const kinetics::Trace* t : traces) {
        const std::size_t n = t->columnCount();
        plotdraw::pointSize((n < 20 ? 12.f : n < 100 ? 10.f : 7.f) * ZUI_SCALING);
        plotdraw::tracePoints(*t, window.start - offset, logX);
    }
}

void drawSimulationSteps(const kinetics::Trace& sim, std::size_t k, const TimeWindow& window, const MemberStyle& style,
                         int between)
{
    const std::size_t n = sim.columnCount();
    plotdraw::pointSize((n < 15 ? 8.f : n < 50 ? 6.f : 4.f) * ZUI_SCALING);
    glBegin(GL_POINTS);
    // Marks the points the curve consists of: black for those stored in the trace, grey for those
    // interpolated between them. The colour is set vertex by vertex, which OpenGL allows between
    // glBegin and glEnd.
    plotdraw::walkWindow(sim, k, window, style.logX, between, false, [](float x, float y, bool interpolated) {
        if (interpolated) {
            plotdraw::color(150, 150, 150, 192);
        } else {
            plotdraw::color(0, 0, 0, 192);
        }
        glVertex2f(x, y);
    });
    glEnd();
}

// A curve drawn with x = t (no window, no shift), as the analytic-fit evaluation and
// the fit-weighting profile are.
void unshiftedStrip(const kinetics::Trace& t, bool logX, double scale, double offset)
{
    if (t.rowCount() == 0) return;
    glBegin(GL_LINE_STRIP);
    float x = 0.f;
    for (std::size_t l = 0; l < t.columnCount(); ++l) {
        const double v = t.getData(l, 0) * scale + offset;
        // A value that is not finite, or a time with no place on a log axis, is left out without
        // ending the strip, so the line joins the neighbours on either side.
        if (std::isfinite(v) && plotdraw::plotX(t.getTime(l), 0.0, logX, x)) glVertex2f(x, static_cast<float>(v));
    }
    glEnd();
}

bool analyticObservableShown(int k)
{
    // True while a user-directed fit is active and the options panel is open on this very
    // observable. The default of -1 matches no observable index.
    if (!panelHooks().userDirectedAFitIsActive(0)) return false;
    ZUI* options = findWidget("observableOptionsPanel");
    return options && options->getI("whichObservable", -1) == k;
}

void drawFitWeightingProfile(const SeriesMember& m, const kinetics::Experiment& listed, bool logX)
{
    const std::optional<kinetics::Trace>& profile = listed.fitWeightingTrace;
    if (!profile || profile->columnCount() == 0) return;
    // The profile has no unit of the plot's y axis, so it is stretched over the range of the
    // observables: 0 lands on lo and 1 on hi. With lo = 2 and hi = 10, a weight of 0.5 is drawn at
    // 6.
    double lo = 0.0, hi = 0.0;
    mox::observablesGetMinMax(theDocument().model, theSession().simulation(), m.index, lo, hi, true, false, false, 0,
                              -1);
    plotdraw::color(128, 255, 128, 192);
    unshiftedStrip(*profile, logX, hi - lo, lo);
}

// About 100 points along a short analytic curve.
int analyticInterpolation(std::size_t columns)
{
    const int n = static_cast<int>(columns);
    // A trace of more than 50 columns is dense enough and gets no extra points; fewer than 2
    // columns have no gap to fill. Otherwise the missing points are divided over the gaps and
    // rounded up: 11 columns give (89 + 9) / 10 = 9 per gap, so 11 + 90 = 101 points.
    if (n < 2 || 100 - n < n) return 0;
    return (100 - n + (n - 1) - 1) / (n - 1);
}

// Stippling is switched off again directly after the drawing, because as global OpenGL state it
// would otherwise dash the lines that follow. The callers use it to mark a fit that is still
// running, and for derivatives.
void withStipple(bool on, const auto& draw)
{
    if (on) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, kStipple);
    }
    draw();
    if (on) glDisable(GL_LINE_STIPPLE);
}

void drawAnalyticFit(const SeriesMember& m, int k, const MemberStyle& style)
{
    const mox::session::ProjectSession& session = theSession();
    const xcore::document::ProjectDocument& doc = theDocument();
    const fitting::FitConfig& config = doc.fitSetup.config;
    const bool running = fitRunning();
    // Leaves early unless there are results, they belong to observable k, and there is a trace for
    // this member. The trace is looked up by experiment id and read at row 0, as it holds the
    // curve of the one fitted observable and not a row per observable.
    if (!mox::hasAnalyticFitResults(config, session.fitRun(), running, doc.results.lastFit)) return;
    if (doc.results.lastFit.analyticObservable != k) return;
    const kinetics::Trace* trace =
        mox::getAnalyticFitTrace(config, session.fitRun(), running, doc.results.lastFit, m.experiment->id);
    if (!trace) return;
    plotdraw::color(32, 32, 32, 192);
    // Points in between are computed only from a trace that has polynomial coefficients; without
    // them the stored points are joined by straight lines.
    const int between = trace->hasPolyCoeffs() ? analyticInterpolation(trace->columnCount()) : 0;
    withStipple(running, [&] { plotdraw::windowedLineStrip(*trace, 0, m.window, style.logX, between); });
}

void drawModelFit(const SeriesMember& m, int k, const MemberStyle& style)
{
    mox::session::ProjectSession& session = theSession();
    const xcore::document::ProjectDocument& doc = theDocument();
    const fitting::FitConfig& config = doc.fitSetup.config;
    const bool running = fitRunning();
    const bool inProgress = mox::isModelFitInProgress(config, running);
    // Declared outside the branch because trace points into it during a running fit: the copy has
    // to live until the drawing below is done.
    std::optional<kinetics::Trace> live;
    const kinetics::Trace* trace = nullptr;
    if (inProgress) {
        // A copy under the sink's lock; it belongs to this frame.
        live = session.liveModelFitTrace(m.index);
        if (live) trace = &*live;
    } else {
        // Finished results are found by experiment id, the live trace above by model index.
        trace = mox::getModelFitTrace(config, running, doc.results.lastFit, m.experiment->id);
    }
    if (!trace) return;
    const auto fitted = m.experiment->metadata.fitObservables.find(k);
    const bool selected = fitted != m.experiment->metadata.fitObservables.end() && fitted->second;
    // Observables left out of the fit show no fit curve. Spectra experiments in a spectraTotal3D
    // fit are the exception: their curves are drawn whatever the selection says.
    if (!selected && !(config.spectraTotal3D && kinetics::isSpectraFitExperiment(*m.experiment))) return;
    plotdraw::color(32, 32, 32, 192);
    // No smoothing while the fit is in progress; the live curve is drawn through its own points.
    const int between = !inProgress && trace->hasPolyCoeffs() ? style.smoothing : 0;
    withStipple(running, [&] {
        plotdraw::windowedLineStrip(*trace, static_cast<std::size_t>(k), m.window, style.logX, between);
    });
    if (!mox::hasKnownSpectraProjection(doc.model, m.index)) return;
    // The measured data the projection fits, again on top, in the window.
    if (const auto measured = doc.model.getMeasuredTrace(m.index, k)) {
        glBegin(GL_POINTS);
        plotdraw::walkWindow(*measured, 0, m.window, style.logX, 0, false,
                             [](float x, float y, bool) { glVertex2f(x, y); });
        glEnd();
    }
}

void drawOverlays(const SeriesMember& m, const kinetics::Experiment& listed, bool logX)
{
    const auto it = plotState().overlays.find(m.experiment->id);
    if (it == plotState().overlays.end()) return;
    // Mode 1 shows transformed observables alone, while the overlays are drawn for the plain rows,
    // so there would be nothing for them to refer to.
    if (listed.metadata.plotTransformedObservablesState.value_or(0) == 1) return;
    if (!theSession().settings().simulation.plotBestModelFit) return;
    const int plain = static_cast<int>(m.experiment->observables.size()) -
                      kinetics::observablesTransformedCount(*m.experiment, nullptr, nullptr);
    plotOverlay(&it->second, 0, plain, logX ? 1 : 0);
    plotOverlay(&it->second, 1, plain, logX ? 1 : 0);
}

// The member's window for observable k: a chase observable's line stops where the
// chase begins, since its values there only repeat the last chase.
SeriesMember rowMember(const SeriesMember& member, int k)
{
    SeriesMember m = member;
    // With a row end of 30, a closed window from 0 to 50 is cut to 30, while a row end of 80
    // leaves it at 50. An open window takes the row end as it is, since its own end is no limit.
    // The end must then be marked closed, or the line would run on past it.
    const std::optional<double> end = mox::panels::plottedRowEnd(*m.experiment, k);
    if (!end) return m;
    m.window.end = m.window.openEnd ? *end : std::min(m.window.end, *end);
    m.window.openEnd = false;
    return m;
}

// The measured points, the simulation and the fits of one observable of one member.
void drawMemberObservable(const SeriesMember& member, int listedIndex, int k, const Selection& sel,
                          const MemberStyle& style, const std::optional<double>& previewOffset)
{
    const SeriesMember m = rowMember(member, k);
    const kinetics::System& model = theDocument().model;
    const kinetics::Experiment& listed = experimentAt(listedIndex);
    const kinetics::ExperimentState* state = simulationOf(m.index);
    const kinetics::Trace& sim = state->observables;
    const bool settled = state->status == kinetics::ExperimentState::Status::Current;
    // Interpolated points are added only to a result that is up to date. While the state has
    // another status, the curve is drawn straight through the points it has.
    const int between = settled && style.smoothing > 0 ? style.smoothing : 0;
    const std::size_t row = static_cast<std::size_t>(k);

    drawBoundEnvelopes(m, k, style, between);

    const unsigned int custom = customColorOf(listed, k);
    // With one observable selected the members take consecutive palette colours. With several, the
    // colour belongs to the observable and the members differ in opacity, see alpha below.
    const int colorIndex = mox::observablePlotColorIndex(model, listedIndex, k) + (sel.single() ? m.position : 0);
    const auto measured = model.getMeasuredTrace(m.index, k);
    const std::size_t n = measured ? measured->columnCount() : 0;
    if (custom) {
        plotdraw::customColor(custom, 220);
    } else {
        plotdraw::paletteColor(colorIndex, false, 220);
    }
    if (measured) {
        plotdraw::pointSize(plotdraw::measuredPointSize(n) * ZUI_SCALING);
        plotdraw::tracePoints(*measured, m.window.start, style.logX);
    }

    if (previewOffset && k == sel.last) drawPreview(listed.metadata, *previewOffset, m.window, style.logX);

    // Later members fade: in a series of 4, positions 0 to 3 get 255, 192, 128 and 64. As the
    // position is below the count, the result stays above 0. A custom colour fades even with a
    // single observable, because its members share that one colour.
    const int alpha = !custom && sel.single() ? 255 : 255 - m.position * 255 / m.count;
    if (custom) {
        plotdraw::customColor(custom, alpha);
    } else {
        plotdraw::paletteColor(colorIndex, n >= 21, alpha);
    }
    plotdraw::lineWidth(style.lineWidth);
    plotdraw::windowedLineStrip(sim, row, m.window, style.logX, between);

    if (theSession().settings().simulation.simPlotObsDeriv)
        withStipple(true, [&] { plotdraw::windowedLineStrip(sim, row, m.window, style.logX, 0, true); });

    if (style.simSteps) drawSimulationSteps(sim, row, m.window, style, between);

    const bool selectedExperiment = listedIndex == theDocument().project.experimentSelected;
    if (selectedExperiment && analyticObservableShown(k)) {
        plotdraw::color(128, 255, 128, 192);
        plotdraw::lineWidth(style.lineWidth);
        unshiftedStrip(theSession().analyticEvaluation()[0], style.logX, 1.0, 0.0);
    }
    // The profile is stored with the listed experiment, so it is drawn along with the master and
    // not repeated for the other members.
    if (selectedExperiment && listed.metadata.customWeightingProfile.value_or(0) != 0 && m.experiment->masterId < 0)
        drawFitWeightingProfile(m, listed, style.logX);

    // The fit curves do not follow the thick-line setting, so the width chosen above is replaced.
    plotdraw::lineWidth(2.f);
    drawAnalyticFit(m, k, style);
    if (theSession().settings().simulation.plotBestModelFit) drawModelFit(m, k, style);
}

// The start of the experiment's plotted domain, the origin of its fitted window.
double domainStart(const kinetics::Experiment& e) { return e.mixstepDomain >= 0 ? memberWindow(e).start : 0.0; }

void drawFittedWindow(int listedIndex, bool logX)
{
    const kinetics::ExperimentMetadata& md = experimentAt(listedIndex).metadata;
    if (!md.fitTimeBegin && !md.fitTimeEnd) return;
    ZUI* plot = findWidget(fmt::format("Mox_ExperimentPlot{}", listedIndex));
    if (!plot) return;
    // The highlight reaches from -height to +height, so twice the larger limit covers the visible
    // range on either side of zero: y0 = -1 and y1 = 3 give 6.
    const double height = 2.0 * std::max(std::abs(plot->getF("y0", 0.f)), std::abs(plot->getF("y1", 0.f)));
    const double start = domainStart(experimentAt(listedIndex));
    // The stored times count from the start of the experiment, the axis from the start of the
    // plotted domain. With a domain starting at 10, a fit from 12 begins at 2 on the axis. A
    // missing bound becomes 0 or 1e9 before the shift, which leaves that side open in practice.
    double begin = md.fitTimeBegin.value_or(0.0) - start;
    double end = md.fitTimeEnd.value_or(1e9) - start;
    drawPlotHilight(&begin, &end, height, logX ? 1 : 0, 0);
}

// Blending and smoothing for the whole callback, off again at its end.
struct SmoothDrawing {
    // Tied to the object's lifetime, so the state is restored on whichever path the callback ends.
    // Copying is ruled out below, since a copy's destructor would switch blending off while the
    // original is still in use.
    SmoothDrawing()
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
    }
    ~SmoothDrawing()
    {
        // The plot's frame and the next widgets draw with the default sizes.
        glLineWidth(1.f);
        glPointSize(1.f);
        glDisable(GL_BLEND);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POINT_SMOOTH);
    }
    SmoothDrawing(const SmoothDrawing&) = delete;
    SmoothDrawing& operator=(const SmoothDrawing&) = delete;
};

bool validIndex(int experiment) { return experiment >= 0 && experiment < experimentCount(); }

// A vertex on a log axis at log10(t) when t > 0; otherwise left out.
bool logPlace(double t, bool logX, float& x) { return plotdraw::plotX(t, 0.0, logX, x); }

}  // namespace

// Draws one plot, which may show several experiments. Each listed experiment uses its own metadata
// for mode, smoothing, line width and log axis. An index outside the list draws nothing, which
// covers a widget whose experiment is gone.
void viewExperimentPlotCallback(int experiment)
{
    if (!validIndex(experiment)) return;
    SmoothDrawing smooth;
    const int selected = theDocument().project.experimentSelected;
    for (int listedIndex : listedExperiments(experiment)) {
        const kinetics::Experiment& listed = experimentAt(listedIndex);
        const kinetics::ExperimentMetadata& md = listed.metadata;
        const bool logX = md.plotLogX.value_or(false);
        if (md.plotTransformedObservablesState.value_or(0) == 3) {
            // In this mode spectra take the place of the time courses: series members, overlays
            // and the fitted window are skipped for this experiment.
            plotObservableSpectra(listedIndex, md);
            continue;
        }
        const Selection sel = selectObservables(listedIndex, false);
        if (sel.observables.empty()) continue;

        MemberStyle style;
        style.logX = logX;
        style.smoothing = md.plotSmoothing.value_or(0);
        style.simSteps = md.plotSimSteps.value_or(false);
        style.lineWidth = (md.thickLines.value_or(false) ? 4.f : 2.f) * ZUI_SCALING;
        std::optional<double> previewOffset;
        // The preview appears for the selected experiment alone, and only while a trace or a
        // collection is being chosen; an empty previewOffset tells drawMemberObservable to leave
        // it out.
        if (listedIndex == selected &&
            (md.choosingTraceId.value_or(-1) != -1 || md.choosingCollectionId.value_or(-1) != -1))
            previewOffset = domainStart(listed);

        for (const SeriesMember& m : seriesOf(listedIndex)) {
            const kinetics::ExperimentState* state = simulationOf(m.index);
            // A member without simulated rows is skipped as a whole, its measured points included,
            // since drawMemberObservable needs the simulated trace.
            if (!state || state->observables.rowCount() == 0) continue;
            for (int k : sel.observables) {
                // The trace can have fewer rows than the experiment has observables, so the row is
                // checked before it is read.
                if (static_cast<std::size_t>(k) >= state->observables.rowCount()) continue;
                drawMemberObservable(m, listedIndex, k, sel, style, previewOffset);
            }
            // Once per member, after its observables, so the overlays lie on top of them.
            drawOverlays(m, listed, logX);
        }
        drawFittedWindow(listedIndex, logX);
    }
}

void viewExperimentPlotResidualCallback(int experiment)
{
    if (!validIndex(experiment)) return;
    SmoothDrawing smooth;
    const kinetics::System& model = theDocument().model;
    const kinetics::SimulationState& state = theSession().simulation();
    for (int listedIndex : listedExperiments(experiment)) {
        const kinetics::Experiment& listed = experimentAt(listedIndex);
        const bool logX = listed.metadata.plotLogX.value_or(false);
        const Selection sel = selectObservables(listedIndex, true);
        for (const SeriesMember& m : seriesOf(listedIndex)) {
            for (int k : sel.observables) {
                // Worked out anew on each call and returned by value, so the points follow the
                // current simulation without a cache to invalidate. A member without residuals for
                // this observable gives an empty trace and is skipped.
                const kinetics::Trace residual = mox::observableResidualTrace(model, state, m.index, k);
                if (residual.columnCount() == 0) continue;
                if (const unsigned int custom = customColorOf(listed, k)) {
                    plotdraw::customColor(custom, 220);
                } else {
                    plotdraw::paletteColor(k + (sel.single() ? m.position : 0), false, 220);
                }
                plotdraw::pointSize(plotdraw::measuredPointSize(residual.columnCount()) * ZUI_SCALING);
                plotdraw::tracePoints(residual, m.window.start, logX);
            }
        }
    }
}

void plotObservableSpectra(int experiment, const kinetics::ExperimentMetadata& metadata)
{
    const kinetics::TraceRepository& repo = theDocument().repository;
    if (!validIndex(experiment)) return;
    const int count = static_cast<int>(experimentAt(experiment).observables.size());
    for (int i = 0; i < count; ++i) {
        const auto it = metadata.observableSpectraIds.find(i);
        // Both a missing entry and -1 mean that the observable has no spectrum. An id the
        // repository no longer knows is skipped below.
        if (it == metadata.observableSpectraIds.end() || it->second == -1) continue;
        const kinetics::Trace* t = repo.get(it->second);
        if (!t) continue;
        const std::size_t n = t->columnCount();
        plotdraw::paletteColor(i, false, 220);
        // The denser the spectrum, the smaller the points, so that they do not merge: 500 columns
        // get size 5 and 1000 or more get 1.5, before scaling.
        plotdraw::pointSize((n < 20 ? 10.f : n < 100 ? 8.f : n < 1000 ? 5.f : 1.5f) * ZUI_SCALING);
        // The spectrum's abscissa as it stands: no shift, never logarithmic.
        plotdraw::tracePoints(*t, 0.0, false);
    }
}

// Draws a vertical line at each bound that is given and placeable, then shades. Either pointer may
// be null: without begin there are lines but no shading, without end the window reaches to 1e9.
// The times must already be relative to the axis origin.
void drawPlotHilight(double* begin, double* end, double height, int logX, int)
{
    const bool log = logX != 0;
    const float h = static_cast<float>(height);
    plotdraw::lineWidth(1.f);
    plotdraw::color(0, 0, 0, 128);
    glBegin(GL_LINES);
    float x = 0.f;
    for (const double* v : {begin, end}) {
        if (v && logPlace(*v, log, x)) {
            glVertex2f(x, -h);
            glVertex2f(x, h);
        }
    }
    glEnd();
    if (!begin) return;

    // A corner at or left of 0 on a log axis lies beyond the left edge of any plot.
    const auto corner = [log](double v) {
        float cx = 0.f;
        return logPlace(v, log, cx) ? cx : -20.f;
    };
    const auto quad = [h](float x0, float x1) {
        glVertex2f(x0, -h);
        glVertex2f(x1, -h);
        glVertex2f(x1, h);
        glVertex2f(x0, h);
    };
    const double e = end ? *end : 1e9;
    glBegin(GL_QUADS);
    // The setting decides which side is shaded: grey over what lies outside the window, or green
    // over the window itself.
    if (theSession().settings().plotStyle.fitInvertSelection) {
        plotdraw::color(0, 0, 0, 32);
        // The right-hand strip needs a far edge. 10000 times the end lies four decades further on
        // a log axis, and for an end of 50 it is 500000 on a linear one. An end at or below 0
        // would give no edge to its right that way, so 1e6 is used.
        const double e2 = 10000.0 * e > 0.0 ? 10000.0 * e : 1e6;
        quad(log ? -20.f : -1e6f, corner(*begin));
        quad(corner(e), corner(e2));
    } else {
        plotdraw::color(0, 255, 0, 32);
        // A window ending at or before 0 shows nothing on a log axis.
        if (!log || e > 0.0) quad(corner(*begin), corner(e));
    }
    glEnd();
}

void plotOverlay(PlotOverlay* overlay, int slot, int maxRows, int logX)
{
    if (!overlay || slot < 0 || slot > 1 || !overlay->has[slot]) return;
    const kinetics::Trace& t = overlay->trace[slot];
    // A negative row count is raised to 0 before the conversion to an unsigned type, where -1
    // would turn into a huge number and let all rows through.
    const std::size_t rows = std::min(static_cast<std::size_t>(std::max(maxRows, 0)), t.rowCount());
    const bool log = logX != 0;
    // Slot 0 is drawn as a dashed line and slot 1 as points, both in translucent dark grey
    // whatever the observable's colour.
    if (slot == 0) {
        plotdraw::color(32, 32, 32, 192);
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, kStipple);
    } else {
        plotdraw::color(32, 32, 32, 128);
        plotdraw::pointSize(6.f * ZUI_SCALING);
    }
    float x = 0.f;
    for (std::size_t r = 0; r < rows; ++r) {
        // Each row has its own glBegin and glEnd; in a common strip the end of one curve would be
        // joined to the start of the next.
        glBegin(slot == 0 ? GL_LINE_STRIP : GL_POINTS);
        for (std::size_t l = 0; l < t.columnCount(); ++l) {
            const double v = t.getData(l, r);
            if (std::isfinite(v) && logPlace(t.getTime(l), log, x)) glVertex2f(x, static_cast<float>(v));
        }
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
}

void setExperimentPlotOverlay(int experimentId, int slot, kinetics::Trace trace)
{
    if (slot < 0 || slot > 1) return;
    // Creates the entry on first use. The other slot keeps what it holds, so the two can be set
    // independently and in either order; setting a slot again replaces its trace.
    PlotOverlay& overlay = plotState().overlays[experimentId];
    overlay.trace[slot] = std::move(trace);
    overlay.has[slot] = true;
}

const PlotOverlay* findExperimentPlotOverlay(int experimentId)
{
    // The pointer leads into the map. Adding overlays for other experiments does not move it, but
    // clearing the overlays leaves it dangling, so it should not be stored.
    const auto it = plotState().overlays.find(experimentId);
    return it == plotState().overlays.end() ? nullptr : &it->second;
}

void clearExperimentPlotOverlays() { plotState().overlays.clear(); }

void resetExperimentPlotState()
{
    clearExperimentPlotOverlays();
    // At 0 the next preview starts afresh: drawPreview sets a new deadline and, with showData
    // true, the candidate is visible for the first 0.66 s.
    plotState().previewRender = 0.0;
    plotState().showData = true;
}
