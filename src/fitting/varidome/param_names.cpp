/*
 * Builds the list of distinct parameter names to vary and the names that tell initial
 * concentrations of different experiments apart. Names come from the last fit's adjusted
 * parameters first. Only when that pass yields nothing does a second pass walk the model's
 * parameters and pick them by kind, second coefficients and group. Both passes add names through
 * one helper, so the list keeps the order of first appearance.
 */
#include "fitting/varidome/param_names.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "fitting/parameters/fit_parameter.h"
#include "kinetics/model/series.h"
#include "kinetics/parameters/parameter_queries.h"

namespace fitting {

namespace {

using kinetics::ParameterKind;

bool isCoefficientKind(ParameterKind k)
{
    return k == ParameterKind::VoltageCoefficient || k == ParameterKind::ActivationEnergy ||
           k == ParameterKind::PressureCoefficient || k == ParameterKind::SolventCoefficient;
}

// The second coefficient of a type exists and is not 0 (NaN counts as not 0).
bool secondCoefficientSet(const kinetics::System& system, int reaction, kinetics::CoefficientType type)
{
    const auto pair = kinetics::getRateCoefficients(system, reaction, type);
    return pair.second != nullptr && pair.second->value != 0.0;
}

void appendUnique(std::vector<std::string>& names, std::string name)
{
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

}  // namespace

// With ordinal (2, 3), mixstep 0 and two or more mixsteps, "A" becomes "A-e2.3m1". A second
// ordinal of 0 drops the ".3" part, and an experiment index out of range gives "A-e0" with no
// mixstep part.
std::string parameterDisplayName(const kinetics::System& system, const kinetics::ParameterInfo& parameter)
{
    if (parameter.kind != ParameterKind::InitialConcentration) return parameter.name;
    const int e = parameter.experiment;
    const bool known = e >= 0 && e < static_cast<int>(system.experiments.size());
    const auto ordinal = known ? kinetics::getMasterExperimentOrdinal(system, e) : std::nullopt;
    std::string name = fmt::format("{}-e{}", parameter.name, ordinal ? ordinal->first : 0);
    if (ordinal && ordinal->second > 0) name += fmt::format(".{}", ordinal->second);
    if (known && system.experiments[static_cast<std::size_t>(e)].mixsteps.size() >= 2)
        name += fmt::format("m{}", parameter.mixstep + 1);
    return name;
}

std::vector<std::string> collectVaridomeParamNames(const kinetics::System& system, const FitResults& fitResults,
                                                   bool includeNonRate)
{
    std::vector<std::string> names;
    for (const auto& p : fitResults.parameters) {
        if (!p.wasFit) continue;
        // This filter can empty the list even after a successful fit, for example when only
        // concentrations were fitted and includeNonRate is false; the model pass below then runs.
        if (!includeNonRate && p.kind != ParameterKind::RateConstant && !isCoefficientKind(p.kind)) continue;
        appendUnique(names, fitDataParamName(system, p.name, p.kind, p.experiment, p.mixstep));
    }
    if (!names.empty()) return names;

    // Indexed by group, 0 to 10. Group 1 starts closed, so its members are never listed here;
    // group 0 never closes, so its members are judged one by one.
    std::array<bool, 11> closed{};
    closed[1] = true;
    for (const auto& p : system.parameters) {
        if (p.kind == ParameterKind::Voltage || p.kind == ParameterKind::Temperature ||
            p.kind == ParameterKind::Pressure)
            continue;
        if (p.group < 0 || p.group > 10 || closed[static_cast<std::size_t>(p.group)]) continue;
        bool take = false;
        if (p.kind == ParameterKind::RateConstant) {
            using kinetics::CoefficientType;
            // A set voltage coefficient is enough by itself; without it, one set coefficient of
            // the other three types keeps the rate constant out.
            if (secondCoefficientSet(system, p.reaction, CoefficientType::Voltage))
                take = true;
            else
                take = !secondCoefficientSet(system, p.reaction, CoefficientType::Temperature) &&
                       !secondCoefficientSet(system, p.reaction, CoefficientType::Pressure) &&
                       !secondCoefficientSet(system, p.reaction, CoefficientType::Solvent);
        } else if (includeNonRate && p.fit) {
            if (isCoefficientKind(p.kind)) {
                if (kinetics::isAmplitudeCoefficient(system, p) || p.kind == ParameterKind::VoltageCoefficient) {
                    take = false;
                } else {
                    const auto type = p.kind == ParameterKind::ActivationEnergy      ? kinetics::CoefficientType::Temperature
                                      : p.kind == ParameterKind::PressureCoefficient ? kinetics::CoefficientType::Pressure
                                                                                     : kinetics::CoefficientType::Solvent;
                    take = secondCoefficientSet(system, p.reaction, type);
                }
            } else {
                take = p.kind == ParameterKind::ObservableConstant || p.kind == ParameterKind::InitialConcentration ||
                       p.kind == ParameterKind::SolventConcentration;
            }
        }
        if (!take) continue;
        // Closed only once a member is taken, so a rejected member doesn't block a later one. If
        // two members of group 3 qualify, the first stands for both.
        if (p.group != 0) closed[static_cast<std::size_t>(p.group)] = true;
        appendUnique(names, parameterDisplayName(system, p));
    }
    return names;
}

}  // namespace fitting
