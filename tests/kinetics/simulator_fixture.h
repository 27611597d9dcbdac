#pragma once
// Models for the simulator tests, built the way the program builds them: reaction text,
// experiments with mixing steps, then the generated parameter list.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/parameter.h"
#include "kinetics/parameter_building.h"
#include "kinetics/reaction_parser.h"
#include "kinetics/system.h"

namespace kinetics::simtest {

// Parses the reactions, adds one experiment per entry of `durations` (each the list of its
// mixing steps' durations) with the given observables, and builds the parameters.
inline System makeModel(std::string_view reactions,
                        const std::vector<std::vector<double>>& durations,
                        const std::vector<std::string>& observables, int rateDependType = -1)
{
    System model;
    EXPECT_TRUE(parseReactionsInto(reactions, model).empty());
    model.metadata.rateDependType = rateDependType;
    for (const std::vector<double>& steps : durations) {
        Experiment e;
        e.id = model.nextExperimentId++;
        for (double d : steps) {
            Mixstep step;
            step.index = e.nextMixstepIndex++;
            step.duration = d;
            e.mixsteps.push_back(step);
        }
        e.observables = observables;
        model.experiments.push_back(std::move(e));
    }
    distributeParameters(model, buildParameters(model));
    return model;
}

inline int speciesIndex(const System& model, std::string_view name)
{
    for (std::size_t s = 0; s < model.species.size(); ++s)
        if (model.species[s] == name)
            return static_cast<int>(s);
    ADD_FAILURE() << "no species " << name;
    return -1;
}

inline void setRate(System& model, int reaction, double value)
{
    for (ParameterInfo& p : model.parameters)
        if (p.kind == ParameterKind::RateConstant && p.reaction == reaction)
            p.value = value;
}

// Sets every initial concentration of the experiment's mixing step: listed species take
// their value, all others 0.
inline void setInitial(System& model, int experiment, int mixstep,
                       const std::vector<std::pair<std::string, double>>& values)
{
    for (ParameterInfo& p : model.experiments[static_cast<std::size_t>(experiment)].parameters) {
        if (p.kind != ParameterKind::InitialConcentration || p.mixstep != mixstep)
            continue;
        p.value = 0.0;
        for (const auto& [name, value] : values)
            if (model.species[static_cast<std::size_t>(p.reagent)] == name)
                p.value = value;
    }
}

// Sets the experiment parameter of that kind (voltage, temperature, ...) of a mixing step.
inline void setEnvironment(System& model, int experiment, int mixstep, ParameterKind kind,
                           double value)
{
    bool found = false;
    for (ParameterInfo& p : model.experiments[static_cast<std::size_t>(experiment)].parameters)
        if (p.kind == kind && p.mixstep == mixstep) {
            p.value = value;
            found = true;
        }
    EXPECT_TRUE(found) << "no environment parameter of kind " << static_cast<int>(kind);
}

// Sets the second (exponent) coefficient of a reaction's pair of that kind.
inline void setCoefficient(System& model, int reaction, ParameterKind kind, double value)
{
    int seen = 0;
    for (ParameterInfo& p : model.parameters)
        if (p.kind == kind && p.reaction == reaction && ++seen == 2)
            p.value = value;
    EXPECT_EQ(seen, 2) << "reaction " << reaction << " lacks its coefficient pair";
}

}  // namespace kinetics::simtest
