/*
 * Builds the fit-window line from the experiment's two optional bounds. axisOrigin finds where the
 * plotted axis starts, and fitWindowLine subtracts that from each bound it prints. The stored
 * bounds are only read, so the shift affects the text alone.
 */
#include "plug_pellan/_mox/panels/plots/fit_window_text.h"

#include <optional>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"

namespace mox::panels {

namespace {

// Where the plot's axis starts: the plotted mixing step's start, 0 for all steps.
double axisOrigin(const kinetics::Experiment& experiment)
{
    if (experiment.mixstepDomain < 0) return 0.0;
    // The queries below fill these in; only start is used, the others just complete the argument
    // lists.
    double start = 0.0, end = 0.0, dilution = 1.0;
    if (experiment.metadata.isEquilibrium)
        kinetics::eqMixstepInfo(experiment, experiment.mixstepDomain, start, end);
    else
        kinetics::mixstepInfo(experiment, experiment.mixstepDomain, start, end, dilution);
    return start;
}

}  // namespace

std::string fitWindowLine(const kinetics::Experiment& experiment, bool outsideShaded)
{
    // Presence is tested below, not value, so a bound of 0 still counts as set.
    const std::optional<double>& begin = experiment.metadata.fitTimeBegin;
    const std::optional<double>& end = experiment.metadata.fitTimeEnd;
    // A titration's axis holds its titrant values, not times.
    if (!begin && !end)
        return fmt::format("Fit window: all {}. {}", experiment.metadata.isEquilibrium ? "points" : "times",
                           kFitWindowClicks);
    // With a step starting at 2, bounds of 2.05 and 2.5 read "0.05 s to 0.5 s"; a bound before the
    // step's start comes out negative.
    const double origin = axisOrigin(experiment);
    const char* unit = experiment.metadata.isEquilibrium ? "" : " s";
    std::string span;
    if (begin && end)
        span = fmt::format("{:.4g}{} to {:.4g}{}", *begin - origin, unit, *end - origin, unit);
    else if (begin)
        span = fmt::format("from {:.4g}{}", *begin - origin, unit);
    else
        span = fmt::format("up to {:.4g}{}", *end - origin, unit);
    return fmt::format("Fit window: {}, {}. {}", span, outsideShaded ? "the rest shaded grey" : "shaded green",
                       kFitWindowClicks);
}

}  // namespace mox::panels
