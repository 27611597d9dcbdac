#pragma once
// User-visible texts of fit results that every panel and export words alike.
// FitResults::exportStatus, convergenceLabel and unsupportedMessage live with the record.

#include <cstdint>
#include <string>
#include <string_view>

namespace fitting {

// Stale settings win over an interruption; empty when neither applies.
std::string modelFitStatusText(bool settingsChanged, bool userAborted);
std::string modelFitResultsTitle(bool singleExperiment, std::int64_t n, int dof);
std::string analyticFitResultsTitle(std::string_view chi2Text);
std::string varidomeResultsTitle(std::string_view limitText);
// "minChi2/Chi2 threshold: 0.8333" for a Chi2/minChi2 ratio of 1.2: how the
// boundary table and the Varidome data file name the threshold of their bounds.
std::string varidomeThresholdText(double chi2Ratio);
// What the boundary bounds are, and what the data file's list of fits is: the
// bounds take in every fit of the run, so no listed fit lies beyond them.
inline constexpr std::string_view kVaridomeBoundsMeasure = "range of each parameter over the fits of every search";
inline constexpr std::string_view kVaridomeFitsMeasure = "fits of every parameter's search, the others free";
// Marks a bound that is only the end of the searched range.
inline constexpr std::string_view kVaridomeSearchLimitMark = "search limit";
// Label of a legacy analytic function code; empty for an unknown code. The
// polynomial's label expects the caller to append the degree.
std::string analyticFunctionLabel(int legacyCode);

}  // namespace fitting
