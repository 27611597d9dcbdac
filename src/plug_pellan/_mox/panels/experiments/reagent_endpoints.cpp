#include "plug_pellan/_mox/panels/experiments/reagent_endpoints.h"

#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "kinetics/model/labels.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox {
namespace {

const kinetics::Experiment& at(const kinetics::System& model, int experiment)
{
    return model.experiments[static_cast<std::size_t>(experiment)];
}

bool isPH(const kinetics::System& model, int species)
{
    return species >= 0 && species < static_cast<int>(model.species.size()) &&
           model.species[static_cast<std::size_t>(species)] == "pH";
}

// A concentration as the user reads it: micromolar, or a pH for the species "pH".
double shown(const kinetics::System& model, int species, double concentration)
{
    return isPH(model, species) ? 6.0 - std::log10(concentration) : concentration;
}

// What tells a series member from the others: the series reagent's initial
// concentration in the series' own mixing step (the first step says nothing
// when the series varies a later one), else the voltage, temperature or
// solvent concentration the series varies, else the member's name.
std::string seriesLine(const kinetics::System& model, int head, int member)
{
    const kinetics::Experiment& first = at(model, head);
    const int step = first.seriesMixstep >= 0 ? first.seriesMixstep : 0;
    const int reagent = first.seriesReagent;
    if (reagent >= 0 && reagent < static_cast<int>(model.species.size()))
        if (const kinetics::ParameterInfo* p = kinetics::findExperimentParameter(
                model, kinetics::ParameterKind::InitialConcentration, member, step, reagent))
            return fmt::format("\nSeries experiment, {} = {:g}\n", p->name, shown(model, reagent, p->value));
    if (const std::optional<kinetics::SeriesParameter> varied = kinetics::primarySeriesParameter(model, member))
        return fmt::format("\nSeries experiment, {} = {:g}\n", kinetics::seriesAttributeName(varied->kind),
                           varied->value);
    return fmt::format("\nSeries experiment, {}\n",
                       kinetics::getS(at(model, member).metadata, "name", fmt::format("{}", member + 1)));
}

}  // namespace

void getExperimentIndicesForEndpoints(const kinetics::System& model, int experiment, std::vector<int>& indices,
                                      bool& equilibrium)
{
    indices = kinetics::getSeriesExperimentIndices(model, experiment, true);
    equilibrium = !indices.empty() && at(model, indices.front()).metadata.isEquilibrium;
    // The titration's members are its steps; the last one holds the final state.
    if (equilibrium) indices = {indices.back()};
}

double reagentEndpointValue(const kinetics::System& model, const kinetics::SimulationState& state, int experiment,
                            int species)
{
    return shown(model, species, getLastReagentConcentration(state, experiment, species));
}

std::string reagentEndpointsText(const kinetics::System& model, const kinetics::SimulationState& state,
                                 int experiment)
{
    std::vector<int> indices;
    bool equilibrium = false;
    getExperimentIndicesForEndpoints(model, experiment, indices, equilibrium);
    if (indices.empty()) return {};

    std::string out;
    if (equilibrium) out += "Equilibrium titration, reagent endpoints are for the final titration.\n\n";
    for (const int k : indices) {
        if (indices.size() > 1) out += seriesLine(model, indices.front(), k);
        for (const kinetics::ParameterInfo* condition : getInitialConditions(model, k, 0))
            out += fmt::format("{}\t{:g}\n", condition->name,
                               reagentEndpointValue(model, state, k, condition->reagent));
    }
    return out;
}

}  // namespace mox
