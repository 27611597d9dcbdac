/*
 * Measures how far an end state still is from rest, and words the warning for titrations whose
 * state carries an unsettled endpoint. The texts build on one another: the model-wide one asks for
 * the text of one series at a time, which takes the first unsettled member it meets.
 */
#include "kinetics/simulation/endpoint_settling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/series.h"

namespace kinetics {

double endpointDrift(const Trace& concentrations, double window)
{
    const std::size_t columns = concentrations.columnCount();
    const std::size_t rows = concentrations.rowCount();
    // Written as a negated comparison so that a NaN window also gives 0.
    if (columns == 0 || rows == 0 || !concentrations.hasDerivatives() || !(window > 0.0)) return 0.0;
    const std::size_t last = columns - 1;
    double largest = 0.0;
    double fastest = 0.0;
    for (std::size_t j = 0; j < rows; ++j) {
        largest = std::max(largest, std::fabs(concentrations.getData(last, j)));
        fastest = std::max(fastest, std::fabs(concentrations.getDerivative(last, j)));
    }
    if (!std::isfinite(largest) || !std::isfinite(fastest) || largest == 0.0) return 0.0;
    // With a largest concentration of 2, a fastest rate of 0.01 per second and a window of 10 s,
    // this is 0.01 * 0.1 * 10 / 2 = 0.005.
    return fastest * kSettlingWindowFraction * window / largest;
}

std::string unsettledEndpointText(const UnsettledEndpoint& endpoint)
{
    return fmt::format("not at equilibrium at the end of step {} (Time {:g} s): lengthen the step's Time",
                       endpoint.mixstep + 1, endpoint.duration);
}

std::string unsettledTitrationText(const System& model, std::span<const ExperimentState> states, int experiment)
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= model.experiments.size()) return {};
    if (!model.experiments[static_cast<std::size_t>(experiment)].metadata.isEquilibrium) return {};
    for (const int member : getSeriesExperimentIndices(model, experiment, true)) {
        // A member whose state is not in the span is passed over, so a short span is no error.
        if (member < 0 || static_cast<std::size_t>(member) >= states.size()) continue;
        const std::optional<UnsettledEndpoint>& endpoint = states[static_cast<std::size_t>(member)].unsettledEndpoint;
        if (endpoint) return unsettledEndpointText(*endpoint);
    }
    return {};
}

std::string unsettledTitrationsText(const System& model, std::span<const ExperimentState> states)
{
    std::vector<std::pair<std::string, std::string>> told;
    for (std::size_t e = 0; e < model.experiments.size(); ++e) {
        const Experiment& x = model.experiments[e];
        // Starting from masters alone keeps a series from being told once per member.
        if (x.masterId != -1) continue;
        std::string text = unsettledTitrationText(model, states, static_cast<int>(e));
        if (!text.empty()) told.emplace_back(x.metadata.name.value_or(fmt::format("Experiment {}", e + 1)), std::move(text));
    }
    // A single message goes out without its experiment's name.
    if (told.size() == 1) return told.front().second;
    std::string joined;
    for (const auto& [name, text] : told) joined += (joined.empty() ? "" : "; ") + name + ": " + text;
    return joined;
}

}  // namespace kinetics
