/*
 * Marks which observables of each experiment a model fit uses, and answers questions about those
 * marks. The selection is made elsewhere and written into the experiment's metadata as
 * index-to-flag entries; the two queries read those entries, so their answers reflect the last
 * marking.
 */
#include "fitting/driver/fit_observables.h"

#include <cstddef>
#include <vector>

#include "fitting/preparation/model_fit_preparation.h"

namespace fitting {

void computeFitObservables(kinetics::System& system, const FitConfig& config)
{
    const std::vector<std::vector<std::int32_t>> selection = selectModelFitObservables(system, config);
    for (std::size_t i = 0; i < selection.size() && i < system.experiments.size(); ++i) {
        auto& flags = system.experiments[i].metadata.fitObservables;
        // Cleared first, because the loop below only sets flags to true and would leave earlier
        // marks standing.
        flags.clear();
        for (const std::int32_t k : selection[i]) flags[k] = true;
    }
}

void computeFitObservablesForSystem(kinetics::System& system)
{
    computeFitObservables(system, FitConfig{});
}

int countFitObservables(const kinetics::System& system)
{
    int count = 0;
    for (const kinetics::Experiment& e : system.experiments)
        for (const auto& [index, flag] : e.metadata.fitObservables)
            if (flag) ++count;
    return count;
}

bool anyFitObservableMissingSigma(const kinetics::System& system)
{
    for (std::size_t i = 0; i < system.experiments.size(); ++i) {
        for (const auto& [index, flag] : system.experiments[i].metadata.fitObservables) {
            // An entry may exist with a false flag; it is not part of the fit and needs no sigma.
            if (!flag) continue;
            const auto trace = system.getMeasuredTrace(static_cast<int>(i), index);
            if (!trace || !trace->hasSigma()) return true;
        }
    }
    return false;
}

}  // namespace fitting
