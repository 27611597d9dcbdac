/*
 * Fits the axes of the experiment plots to their data and passes the result to the model, as
 * session commands, and to the plot widgets, as properties. updateAutoScaleValues does this for
 * one experiment from computed ranges, or in the spectra mode sets the widget from repository
 * traces. It may then queue Mox_CombinedPlotsRefresh, whose handler rescales the other combined
 * plots through the same function. The residual plot is brought in line by its own message, which
 * copies the x range of the main plot and so has to come after that plot was scaled.
 */
#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/experiment_residuals.h"
#include "plug_pellan/_mox/model/plot_ranges.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/plot_dims.h"
#include "trace_log/trace_log.h"

namespace {

int experimentCount() { return static_cast<int>(theDocument().model.experiments.size()); }


// The experiment index a message names under `key`; -1 when absent or naming none.
int experimentKey(ZHashTable* msg, const char* key)
{
    if (!msg || !msg->has(key)) return -1;
    const int e = msg->getI(key, -1);
    return validExperiment(e) ? e : -1;
}

ZUI* experimentPlot(int e) { return findWidget(fmt::format("Mox_ExperimentPlot{}", e)); }

bool allFinite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// A command storing none of the five extents yet.
mox::session::SetExperimentPlotExtents extentsOf(int experiment)
{
    mox::session::SetExperimentPlotExtents c;
    c.experiment = experiment;
    return c;
}

// Forgets the box zoom's remembered extents (a null pointer removes the property).
void forgetBoxZoom(ZUI* plot) { plot->ZHashTable::putP("boxZoomCachedExtents", nullptr, 0, 1); }

// Observable-spectra mode: the ranges of the spectra still in the repository; stale
// references are dropped, and with none left the experiment plots its observables.
void autoscaleSpectra(int e, ZUI* plot)
{
    const kinetics::Experiment& experiment = theDocument().model.experiments[static_cast<std::size_t>(e)];
    const std::string name = experiment.metadata.name.value_or("Unknown");
    std::vector<int> present, missing;
    for (int i = 0; i < static_cast<int>(experiment.observables.size()); ++i) {
        const auto it = experiment.metadata.observableSpectraIds.find(i);
        // An id of -1 counts as no spectrum, so it is neither plotted nor reported as missing.
        if (it == experiment.metadata.observableSpectraIds.end() || it->second == -1) continue;
        if (theDocument().repository.get(it->second)) {
            present.push_back(it->second);
        } else {
            trace("WARNING: Experiment %s references spectral data which no longer exists: removing.\n",
                  name.c_str());
            missing.push_back(it->second);
        }
    }
    // The stale ids are collected first and removed in one command, so the map is not changed
    // while the loop searches it.
    if (!missing.empty()) theSession().apply(mox::session::RemoveObservableSpectraRefs{e, missing});
    if (!present.empty()) {
        setPlotDimsFromTraces(plot, present, 2);
        plot->dirty();
        return;
    }
    // State 0 takes the experiment out of the spectra mode (3), so the next autoscale uses the
    // computed ranges.
    theSession().apply(mox::session::SetExperimentTransformedPlotState{e, 0});
    zMsgQueue("type=Mox_ExpViewRebuild");
}

}  // namespace

