/*
 * Turns fit results into the texts of the results panels: statistics and parameter rows, title and
 * series labels. A panel count is worked out from the results or the series size, and such a count
 * then decides whether per-member results can be matched to panels by index. Within a panel the
 * constant term precedes the other fitted parameters, and one error scale applies to them all. The
 * trace functions at the end only read the repository and tolerate ids it does not hold.
 */
#include "plug_pellan/_mox/panels/fit/analytic_results_rows.h"

#include <cmath>

#include <fmt/format.h>

#include "fitting/results/fit_statistics.h"
#include "fitting/results/result_texts.h"
#include "plug_pellan/_mox/panels/fit/analytic_fit_rows.h"
#include "primitives/format_float.h"

namespace mox::panels {

namespace {

// The "g" format keeps six significant digits and drops trailing zeros: 0.50 becomes "0.5" and
// 1234567 becomes "1.23457e+06".
std::string number(double value) { return fmt::format("{:g}", value); }

// An error of exactly zero stands for no error: it is shown as "ND" and highlighted. Otherwise the
// highlight marks an error larger than the value's magnitude, hence fabs: a value of -2 is
// highlighted with an error of 3 but not with 1.
FitParameterRow parameterRow(std::string name, const fitting::FitResults::ParameterResult& p, double scale)
{
    FitParameterRow row;
    row.name = std::move(name);
    row.value = number(p.value);
    row.error = p.error == 0.0 ? std::string("ND") : number(p.error * scale);
    if (p.error == 0.0 || p.error > std::fabs(p.value)) row.errorColor = kErrorHighlightColor;
    return row;
}

}  // namespace

// Per-member results take precedence over the list of ids, and both are ignored outside the
// repository case. The final maximum keeps one panel even for a series of zero members.
int analyticResultsPanelCount(bool repository, int seriesMembers, const fitting::FitResults& results)
{
    if (repository) {
        if (!results.batchResults.empty()) return static_cast<int>(results.batchResults.size());
        if (!results.batchIds.empty()) return static_cast<int>(results.batchIds.size());
    }
    return std::max(seriesMembers, 1);
}

// Requiring equal counts keeps a panel's index valid in batchResults. A single panel shows the
// whole fit even when there is one batch result.
bool analyticPerMemberResults(int panels, const fitting::FitResults& results)
{
    return panels >= 2 && static_cast<int>(results.batchResults.size()) == panels;
}

AnalyticResultsPanelRows analyticResultsPanelRows(const fitting::FitResults& results, bool errorsScaledBySigma,
                                                  std::string_view normalization, bool showChi2OverDof)
{
    AnalyticResultsPanelRows rows;
    const int dof = results.dof;
    double chi2PerDof = 0.0;
    // Below one degree of freedom nothing is divided: chi2PerDof stays 0 and the error scale stays
    // 1. With chi2 20 and 10 degrees of freedom the ratio is 2.
    if (dof >= 1) {
        chi2PerDof = results.chi2 / dof;
        rows.errorScale = fitting::errorScaleFactor(results.chi2, dof, errorsScaledBySigma);
    }
    rows.statistics.push_back({"N", fmt::format("{}", results.dataPointCount())});
    rows.statistics.push_back({"DoF", fmt::format("{}", dof)});
    rows.statistics.push_back({"Chi2", fmt::format("{:g} {}", results.chi2, normalization)});
    if (showChi2OverDof) {
        rows.statistics.push_back({"Chi2/DoF", number(chi2PerDof)});
        rows.statistics.push_back({"p-Value", number(results.gammaQ)});
    }
    rows.statistics.push_back({"Sigma", number(results.sigma)});

    // The search ends at the first constant term, fitted or not, so a fixed one gives no row. Its
    // row is named "a0" whatever its spelling in the results.
    for (const auto& p : results.parameters) {
        if (!isAnalyticConstantTerm(p.name)) continue;
        if (p.wasFit) rows.parameters.push_back(parameterRow("a0", p, rows.errorScale));
        break;
    }
    // Constant terms are skipped again here, so the one handled above is not listed twice.
    for (const auto& p : results.parameters) {
        if (p.wasFit && !isAnalyticConstantTerm(p.name))
            rows.parameters.push_back(parameterRow(p.name, p, rows.errorScale));
    }
    return rows;
}

std::string analyticResultsTitle(double chi2)
{
    return fitting::analyticFitResultsTitle(xcore::formatFloat(chi2, 3, 'g', -1, false));
}

std::string analyticMemberSeriesText(std::string_view memberLabel, int index)
{
    // The index counts from 0 and the label from 1, so index 0 reads "Data Trace 1".
    if (memberLabel.empty()) return fmt::format("Data Trace {}\n", index + 1);
    return std::string(memberLabel) + "\n";
}

std::vector<std::optional<std::string>> fittedTraceConcentrations(const kinetics::TraceRepository& repository,
                                                                  const std::vector<std::int32_t>& traceIds)
{
    std::vector<std::optional<std::string>> values;
    values.reserve(traceIds.size());
    // Each id adds exactly one entry, empty or not, so the result stays aligned with traceIds by
    // position.
    for (const std::int32_t id : traceIds) {
        std::optional<std::string> value;
        if (const kinetics::Trace* trace = repository.get(id)) {
            const kinetics::TraceProperties& properties = trace->properties();
            // A numeric property wins over a text one of the same name; the text is taken as it
            // stands, without number formatting.
            if (const auto d = properties.doubleProperties.find("concentration");
                d != properties.doubleProperties.end()) {
                value = number(d->second);
            } else if (const auto s = properties.stringProperties.find("concentration");
                       s != properties.stringProperties.end()) {
                value = s->second;
            }
        }
        values.push_back(std::move(value));
    }
    return values;
}

bool traceInConcentrationSeries(const kinetics::TraceRepository& repository, int traceId)
{
    for (const int id : repository.getCollectionsForTrace(traceId)) {
        const kinetics::TraceCollectionInfo* collection = repository.getCollection(id);
        if (!collection) continue;
        // The flag may be stored as an integer or as a double. An integer zero does not settle the
        // matter: the double is still looked up, and then the trace's next collection.
        if (const auto i = collection->intMetadata.find("concSeries");
            i != collection->intMetadata.end() && i->second != 0)
            return true;
        if (const auto d = collection->doubleMetadata.find("concSeries");
            d != collection->doubleMetadata.end() && d->second != 0.0)
            return true;
    }
    return false;
}

}  // namespace mox::panels
