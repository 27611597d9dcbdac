/*
 * Decides whether a fit has data to work on by looking for one observable that is both plotted and
 * measured. The model-wide test asks the same of each experiment in turn and stops at the first
 * that qualifies.
 */
#include "plug_pellan/_mox/panels/frame/fit_eligibility.h"

#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox::panels {

bool canFitExperimentToModel(const kinetics::System& model, int experiment)
{
    // An index such as -1 for no selection answers false instead of reading outside the list.
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return false;
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    for (int o = 0; o < static_cast<int>(e.observables.size()); ++o) {
        const auto flag = e.metadata.plottedObservables.find(o);
        const bool plotted = flag == e.metadata.plottedObservables.end() || flag->second;
        if (plotted && mox::measuredCount(model, experiment, o) > 0) return true;
    }
    return false;
}

bool canFitToModel(const kinetics::System& model)
{
    for (int e = 0; e < static_cast<int>(model.experiments.size()); ++e)
        if (canFitExperimentToModel(model, e)) return true;
    return false;
}

}  // namespace mox::panels
