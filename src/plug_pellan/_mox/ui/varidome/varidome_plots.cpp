/*
 * Draws the 2D, 1D and normalised Varidome plots and their legends with immediate-mode OpenGL, and
 * sets the axis ranges of the plot widgets. The drawing callbacks read the shown results and
 * settings anew at each call, pick the trials that hold the needed parameters and emit one point
 * per trial. The bounds functions find the views by name and write the ranges into their plots.
 * The current pair index selects what the 2D functions show, and a few flags in the UI state carry
 * over between calls. The normalised plot and its names legend rely on the same name order, scales
 * and trial selection, so they have to change together.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_plots.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fitting/varidome/varidome_queries.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/plots/plot_drawing.h"
#include "plug_pellan/_mox/ui/varidome/varidome_colors.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plot_rules.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

namespace {

struct VaridomePlotFlags {
    // One-shot range resets when the extra-fits display is switched.
    bool zBoundsDirty = false;
    // Set while extra fits are drawn. The first call after they are switched off computes the
    // ranges again and clears it.
    bool resetPlotView = false;
    // The 1D callback reports each of its two problems once per run.
    bool loggedOutOfRange = false;
    bool loggedEmptyBoundary = false;
};

VaridomePlotFlags& plotFlags() { return moxUi().state<VaridomePlotFlags>(); }

// A run shows the earlier results until its own replace them.
const fitting::VaridomeResults& results() { return theSession().varidomeShownResults(); }
const fitting::VaridomeSettings& settings() { return theSession().settings().varidome; }

// The variable is read on the first call only; a later change to the environment has no effect.
bool normalizedPlotTraceEnabled()
{
    static const bool enabled = vdplot::traceSwitchOn(std::getenv("MOX_TRACE_NORM_PLOTS"));
    return enabled;
}

// Asking also counts the call, so ask once per callback: a second question would use up another of
// the plot's early traces.
bool shouldTraceNormalizedPlot(int userid)
{
    struct PerPlotCalls {
        vdplot::TraceThrottle throttle;
    };
    return moxUi().state<PerPlotCalls>().throttle.next(userid);
}

// Leaves `value` untouched when the trial lacks the parameter, so the result has to be tested
// before the value is used.
bool lookup(const fitting::TrialFitResult& trial, const std::string& name, double& value)
{
    const auto it = trial.params.find(name);
    if (it == trial.params.end()) return false;
    value = it->second;
    return true;
}

// Null when the parameter has no boundary. The pointer leads into the map of `r` itself, so it
// must not be kept beyond those results.
const fitting::BoundaryResults* boundaryOf(const fitting::VaridomeResults& r, const std::string& name)
{
    const auto it = r.boundaries.find(name);
    return it == r.boundaries.end() ? nullptr : &it->second;
}

bool selectedPair(std::string& p1, std::string& p2)
{
    return fitting::paramNamesForPairIndex(results(), varidomeViewIndex, p1, p2);
}

// A point at (p1, p2) of a trial holding both, in its chi2 colour.
void chi2Point(const fitting::TrialFitResult& trial, const std::string& p1, const std::string& p2, float alpha)
{
    double x = 0.0;
    double y = 0.0;
    if (!lookup(trial, p1, x) || !lookup(trial, p2, y)) return;
    // The caller has a glBegin open, so only per-vertex calls such as colour and vertex may stand
    // here. A trial lacking either parameter has already returned without a vertex.
    const float* c = getVDColor(currentChi2ColorValue(trial.chi2), VDColorCurrent);
    glColor4f(c[0], c[1], c[2], alpha);
    glVertex2d(x, y);
}

void boundaryPoints(const fitting::BoundaryResults* boundary, const std::string& p1, const std::string& p2,
                    float alpha)
{
    if (!boundary) return;
    for (const auto& trial : boundary->trials) chi2Point(trial, p1, p2, alpha);
}

// Leaves the point batch open: the caller must reach glEnd on every path after this, and the point
// size cannot change until then.
void beginPairPoints()
{
    glColor4ub(0, 255, 0, 192);
    glPointSize(8.f * ZUI_SCALING);
    glBegin(GL_POINTS);
}

// Needs a batch of its own because the point size differs, so call it only after the pair's batch
// is closed. A parameter without a boundary puts its coordinate at 0.
void bestFitPoint(const std::string& p1, const std::string& p2)
{
    const fitting::BoundaryResults* b1 = boundaryOf(results(), p1);
    const fitting::BoundaryResults* b2 = boundaryOf(results(), p2);
    glColor3f(0.f, 0.f, 0.f);
    glPointSize(5.f * ZUI_SCALING);
    glBegin(GL_POINTS);
    glVertex2d(b1 ? b1->bestFitValue : 0.0, b2 ? b2->bestFitValue : 0.0);
    glEnd();
}

bool startsWithSvd(const std::string& name) { return name.rfind("svd_", 0) == 0; }

// Whether the plot against `rate` draws the parameter: never the rate itself,
// "svd_" parameters only when their switch is on.
bool drawnAgainst(const std::string& name, const std::string& rate)
{
    return name != rate && (settings().varidomeNormPlotSVD || !startsWithSvd(name));
}

float textWidth(const std::string& text)
{
    float w = 0.f, h = 0.f, d = 0.f;
    zglFontGetDim(text.c_str(), w, h, d, "controls");
    return w;
}

// The plot callback and the names legend both take their trials from here, so the legend avoids
// the marks that are really drawn.
fitting::TrialList normalizedTrials()
{
    return fitting::normalizedPlotTrials(results(), settings().varidomeSSETolerance,
                                         settings().varidomeNormPlotTolerance);
}

// Empty without a model fit. Parameters held fixed in the fit are left out.
std::vector<std::string> fittedParameterNames()
{
    std::vector<std::string> names;
    const fitting::FitResults* modelFit = theSession().varidomeModelFit();
    if (!modelFit) return names;
    for (const auto& p : modelFit->parameters)
        if (p.wasFit) names.push_back(p.name);
    return names;
}

// A name's position in this list is its palette index, in the plots as in the legend. Filtering
// the list here for one of them would shift the colours.
std::vector<std::string> normalizedParamNames(const fitting::TrialList& trials)
{
    return fitting::collectNormalizedPlotParamNames(results(), trials, fittedParameterNames());
}

// The userid sits on the plot, the frame's first child, but the frame is returned. A frame found
// this way has a first child, which normalizedRateName relies on.
ZUI* frameWithPlotUserid(ZUI* multiPlot, int userid)
{
    if (!multiPlot) return nullptr;
    for (ZUI* child = multiPlot->headChild; child; child = child->next) {
        ZUI* plot = child->headChild;
        if (plot && plot->getI("userid", 0) == userid) return child;
    }
    return nullptr;
}

// Looks in three places in turn: the frame's "forwardRate", the plot's "paramName", then the
// fallback by userid. An empty string counts as absent, so the next source is tried.
std::string normalizedRateName(int userid)
{
    if (ZUI* frame = frameWithPlotUserid(ZUI::zuiFindByName("Mox_ZUIVaridomeNorm"), userid)) {
        const char* forward = frame->getS("forwardRate", "");
        if (forward && *forward) return forward;
        const char* paramName = frame->headChild->getS("paramName", "");
        if (paramName && *paramName) return paramName;
    }
    return fitting::resolveRateNameFallback(results(), userid);
}

void print(const std::string& text, float x, float y) { zglFontPrint(text.c_str(), x, y, "controls"); }

}  // namespace

// Forgets both range flags. The next draw with extra fits computes the ranges again, and no reset
// is left pending from extra fits shown earlier.
void resetVaridome2DRenderState()
{
    plotFlags().zBoundsDirty = false;
    plotFlags().resetPlotView = false;
}

// Draws the boundary trials of the current pair, each group behind its own switch, then optionally
// those of the other parameters, and the best fit last. Without a valid pair nothing is drawn.
void varidomeCallback(int /*userid*/)
{
    std::string p1;
    std::string p2;
    if (!selectedPair(p1, p2)) return;
    const fitting::VaridomeResults& r = results();
    const fitting::VaridomeSettings& s = settings();
    beginPairPoints();
    if (s.varidomePlotP1Fits) boundaryPoints(boundaryOf(r, p1), p1, p2, 1.f);
    if (s.varidomePlotP2Fits) boundaryPoints(boundaryOf(r, p2), p1, p2, 1.f);
    const float extra = s.varidomePlotExtraFits;
    // One setting serves as switch and opacity: 0.5 draws the other parameters' trials half
    // transparent, 0.1 draws none of them.
    if (extra > 0.11f) {
        // The ranges are computed on the first call with extra fits only; doing it at each call
        // would overwrite any range set on the plot in the meantime.
        if (!plotFlags().zBoundsDirty) {
            updateVaridome2DPlotBounds();
            plotFlags().zBoundsDirty = true;
        }
        plotFlags().resetPlotView = true;
        for (const auto& [name, boundary] : r.boundaries)
            if (name != p1 && name != p2) boundaryPoints(&boundary, p1, p2, extra);
    } else {
        plotFlags().zBoundsDirty = false;
        if (plotFlags().resetPlotView) {
            updateVaridome2DPlotBounds();
            plotFlags().resetPlotView = false;
        }
    }
    glEnd();
    bestFitPoint(p1, p2);
}

