/*
 * Turns a parameter table, a trace collection or an experiment into plain values for the analytic
 * fit panels: row order, row labels, a time window and a data source code. Ordering finds the
 * constant term through isAnalyticConstantTerm, while the label function tests the spellings
 * itself. The window functions only read the model or repository and fall back to the default
 * window when the index or id finds nothing.
 */
#include "plug_pellan/_mox/panels/fit/analytic_fit_rows.h"

#include <algorithm>

#include "kinetics/model/experiment_queries.h"

namespace mox::panels {

namespace {

// Larger than real trace times, so without a "fitTimeEnd" the minimum taken below picks the last
// trace time.
constexpr double kNoFitEnd = 1e200;

double metadataOr(const std::unordered_map<std::string, double>& metadata, const char* key, double fallback)
{
    const auto it = metadata.find(key);
    return it != metadata.end() ? it->second : fallback;
}

}  // namespace

bool isAnalyticConstantTerm(std::string_view name) { return name == "a0" || name == "c" || name == "C"; }

// "a0" passes through unchanged. A new spelling of the constant term has to be added here and in
// isAnalyticConstantTerm, or its row would come first under its raw name.
std::string analyticParamLabel(std::string_view name)
{
    return name == "c" || name == "C" ? std::string("a0") : std::string(name);
}

std::vector<int> analyticParamDisplayOrder(const fitting::AnalyticFitParams& table)
{
    const int n = static_cast<int>(table.params.size());
    int constant = -1;
    // There is no break, so a later match replaces an earlier one, which then stays among the
    // ordinary rows. Names b1, c, a1 give constant 1 and the order 1, 0, 2.
    for (int i = 0; i < n; ++i) {
        if (isAnalyticConstantTerm(table.params[static_cast<std::size_t>(i)].name)) constant = i;
    }
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(n));
    if (constant >= 0) order.push_back(constant);
    for (int i = 0; i < n; ++i) {
        if (i != constant) order.push_back(i);
    }
    return order;
}

AnalyticTimeWindow analyticCollectionGuessWindow(const kinetics::TraceRepository& repository, int collectionId)
{
    const kinetics::TraceCollectionInfo* collection = repository.getCollection(collectionId);
    if (!collection) return {};
    double lastTime = 1.0;
    const std::vector<const kinetics::Trace*> traces = repository.getTracesInCollection(collectionId);
    if (!traces.empty()) {
        // Starting from the first trace instead of 1.0 lets the window end before 1. Traces ending
        // at 0.2 and 0.5 give 0.5, or 0.4 when "fitTimeEnd" is 0.4.
        lastTime = traces.front()->getLastTime();
        for (const kinetics::Trace* trace : traces) lastTime = std::max(lastTime, trace->getLastTime());
    }
    AnalyticTimeWindow window;
    window.begin = metadataOr(collection->doubleMetadata, "fitTimeBegin", 0.0);
    window.end = std::min(metadataOr(collection->doubleMetadata, "fitTimeEnd", kNoFitEnd), lastTime);
    return window;
}

AnalyticTimeWindow analyticExperimentGuessWindow(const kinetics::System& model, int experiment)
{
    // The check must come before the cast below, which would turn a negative index into a huge
    // one.
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return {};
    return {0.0, kinetics::simulationDuration(model.experiments[static_cast<std::size_t>(experiment)], -1)};
}

// The order of the tests is the rule: the repository overrides both buttons, and simulated wins
// when both are selected. Absent and Clear count alike, so with neither selected the answer is
// simulated too.
int analyticDataSource(bool repository, LayoutButton simulated, LayoutButton measured)
{
    constexpr int kSimulated = 1;
    constexpr int kMeasured = 2;
    if (repository) return kMeasured;
    if (simulated == LayoutButton::Selected) return kSimulated;
    if (measured == LayoutButton::Selected) return kMeasured;
    return kSimulated;
}

}  // namespace mox::panels
