/*
 * Checks the sizes of a project against fixed limits and words the refusal. Each check returns an
 * empty string while its count is within the limit, so callers test the text and not a flag.
 * modelOverLimits runs the checks over a whole model, and limitText works back from a refusal's
 * message to the limit it names.
 */
#include "project/document/project_limits.h"

#include "kinetics/model/system.h"

namespace xcore::document {

std::string mixstepsOverLimit(std::size_t steps) {
    if (steps <= kMaxMixsteps) return {};
    return "too many mixing steps: " + std::to_string(steps) + " in an experiment, at most " +
           std::to_string(kMaxMixsteps);
}

std::string experimentsOverLimit(std::size_t experiments) {
    if (experiments <= kMaxExperiments) return {};
    return "too many experiments: " + std::to_string(experiments) + ", at most " + std::to_string(kMaxExperiments);
}

std::string initialConcentrationsOverLimit(std::size_t concentrations) {
    if (concentrations <= kMaxInitialConcentrations) return {};
    return "too many initial concentrations: " + std::to_string(concentrations) + ", at most " +
           std::to_string(kMaxInitialConcentrations);
}

std::string limitText(std::string_view message) {
    const std::string steps = "at most " + std::to_string(kMaxMixsteps) + " mixing steps in an experiment";
    const std::string experiments = "at most " + std::to_string(kMaxExperiments) + " experiments, series members included";
    const std::string concentrations = "at most " + std::to_string(kMaxInitialConcentrations) +
                                       " initial concentrations (species times mixing steps, summed over the "
                                       "experiments)";
    // Matched on the opening words of the messages built above: rewording one there but not here
    // would make its refusal list all three limits.
    if (message.starts_with("too many mixing steps")) return steps;
    if (message.starts_with("too many experiments")) return experiments;
    if (message.starts_with("too many initial concentrations")) return concentrations;
    return steps + "; " + experiments + "; " + concentrations;
}

std::size_t initialConcentrationCount(const kinetics::System& model) {
    std::size_t steps = 0;
    for (const kinetics::Experiment& e : model.experiments) steps += e.mixsteps.size();
    // Two experiments of 3 and 2 mixing steps with 4 species give (3 + 2) * 4 = 20.
    return steps * model.species.size();
}

std::string modelOverLimits(const kinetics::System& model) {
    std::string over = experimentsOverLimit(model.experiments.size());
    // The first refusal is kept: once a message is set, neither later experiments nor the total
    // can replace it.
    for (const kinetics::Experiment& e : model.experiments)
        if (over.empty()) over = mixstepsOverLimit(e.mixsteps.size());
    if (over.empty()) over = initialConcentrationsOverLimit(initialConcentrationCount(model));
    return over;
}

}  // namespace xcore::document