// Draws the cells of the pair's grid in their chi2 colours. While there is no grid for the pair,
// the best-fit point still appears.
void varidomeGridCallback(int /*userid*/)
{
    std::string p1;
    std::string p2;
    if (!selectedPair(p1, p2)) return;
    beginPairPoints();
    // Held for this call only: the running job may replace it at any time.
    std::shared_ptr<const fitting::GridResults> live;
    const fitting::GridResults* grid = theSession().varidomeShownGrid(p1, p2, live);
    if (grid)
        for (const auto& cell : grid->cells) chi2Point(cell, p1, p2, 1.f);
    glEnd();
    bestFitPoint(p1, p2);
}

// Plots one parameter's boundary trials as relative fit quality: x is the parameter's value, y the
// lowest chi2 divided by the trial's own. The userid is the index into the results' parameter
// names.
void varidome1DCallback(int userid)
{
    glColor4ub(0, 85, 0, 216);
    glPointSize(8.f * ZUI_SCALING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const fitting::VaridomeResults& r = results();
    if (userid < 0 || static_cast<std::size_t>(userid) >= r.paramNames.size()) {
        if (!plotFlags().loggedOutOfRange) {
            trace("Varidome[render1D]: userid out of range userid=%d paramCount=%zu\n", userid, r.paramNames.size());
            plotFlags().loggedOutOfRange = true;
        }
        return;
    }
    const std::string& name = r.paramNames[static_cast<std::size_t>(userid)];
    const fitting::BoundaryResults* boundary = boundaryOf(r, name);
    if (!boundary || boundary->trials.empty()) {
        if (!plotFlags().loggedEmptyBoundary) {
            trace("Varidome[render1D]: empty boundary param=%s hasBoundary=%d\n", name.c_str(), boundary ? 1 : 0);
            plotFlags().loggedEmptyBoundary = true;
        }
        return;
    }
    // Damaged chi2 values place no point and do not set the scale.
    double a = std::numeric_limits<double>::infinity();
    for (const auto& trial : boundary->trials)
        if (std::isfinite(trial.chi2)) a = std::min(a, trial.chi2);
    // Infinity means that no trial had a finite chi2. A lowest value of 0 would make the ratios 0,
    // or 0/0 for the best trial itself, so that plot stays empty too.
    if (a == 0.0 || !std::isfinite(a)) return;

    // The inverted start lets the first point set both ends. If xmin is still above xmax after the
    // loop, no point was placed and the line is skipped.
    float xmin = std::numeric_limits<float>::infinity();
    float xmax = -std::numeric_limits<float>::infinity();
    glBegin(GL_POINTS);
    for (const auto& trial : boundary->trials) {
        double value = 0.0;
        if (!std::isfinite(trial.chi2) || !lookup(trial, name, value)) continue;
        const float* c = getVDColor(currentChi2ColorValue(trial.chi2), VDColorCurrent);
        glColor4f(c[0], c[1], c[2], 216.f / 255.f);
        // The best trial lies at 1 and worse ones fall towards 0: with a lowest chi2 of 10, a
        // trial at 20 is drawn at 0.5.
        glVertex2d(value, a / trial.chi2);
        xmin = std::min(xmin, static_cast<float>(value));
        xmax = std::max(xmax, static_cast<float>(value));
    }
    glEnd();

    // Trials whose chi2 is exportMultiple times the lowest lie on this line: a multiple of 1.5
    // puts it at about 0.667. A multiple of 0 gives infinity, which the next test turns away.
    const double level = 1.0 / settings().exportMultiple;
    if (xmin > xmax || !std::isfinite(level)) return;
    glLineWidth(2.5f * ZUI_SCALING);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x7F7F);
    glColor3ub(96, 96, 96);
    glBegin(GL_LINES);
    // The line runs past the points on both sides: for values from 2 to 10 it goes from 1 to 20.
    glVertex2d(vdplot::referenceLineStart(xmin), level);
    glVertex2d(vdplot::referenceLineEnd(xmax), level);
    glEnd();
    // Stipple and width are GL state that outlives this callback, so they are put back for
    // whatever is drawn next.
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(1.f);
}

