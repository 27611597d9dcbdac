/*
 * Turns recorded normalisation kinds and a total into display text. The model overload gathers the
 * kinds, lets the vector overload word them and then works in the whole-spectra name. The number
 * itself comes from the caller; modelTotalSse is a separate way to sum it.
 */
#include "plug_pellan/_mox/panels/frame/total_sse_label.h"

#include <algorithm>

#include "kinetics/model/labels.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/model_view.h"

namespace mox::panels {

std::string totalSseDisplayLabel(double total, const std::vector<std::int32_t>& kinds)
{
    // Distinct kinds other than -1: {2, -1, 2} leaves one and {0, 3} two, so the flag passed below
    // is true for the first and false for the second.
    std::vector<std::int32_t> named;
    for (const std::int32_t kind : kinds)
        if (kind != -1 && std::find(named.begin(), named.end(), kind) == named.end()) named.push_back(kind);
    return kinetics::totalSseLabel(total, normalizeTypesLabel(kinds), named.size() < 2);
}

std::string totalSseDisplayLabel(double total, const kinetics::System& model)
{
    std::vector<std::int32_t> kinds;
    bool wholeSpectra = false;
    for (const kinetics::Experiment& experiment : model.experiments) {
        // A whole matrix's SSE sums no observable's: its kinds say nothing of it.
        if (experiment.wholeSpectraSSE) {
            wholeSpectra = true;
            continue;
        }
        kinds.insert(kinds.end(), experiment.observableSSENormalizeTypes.begin(),
                     experiment.observableSSENormalizeTypes.end());
    }
    const std::string label = totalSseDisplayLabel(total, kinds);
    if (!wholeSpectra) return label;
    // With no kind but -1, the whole-spectra name stands alone instead of being appended.
    const bool observablesNamed = std::any_of(kinds.begin(), kinds.end(), [](std::int32_t k) { return k != -1; });
    return observablesNamed ? label + " + " + kWholeSpectraSseLabel
                            : kinetics::totalSseLabel(total, kWholeSpectraSseLabel, true);
}

double modelTotalSse(const kinetics::System& model)
{
    double total = 0.0;
    // An experiment with a masterId of 0 or more is already covered by its master's series; adding
    // it would count it twice.
    for (std::size_t e = 0; e < model.experiments.size(); ++e)
        if (model.experiments[e].masterId < 0) total += kinetics::getSeriesSSE(model, static_cast<int>(e));
    return total;
}

}  // namespace mox::panels
