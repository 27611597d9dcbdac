/*
 * Detects experiments marked as holding SVD amplitudes that have no transformed observables, and
 * words the message about one. The index found by the search can be passed on to
 * amplitudesNotHeldText, but -1 has to be filtered out first.
 */
#include "plug_pellan/_mox/panels/repository/svd_amplitude_holders.h"

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"

namespace mox::panels {

bool amplitudesLackObservables(const kinetics::Experiment& experiment)
{
    // An unset flag counts as false, and the observables are counted only for experiments that
    // carry the flag.
    return experiment.metadata.amplitudesSVD.value_or(false) &&
           kinetics::observablesTransformedCount(experiment, nullptr, nullptr) == 0;
}

int firstExperimentLackingAmplitudeObservables(const kinetics::System& model)
{
    for (std::size_t i = 0; i < model.experiments.size(); ++i)
        if (amplitudesLackObservables(model.experiments[i])) return static_cast<int>(i);
    return -1;
}

std::string amplitudesNotHeldText(const kinetics::System& model, int experiment)
{
    const auto ordinal = kinetics::getMasterExperimentOrdinal(model, experiment);
    // Without a master ordinal the number falls back to the position counted from 1, so index 2
    // reads "Experiment 3".
    return fmt::format(
        "Experiment {} has no species observables to hold the SVD amplitudes: each amplitude is fitted as a "
        "weighted sum of the experiment's plotted species observables.\n\nType the absorbing species (for "
        "example A, B, C) as observables of the experiment, then drop the amplitudes on it again.",
        ordinal ? ordinal->first : experiment + 1);
}

}  // namespace mox::panels