// Draws one series per parameter against this plot's rate, one point for each trial that holds
// both. The trace lines tell an empty plot's causes apart: no trial with the rate, or no trial
// with the parameter.
void normalizedPlotCallback(int userid)
{
    const fitting::VaridomeResults& r = results();
    const fitting::VaridomeSettings& s = settings();
    const fitting::TrialList trials = normalizedTrials();
    if (trials.empty()) return;
    const std::string rate = normalizedRateName(userid);
    if (rate.empty()) return;

    const bool expandX = s.varidomeNormPlotExpandX != 0;
    const double rateScale = fitting::effectiveNormalizationScale(r, rate, trials);
    const double displayScale = vdplot::normalizedDisplayScale(rateScale, expandX);
    // The throttle stands second so that its counter advances only while tracing is on.
    const bool tracing = normalizedPlotTraceEnabled() && shouldTraceNormalizedPlot(userid);
    const std::vector<std::string> names = normalizedParamNames(trials);

    int trialsWithRate = 0;
    for (const fitting::TrialFitResult* t : trials) trialsWithRate += t->params.count(rate) ? 1 : 0;
    // A rate that no trial holds leaves the plot empty, so this line is written even with tracing
    // off and without throttling.
    if (tracing || trialsWithRate == 0)
        trace("Varidome[norm]: callback userid=%d rate=%s trials=%zu trialsWithRate=%d rateScale=%.9g "
              "normalizeRate=%d displayScale=%.9g expandX=%d paramCount=%zu\n",
              userid, rate.c_str(), trials.size(), trialsWithRate, rateScale, rateScale > 0.0 ? 1 : 0, displayScale,
              expandX ? 1 : 0, names.size());

    // The number of series has to be known before drawing, because the first mark's size depends
    // on how many follow it.
    int series = 0;
    for (const std::string& name : names) series += drawnAgainst(name, rate) ? 1 : 0;
    int withPoints = 0;
    int zeroSeries = 0;
    int totalPoints = 0;
    int drawn = 0;
    for (std::size_t w = 0; w < names.size(); ++w) {
        const std::string& name = names[w];
        if (!drawnAgainst(name, rate)) continue;
        const double paramScale = fitting::effectiveNormalizationScale(r, name, trials);
        // The colour follows the position in the full name list, skipped names included. A
        // parameter thus keeps its colour in each plot and matches its legend swatch, while
        // `drawn` counts only visible series for the size.
        plotdraw::paletteColor(static_cast<int>(w), false, 255);
        // Parameters often share a normalised value (all are 1 at the best
        // fit): each mark drawn smaller than the one before keeps them all in sight.
        glPointSize(vdplot::concentricMarkSize(drawn++, series, 6.f, 3.f) * ZUI_SCALING);
        int points = 0;
        int missingRate = 0;
        int missingParam = 0;
        glBegin(GL_POINTS);
        for (const fitting::TrialFitResult* t : trials) {
            double x = 0.0;
            double y = 0.0;
            // The rate is tested first, so a trial lacking both values counts under missingRate
            // only.
            if (!lookup(*t, rate, x)) {
                ++missingRate;
                continue;
            }
            if (!lookup(*t, name, y)) {
                ++missingParam;
                continue;
            }
            // For example, a rate of 50 with scale 20 and a parameter of 3 with scale 6 land at
            // (2.5, 0.5), or at (50, 0.5) with expand-x on.
            glVertex2d(vdplot::normalizedX(x, rateScale, displayScale), vdplot::normalizedY(y, paramScale));
            ++points;
        }
        glEnd();
        totalPoints += points;
        if (points > 0) {
            ++withPoints;
        } else {
            ++zeroSeries;
            if (tracing)
                trace("Varidome[norm]: series-zero userid=%d rate=%s param=%s missingRate=%d missingParam=%d "
                      "paramScale=%.9g normalizeParam=%d\n",
                      userid, rate.c_str(), name.c_str(), missingRate, missingParam, paramScale,
                      paramScale > 0.0 ? 1 : 0);
        }
    }
    if (tracing || totalPoints == 0)
        trace("Varidome[norm]: summary userid=%d rate=%s series=%d withPoints=%d zeroSeries=%d totalPoints=%d\n",
              userid, rate.c_str(), series, withPoints, zeroSeries, totalPoints);
}

