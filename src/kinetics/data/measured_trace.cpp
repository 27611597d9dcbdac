/*
 * Picks the source of an observable's measured trace, a stored transformed trace or the cached
 * composite, and offers the same lookup as a member of System that forwards here.
 */
#include "kinetics/data/measured_trace.h"

#include <cstddef>
#include <vector>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/parameters/parameter_queries.h"

namespace kinetics {

std::shared_ptr<const Trace> getMeasuredTrace(const System& model, int experiment, int observable) {
    if (!isValidExperimentIndex(model, experiment) || !model.repository) return nullptr;
    const Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];

    const auto& stored = e.metadata.transformedObservableTraces;
    const int transformed = observablesTransformedCount(e, nullptr, nullptr);
    if (stored && transformed > 0) {
        // Transformed observables sit at the end: with 5 observables, 2 of them transformed, the
        // first is index 3, so observable 4 reads stored trace 1. Earlier observables give a
        // negative position, which has to be ruled out before the cast to an unsigned type.
        const int firstTransformed = static_cast<int>(e.observables.size()) - transformed;
        const int position = observable - firstTransformed;
        if (position >= 0 && static_cast<std::size_t>(position) < stored->size()) {
            // Owned by the experiment, not shared: an aliasing pointer with no owner.
            return std::shared_ptr<const Trace>(std::shared_ptr<const void>(),
                                                &(*stored)[static_cast<std::size_t>(position)]);
        }
    }
    return model.compositeTraceCache.get(e, *model.repository, observable);
}

std::shared_ptr<const Trace> System::getMeasuredTrace(int experiment, int observable) const
{
    return kinetics::getMeasuredTrace(*this, experiment, observable);
}

}  // namespace kinetics
