#pragma once
// What the analytic fit panels show and use without a window: the order and
// labels of the parameter rows, the time window of the guess curve and the
// data source a fit start sends.

#include <string>
#include <string_view>
#include <vector>

#include "fitting/analytic/analytic_fit_params.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"

namespace mox::panels {

// "a0", "c" or "C": the constant term, listed first and shown as "a0".
bool isAnalyticConstantTerm(std::string_view name);
std::string analyticParamLabel(std::string_view name);

// Indices into the table's parameters: the constant term first (the last
// one, should there be several), then the others in table order.
std::vector<int> analyticParamDisplayOrder(const fitting::AnalyticFitParams& table);

struct AnalyticTimeWindow {
    double begin = 0.0;
    double end = 1.0;
    bool operator==(const AnalyticTimeWindow&) const = default;
};

// The collection's fit window, cut at the last time of its longest trace;
// 0 to 1 when the repository lacks the collection.
AnalyticTimeWindow analyticCollectionGuessWindow(const kinetics::TraceRepository& repository, int collectionId);
// 0 to the experiment's whole duration; 0 to 1 for an index outside the model.
AnalyticTimeWindow analyticExperimentGuessWindow(const kinetics::System& model, int experiment);

// A selection button of the layout: absent, or present and selected or not.
enum class LayoutButton { Absent, Clear, Selected };

// 1 the simulated curves, 2 the measured data: the raw-data panel always
// fits data; the observable panel follows its two data-source buttons.
int analyticDataSource(bool repository, LayoutButton simulated, LayoutButton measured);

}  // namespace mox::panels