// Draws the box of parameter names inside the plot with this userid, in the corner where it hides
// the fewest marks. The names cover the whole view, not just this plot, and the marks are worked
// out again here in pixels.
void normalizedPlotRatesLegend(int userid)
{
    ZUI* view = ZUI::zuiFindByName("Mox_ZUIVaridomeNorm");
    // A missing view gives a null frame and then a null plot, so the return below also guards the
    // later walk over the view's children.
    ZUI* frame = frameWithPlotUserid(view, userid);
    auto* plot = frame ? dynamic_cast<ZUIPlot*>(frame->headChild) : nullptr;
    if (!plot) return;
    const fitting::TrialList trials = normalizedTrials();
    const std::vector<std::string> names = normalizedParamNames(trials);
    // The names some plot draws: a rate is left out of its own plot, so the
    // only rate of a mechanism would name no mark.
    std::vector<std::string> rates;
    for (ZUI* child = view->headChild; child; child = child->next)
        if (child->headChild) rates.push_back(normalizedRateName(child->headChild->getI("userid", 0)));
    std::vector<std::size_t> listed;
    float widest = 0.f;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto marked = [&](const std::string& rate) { return drawnAgainst(names[i], rate); };
        // "svd_" names are not listed even when their marks are drawn. With a single rate, that
        // rate is dropped; with two, each is marked in the other's plot, so both are listed.
        if (startsWithSvd(names[i]) || std::none_of(rates.begin(), rates.end(), marked)) continue;
        // The index is kept rather than the name, because it also selects the palette colour.
        listed.push_back(i);
        widest = std::max(widest, textWidth(names[i]));
    }
    if (listed.empty()) return;

    float left = 0.f, bottom = 0.f, right = 0.f, top = 0.f, pixelW = 0.f, pixelH = 0.f;
    // pixelW and pixelH are axis units per pixel and are divided by below, so a zero has to stop
    // here.
    if (!plot->getRange(left, bottom, right, top, pixelW, pixelH) || pixelW == 0.f || pixelH == 0.f) return;
    // This plot's marks in its pixels, so that the names cover as few as they can.
    std::vector<vdplot::PixelPoint> marks;
    const std::string rate = normalizedRateName(userid);
    const fitting::VaridomeResults& r = results();
    const double rateScale = fitting::effectiveNormalizationScale(r, rate, trials);
    const double displayScale = vdplot::normalizedDisplayScale(rateScale, settings().varidomeNormPlotExpandX != 0);
    // Repeats the callback's choice of series and its scaling; if the two differ, the box avoids
    // places where no marks are. "svd_" marks count here when drawn, although they have no name in
    // the box.
    for (const std::string& name : names) {
        if (!drawnAgainst(name, rate)) continue;
        const double paramScale = fitting::effectiveNormalizationScale(r, name, trials);
        for (const fitting::TrialFitResult* t : trials) {
            double x = 0.0;
            double y = 0.0;
            if (!lookup(*t, rate, x) || !lookup(*t, name, y)) continue;
            // Distance from the plot's lower-left corner in pixels: with left = 0 and 0.01 units
            // per pixel, x = 2.5 lies at pixel 250.
            marks.push_back({static_cast<float>((vdplot::normalizedX(x, rateScale, displayScale) - left) / pixelW),
                             static_cast<float>((vdplot::normalizedY(y, paramScale) - bottom) / pixelH)});
        }
    }

    const float S = ZUI_SCALING;
    // Rounded down to whole pixels, so the rows stay evenly spaced at fractional scalings: 22.5
    // becomes 22 at a scaling of 1.25.
    const float step = std::floor(18.f * S);
    const float lineH = zglFontGetLineH("controls");
    const float swatch = std::floor(7.f * S);
    const float count = static_cast<float>(listed.size());
    // Margin, swatch, gap, widest name and margin: at scaling 1 a widest name of 40 pixels gives
    // 59. Three names with 14-pixel lines make the box 2 x 18 + 14 + 4 = 54 tall.
    const float boxW = 4.f + swatch + 4.f + widest + 4.f;
    const float boxH = (count - 1.f) * step + lineH + 4.f;
    // The width of "-0.00" stands in for the y axis numbers, so that the left corners stay clear
    // of them.
    const vdplot::LegendBox box = vdplot::namesLegendPlace(marks, plot->w, plot->h, boxW, boxH,
                                                           textWidth("-0.00") + 6.f, lineH + 4.f);
    // The filled box goes first and hides the marks beneath it; frame, swatches and names must
    // follow or they would be covered.
    glColor3f(1.f, 1.f, 1.f);
    glBegin(GL_QUADS);
    glVertex2f(box.x, box.y);
    glVertex2f(box.x + boxW, box.y);
    glVertex2f(box.x + boxW, box.y + boxH);
    glVertex2f(box.x, box.y + boxH);
    glEnd();
    glColor3ub(160, 160, 160);
    glLineWidth(1.f);
    glBegin(GL_LINE_LOOP);
    // The half-pixel inset runs the one-pixel frame through pixel centres and keeps it within the
    // box.
    glVertex2f(box.x + 0.5f, box.y + 0.5f);
    glVertex2f(box.x + boxW - 0.5f, box.y + 0.5f);
    glVertex2f(box.x + boxW - 0.5f, box.y + boxH - 0.5f);
    glVertex2f(box.x + 0.5f, box.y + boxH - 0.5f);
    glEnd();
    // Names run from the top down. In a box 54 tall with 14-pixel lines and a step of 18, the
    // baselines lie 41, 23 and 5 pixels above its bottom.
    float baseline = box.y + boxH - lineH + 1.f;
    for (const std::size_t i : listed) {
        plotdraw::paletteColor(static_cast<int>(i), false, 255);
        const float sx = box.x + 4.f;
        const float sy = baseline + 1.f;
        glBegin(GL_QUADS);
        glVertex2f(sx, sy);
        glVertex2f(sx + swatch, sy);
        glVertex2f(sx + swatch, sy + swatch);
        glVertex2f(sx, sy + swatch);
        glEnd();
        // Dark names: light plot colours (yellow, green) do not read on white.
        glColor3ub(40, 40, 40);
        print(names[i], sx + swatch + 4.f, baseline);
        baseline -= step;
    }
}