void updateAutoScaleValues(int experiment, bool rescaleX, bool rescaleY, bool refreshCombined)
{
    if (!validExperiment(experiment)) return;
    ZUI* plot = experimentPlot(experiment);
    // An experiment whose plot widget does not exist is left alone, its extents in the model
    // included.
    if (!plot) return;
    const kinetics::System& model = theDocument().model;
    // The spectra mode sets its own dimensions and returns here, so the rescale flags have no
    // effect and no combined refresh is queued.
    if (model.experiments[static_cast<std::size_t>(experiment)].metadata.plotTransformedObservablesState.value_or(0) ==
        3) {
        autoscaleSpectra(experiment, plot);
        return;
    }

    mox::session::ProjectSession& session = theSession();
    const mox::ExperimentPlotRange r = mox::computeExperimentPlotRange(
        model, session.simulation(), experiment, session.settings().simulation.simPlotObsDeriv != 0);
    // The ranges are finite by construction; an axis that is not anyway keeps its last range.
    if (rescaleX && allFinite({r.scaleX, r.x0, r.x1})) {
        mox::session::SetExperimentPlotExtents scale = extentsOf(experiment);
        scale.plotScaleX = r.scaleX;
        session.apply(scale);
        plot->putF("scaleX", static_cast<float>(r.scaleX));
        mox::session::SetExperimentPlotExtents origin = extentsOf(experiment);
        // Of the x values the model gets the scale and x0, while x1 goes to the widget alone.
        origin.plotX0 = r.x0;
        session.apply(origin);
        plot->putF("x0", static_cast<float>(r.x0));
        plot->putF("x1", static_cast<float>(r.x1));
        // The offset is zeroed with the new range so that no earlier shift is added to it.
        plot->putF("transX", 0.f);
    }
    if (rescaleY && allFinite({r.y0, r.y1, r.yBorder})) {
        mox::session::SetExperimentPlotExtents scale = extentsOf(experiment);
        scale.plotScaleY = 1.0;
        session.apply(scale);
        plot->putF("scaleY", 1.f);
        mox::session::SetExperimentPlotExtents ends = extentsOf(experiment);
        ends.plotY0 = r.y0;
        ends.plotY1 = r.y1;
        session.apply(ends);
        plot->putF("y0", static_cast<float>(r.y0));
        plot->putF("y1", static_cast<float>(r.y1));
        plot->putF("y_border", static_cast<float>(r.yBorder));
        plot->putF("transY", 0.f);
    }
    // Extents remembered from before the rescale would no longer match the plot.
    forgetBoxZoom(plot);
    plot->dirty();
    // The refresh handler calls back with refreshCombined false, so the chain ends after one round
    // instead of plots triggering one another.
    if (refreshCombined) zMsgQueue("type=Mox_CombinedPlotsRefresh fromExp=%d", experiment);
}

void handleMox_CombinedPlotsRefresh(ZHashTable* msg)
{
    const int from = experimentKey(msg, "fromExp");
    if (from < 0) return;
    for (int i = 0; i < experimentCount(); ++i) {
        if (i == from) continue;
        // Read again each time: a rescale may change the model's metadata.
        if (theDocument().model.experiments[static_cast<std::size_t>(i)].metadata.plotCombined.value_or(false))
            updateAutoScaleValues(i, true, true, false);
    }
}

void handleMox_ResidualPlotUpdate(ZHashTable* msg)
{
    const int e = experimentKey(msg, "expIndex");
    if (e < 0) return;
    ZUI* plot = experimentPlot(e);
    ZUI* residual = findWidget(fmt::format("Mox_ExperimentResidualPlot{}", e));
    if (!plot || !residual) return;
    // The same scale and ends put a residual at the same x as its data point.
    for (const char* key : {"scaleX", "x0", "x1"}) residual->putF(key, plot->getF(key, 0.f));
    residual->putF("transX", 0.f);

    double lo = 0.0, hi = 0.0;
    // Without residual values the plot keeps its last y range.
    if (mox::seriesResidualRange(theDocument().model, theSession().simulation(), e, lo, hi)) {
        // For residuals from -2 to 3 the margin is 0.5 and the axis runs from -2.5 to 3.5.
        const double margin = std::abs(0.1 * (hi - lo));
        float y0 = static_cast<float>(lo - margin);
        float y1 = static_cast<float>(hi + margin);
        // Equal residuals everywhere still need a height: a tenth of the value, or 0.1 at 0.
        if (y0 == y1) y1 = y0 + 0.1f * std::abs(y0);
        // Residuals all at 5 already got the range 5 to 5.5 from the line above; all at 0 they
        // still have no height there and get 0 to 0.1 here.
        if (y0 == y1) y1 = y0 + 0.1f;
        // Checked after the narrowing to float, where a large double can become infinite.
        if (allFinite({y0, y1})) {
            residual->putF("scaleY", 1.f);
            residual->putF("y0", y0);
            residual->putF("y1", y1);
        }
    }
    residual->dirty();
}

const ZMsgRegister registerExperimentAutoscale{
    {"Mox_CombinedPlotsRefresh", handleMox_CombinedPlotsRefresh},
    {"Mox_ResidualPlotUpdate", handleMox_ResidualPlotUpdate},
};
