/*
 * Finds where an observable's plotted line has to end. plottedRowEnd asks isChaseObservable first
 * and chaseStart second, and an empty optional means that no end applies.
 */
#include "plug_pellan/_mox/panels/plots/pulse_chase_plot.h"

#include <cstddef>
#include <string>

#include "kinetics/model/experiment_queries.h"

namespace mox::panels {

bool isChaseObservable(const kinetics::Experiment& experiment, int observable)
{
    if (!experiment.metadata.isPulseChase) return false;
    // The range is checked before the index is cast to unsigned for the subscript.
    if (observable < 0 || observable >= static_cast<int>(experiment.observables.size())) return false;
    // The simulation takes the mark only as the first character.
    const std::string& text = experiment.observables[static_cast<std::size_t>(observable)];
    // A space before the mark makes it an ordinary observable.
    return !text.empty() && text.front() == '>';
}

std::optional<double> chaseStart(const kinetics::Experiment& experiment)
{
    // Without the empty test, the call below would ask for step -1.
    if (!experiment.metadata.isPulseChase || experiment.mixsteps.empty()) return std::nullopt;
    double start = 0.0, end = 0.0, dilution = 1.0;
    kinetics::mixstepInfo(experiment, static_cast<int>(experiment.mixsteps.size()) - 1, start, end, dilution);
    return start;
}

std::optional<double> plottedRowEnd(const kinetics::Experiment& experiment, int observable)
{
    if (!isChaseObservable(experiment, observable)) return std::nullopt;
    return chaseStart(experiment);
}

}  // namespace mox::panels