namespace {

// Width measurement and drawing both take their labels from here, so the space reserved fits the
// text that is drawn.
std::vector<vdplot::RampLabel> currentRampLabels()
{
    const VDColorInputs inputs = currentVDColorInputs();
    return vdplot::rampLegendLabels(inputs.r0, inputs.r1, inputs.nonlinear);
}

}  // namespace

// Measures the full set of labels, including those later dropped for lack of height. The width is
// therefore known before the bar is placed, which needs it as input. Without labels only bar and
// gap remain, 24 pixels.
float varidomeRampLegendWidth()
{
    float widest = 0.f;
    for (const vdplot::RampLabel& label : currentRampLabels()) widest = std::max(widest, textWidth(label.text));
    return vdplot::kRampBarWidth + vdplot::kRampLabelGap + widest;
}

// Draws the chi2 colour bar and its labels over the 3D view. Without a last area there is nothing
// to anchor it to, so nothing is drawn.
void spectralLegendMox(ZUIMultiPlots* multiPlot)
{
    if (!multiPlot || !multiPlot->tailChild) return;
    const ZUI* child = multiPlot->tailChild;
    const int n = multiPlot->childCount();
    const int N = static_cast<int>(results().paramNames.size());
    const vdplot::RampPlace place =
        vdplot::rampLegendPlace(multiPlot->w, multiPlot->h, child->x, child->y, child->w, child->h, n, N,
                                AppConfig::instance().mox.varidomeCompact, varidomeRampLegendWidth());
    const float H = place.height;

    // Flat shading gives each piece of the strip a single colour, so the bar shows steps instead
    // of blends. Smooth shading is set again at the end for later drawing.
    if (settings().varidomeColorBandSize >= 11) glShadeModel(GL_FLAT);
    glPushMatrix();
    glTranslatef(place.x, place.y, 0.f);

    glBegin(GL_QUAD_STRIP);
    // 65 vertex pairs make 64 pieces, with both ends of the ramp hit exactly. The same v sets
    // colour and height, which is why a label placed at v x H stands beside its own colour.
    for (int i = 0; i <= 64; ++i) {
        const float v = static_cast<float>(i) / 64.f;
        glColor3fv(getVDColor(v, VDColorCurrent));
        glVertex2f(0.f, v * H);
        glVertex2f(vdplot::kRampBarWidth, v * H);
    }
    glEnd();

    // Light text: the ramp's low end is too dark to read on the view's grey.
    glColor3f(0.9f, 0.9f, 0.9f);
    const float lineH = zglFontGetLineH("controls");
    // Thinned only now, because the distance between labels depends on the height the bar was
    // given.
    for (const vdplot::RampLabel& label : vdplot::rampLabelsApart(currentRampLabels(), H, lineH))
        print(label.text, vdplot::kRampBarWidth + vdplot::kRampLabelGap, label.v * H - 5.f);
    glPopMatrix();
    glShadeModel(GL_SMOOTH);
}

