#pragma once
// What the analytic fit results panels show: how many panels, whether each
// shows its own member's results, the statistics and parameter rows of one
// panel, its series text and the title.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fitting/results/fit_results.h"
#include "kinetics/data/trace_repository.h"
#include "plug_pellan/_mox/panels/fit/fit_results_rows.h"

namespace mox::panels {

// One panel per series member (at least one); the raw-data panel has one per
// fitted data set instead when the results name any.
int analyticResultsPanelCount(bool repository, int seriesMembers, const fitting::FitResults& results);
// Whether panel i shows the i-th per-member result rather than the whole fit.
bool analyticPerMemberResults(int panels, const fitting::FitResults& results);

struct AnalyticResultsPanelRows {
    std::vector<FitStatisticsRow> statistics;
    std::vector<FitParameterRow> parameters;
    // What the errors were multiplied by (1 when not).
    double errorScale = 1.0;
};

// `showChi2OverDof` adds the "Chi2/DoF" and "p-Value" rows.
AnalyticResultsPanelRows analyticResultsPanelRows(const fitting::FitResults& results, bool errorsScaledBySigma,
                                                  std::string_view normalization, bool showChi2OverDof);

// "Fit Results: (Total Chi2=...)" with three significant digits.
std::string analyticResultsTitle(double chi2);

// The series text of an observable panel: the member's label and a line
// feed, or "Data Trace <i+1>" when the member has no label.
std::string analyticMemberSeriesText(std::string_view memberLabel, int index);

// The fitted traces' "concentration" properties as texts, absent for a trace
// without one or one the repository lacks.
std::vector<std::optional<std::string>> fittedTraceConcentrations(const kinetics::TraceRepository& repository,
                                                                  const std::vector<std::int32_t>& traceIds);
// Whether a collection holding the trace is a concentration series ("concSeries" non-zero).
bool traceInConcentrationSeries(const kinetics::TraceRepository& repository, int traceId);

}  // namespace mox::panels
