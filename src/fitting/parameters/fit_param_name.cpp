/*
 * Turns a parameter's plain name into its reference name. The first function makes the decision
 * and the two overloads only unpack the fields of a whole parameter. Both positions are checked
 * against the model before they index anything, so a position that is out of range yields the
 * plain name rather than an error.
 */
#include <cstddef>

#include "fitting/parameters/fit_parameter.h"

namespace fitting {

std::string fitDataParamName(const kinetics::System& system, std::string_view name, kinetics::ParameterKind kind,
                             int experiment, int mixstep)
{
    // The sign test comes first because -1, the mark of a model-level parameter, would turn into a
    // huge index in the cast.
    if (kind != kinetics::ParameterKind::InitialConcentration || experiment < 0 ||
        static_cast<std::size_t>(experiment) >= system.experiments.size())
        return std::string(name);
    const kinetics::Experiment& e = system.experiments[static_cast<std::size_t>(experiment)];
    if (mixstep < 0 || static_cast<std::size_t>(mixstep) >= e.mixsteps.size()) return std::string(name);
    // The experiment's id and the step's own index survive reordering and deletions.
    return kinetics::initialConcentrationKey(name, e.id, e.mixsteps[static_cast<std::size_t>(mixstep)].index);
}

std::string fitDataParamName(const kinetics::System& system, const FitParameter& parameter)
{
    return fitDataParamName(system, parameter.name, parameter.kind, parameter.experiment, parameter.mixstep);
}

std::string fitDataParamName(const kinetics::System& system, const kinetics::ParameterInfo& parameter)
{
    return fitDataParamName(system, parameter.name, parameter.kind, parameter.experiment, parameter.mixstep);
}

}  // namespace fitting