// Fits the axes of each plot in the named view to the parameter its userid selects. A missing view
// is ignored, and a plot without valid bounds keeps its ranges.
void updateVaridome1DPlotBounds(const char* multiPlotName)
{
    ZUI* multiPlot = ZUI::zuiFindByName(multiPlotName);
    if (!multiPlot) return;
    for (ZUI* child = multiPlot->headChild; child; child = child->next) {
        // The cast is unchecked, so each child of the named view has to be a ZUIPlotFrame.
        ZUI* plot = static_cast<ZUIPlotFrame*>(child)->plot();
        const fitting::PlotBounds b = fitting::compute1DPlotBounds(results(), plot->getI("userid", 0));
        if (!b.valid) continue;
        plot->putF("x0", static_cast<float>(b.xMin));
        plot->putF("x1", static_cast<float>(b.xMax));
        // Without a positive lower end the y range is left as it was, while x has already been
        // updated.
        if (b.yMin > 0.0) {
            plot->putF("y0", static_cast<float>(b.yMin));
            plot->putF("y1", static_cast<float>(b.yMax));
        }
    }
}

// Gives each plot of the 2D view the current pair's names and ranges. The user bounds and their
// switch are handed to the computation. Call it after the pair index or the results change; the 2D
// callback itself calls it only when extra fits are switched.
void updateVaridome2DPlotBounds()
{
    if (varidomeViewIndex >= varidomePairCount) return;
    const auto& doc = theDocument();
    const fitting::PlotBounds b = fitting::compute2DPlotBounds(results(), varidomeViewIndex, &doc.fitSetup.userBounds,
                                                               doc.fitSetup.userBoundsEnabled);
    std::string name1;
    std::string name2;
    if (!selectedPair(name1, name2)) return;
    ZUI* multiPlot = ZUI::zuiFindByName("Mox_ZUIVaridome2D");
    if (!multiPlot) return;
    for (ZUI* child = multiPlot->headChild; child; child = child->next) {
        auto* frame = static_cast<ZUIPlotFrame*>(child);
        // The legend sizes are read from the frame and passed back, so only the names change; 15
        // applies when a size was never set.
        frame->setLegend(name1.c_str(), name2.c_str(), true, frame->getI("xLegendHeight", 15),
                         frame->getI("yLegendWidth", 15));
        ZUI* plot = frame->plot();
        plot->putF("x0", static_cast<float>(b.xMin));
        plot->putF("x1", static_cast<float>(b.xMax));
        plot->putF("y0", static_cast<float>(b.yMin));
        plot->putF("y1", static_cast<float>(b.yMax));
    }
}

