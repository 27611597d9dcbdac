// The kinetic model declares the snapshot of a fit's outcome; it is defined here
// so that the model never includes the fit's records.
#include "fitting/results/fit_results.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace kinetics {

ParameterSnapshot ParameterSnapshot::from(const fitting::FitResults& results) {
    ParameterSnapshot snapshot;
    snapshot.entries.reserve(results.parameters.size());
    for (const auto& r : results.parameters) {
        snapshot.entries.push_back({r.name, r.value, 0, r.wasFit, r.experiment, r.mixstep});
    }
    return snapshot;
}

}  // namespace kinetics
