/*
 * Writes display settings straight into the model's metadata, for the network view and the
 * experiments' plots, and builds the short text that tells how an experiment's SSE is normalised.
 * The setters overwrite one flag in all experiments, while the residual toggle looks at the
 * measured data first. The label functions only read the model.
 */
#include "plug_pellan/_mox/model/model_view.h"

#include <algorithm>

#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/simulation_advance.h"

namespace mox {

void modelViewInfoDefaults(kinetics::System& model, const std::string& filename)
{
    model.metadata.reactionText.clear();
    model.metadata.visualizeModel = true;
    model.metadata.stringValues["filename"] = filename;
}

void setAllDisplayObservableSSE(kinetics::System& model, bool on)
{
    for (kinetics::Experiment& e : model.experiments) e.metadata.displayObservableSSE = on;
}

void setAllPlotSimSteps(kinetics::System& model, bool on)
{
    for (kinetics::Experiment& e : model.experiments) e.metadata.plotSimSteps = on;
}

void toggleResidualPlotsWhereMeasured(kinetics::System& model)
{
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        if (!measuredHasAnyData(model, static_cast<int>(i))) continue;
        std::optional<bool>& flag = model.experiments[i].metadata.plotResiduals;
        // Flips per experiment, so a mix of on and off stays mixed.
        flag = !flag.value_or(false);
    }
}

std::string normalizeTypesLabel(const std::vector<std::int32_t>& types)
{
    std::vector<std::int32_t> seen;
    std::string label;
    for (const std::int32_t t : types) {
        // {2, -1, 2, 0} gives the names of 2 and 0.
        if (t == -1 || std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
        seen.push_back(t);
        if (!label.empty()) label += ' ';
        label += normalizeTypeToString(t);
    }
    return label;
}

std::string experimentSseLabel(const kinetics::System& model, int experiment)
{
    // Must come first, as the next line indexes the vector.
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= model.experiments.size()) return {};
    if (model.experiments[static_cast<std::size_t>(experiment)].wholeSpectraSSE) return kWholeSpectraSseLabel;
    return normalizeTypesLabel(getNormalizeTypesUsedForSSE(model, experiment));
}

}  // namespace mox