// Sets the axes of each normalised plot, using the same tolerances and expand-x setting as the
// callback that draws the points.
void updateVaridomeNormalizedPlotBounds()
{
    const bool tracing = normalizedPlotTraceEnabled();
    const fitting::VaridomeSettings& s = settings();
    const bool expandX = s.varidomeNormPlotExpandX != 0;
    ZUI* multiPlot = ZUI::zuiFindByName("Mox_ZUIVaridomeNorm");
    if (!multiPlot) {
        if (tracing) trace("Varidome[norm]: bounds skipped, Mox_ZUIVaridomeNorm missing\n");
        return;
    }
    const int childCount = multiPlot->childCount();
    if (tracing)
        trace("Varidome[norm]: bounds update childCount=%d expandX=%d normPlotTolerance=%.9g\n", childCount,
              expandX ? 1 : 0, static_cast<double>(s.varidomeNormPlotTolerance));
    auto* multi = static_cast<ZUIMultiPlots*>(multiPlot);
    for (int i = 0; i < childCount; ++i) {
        ZUI* frame = multi->getPlotFrame(i);
        if (!frame) {
            if (tracing) trace("Varidome[norm]: bounds frame[%d] is null\n", i);
            continue;
        }
        // A frame without "forwardRate" keeps its ranges, and the loop goes on to the next one.
        const char* rate = frame->getS("forwardRate", nullptr);
        if (!rate) {
            if (tracing) trace("Varidome[norm]: bounds frame[%d] missing forwardRate\n", i);
            continue;
        }
        ZUI* plot = frame->headChild;
        if (!plot) {
            if (tracing) trace("Varidome[norm]: bounds frame[%d] missing plot\n", i);
            continue;
        }
        const fitting::PlotBounds b = fitting::computeNormalizedPlotBounds(
            results(), rate, s.varidomeSSETolerance, s.varidomeNormPlotTolerance, expandX);
        plot->putF("y0", static_cast<float>(b.yMin));
        plot->putF("y1", static_cast<float>(b.yMax));
        // y is written in either case, but x only from valid bounds; otherwise the plot keeps the
        // x range it had.
        if (b.valid) {
            plot->putF("x0", static_cast<float>(b.xMin));
            plot->putF("x1", static_cast<float>(b.xMax));
        }
        // x0 and x1 are read back from the plot, so the trace shows the range in force even when
        // it was not changed here.
        if (tracing)
            trace("Varidome[norm]: bounds userid=%d rate=%s x0=%.9g x1=%.9g expandX=%d\n", plot->getI("userid", 0),
                  rate, static_cast<double>(plot->getF("x0")), static_cast<double>(plot->getF("x1")),
                  expandX ? 1 : 0);
    }
}
