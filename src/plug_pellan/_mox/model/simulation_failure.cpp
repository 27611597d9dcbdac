/*
 * Looks for the first reason why an experiment's simulation cannot count as a result and returns
 * it as text. Rate constants come first, the model's and then the experiment's own, so a bad input
 * is named before the integration failure or non-finite values it may have led to.
 */
#include "plug_pellan/_mox/model/simulation_failure.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kinetics/parameters/parameter_queries.h"

namespace mox {

namespace {

// Both ends are allowed: 0 and 1e15 pass, while -1, NaN and infinity do not.
bool usableRate(double value) { return std::isfinite(value) && value >= 0.0 && value <= kLargestSimulatedRate; }

std::string rateText(const kinetics::ParameterInfo& rate)
{
    return fmt::format("the rate constant {} is {:g}, which is no rate the simulation can use (0 to {:g})", rate.name,
                       rate.value, kLargestSimulatedRate);
}

bool allFinite(const std::vector<double>& values)
{
    // True for an empty list, so a slot without values is not reported as failed.
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

std::string simulationFailure(const kinetics::System& model, const kinetics::SimulationState& state, int experiment)
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= model.experiments.size()) return {};
    for (const kinetics::ParameterInfo* rate : kinetics::getParametersByKind(model, kinetics::ParameterKind::RateConstant))
        if (rate && !usableRate(rate->value)) return rateText(*rate);
    for (const kinetics::ParameterInfo& p : model.experiments[static_cast<std::size_t>(experiment)].parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && !usableRate(p.value)) return rateText(p);
    // No slot yet means not simulated, which is no failure.
    if (static_cast<std::size_t>(experiment) >= state.experiments.size()) return {};
    const kinetics::ExperimentState& slot = state.experiments[static_cast<std::size_t>(experiment)];
    if (slot.integrationFailed)
        return "the integration ended early (" + slot.integrationFailureReason + ")";
    if (!allFinite(slot.concentrations.data()) || !allFinite(slot.observables.data()))
        return "the simulated values are not all finite numbers";
    return {};
}

}  // namespace mox
