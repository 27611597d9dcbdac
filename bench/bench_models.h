#pragma once
// Models of the benchmarks, built as the program builds them: the mechanism
// of a reaction text with experiments of one mixing step each.

#include <cstdlib>
#include <string>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_building.h"

namespace benchmodels {

// `count` experiments of one mixing step of `duration` observing `observable`,
// with their parameters built; aborts on a reaction text that does not parse.
inline void buildExperimentsModel(kinetics::System& model, const std::string& text, const char* observable,
                                  double duration, int count)
{
    if (!kinetics::parseReactionsInto(text, model).empty()) std::abort();
    model.metadata.reactionText = text;
    for (int e = 0; e < count; ++e) {
        kinetics::Experiment experiment;
        experiment.id = model.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = experiment.nextMixstepIndex++;
        step.duration = duration;
        experiment.mixsteps.push_back(step);
        experiment.observables = {observable};
        model.experiments.push_back(std::move(experiment));
    }
    kinetics::distributeParameters(model, kinetics::buildParameters(model));
}

}  // namespace benchmodels
