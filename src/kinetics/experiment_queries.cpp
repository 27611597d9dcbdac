/*
 * Counts by linear scan how often one experiment refers to a repository id.
 */
#include "kinetics/experiment_queries.h"

namespace kinetics {

int measuredRefsId(const Experiment& experiment, int traceId) {
    int count = 0;
    for (const Mixstep& step : experiment.mixsteps) {
        for (const MixstepDataRef& ref : step.dataRefs) {
            // References are counted, not steps, so a step naming the trace twice adds two.
            if (ref.traceId == traceId) ++count;
        }
    }
    return count;
}

int observableSpectraRefsId(const Experiment& experiment, int id) {
    int count = 0;
    for (const auto& [observable, spectraId] : experiment.metadata.observableSpectraIds) {
        if (spectraId == id) ++count;
    }
    return count;
}

}  // namespace kinetics
