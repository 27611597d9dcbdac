#pragma once
// User-visible texts of fit results that every panel and export words alike.
// FitResults::exportStatus, convergenceLabel and unsupportedMessage live with the record.

#include <string>
#include <string_view>

namespace fitting {

// Stale settings win over an interruption; empty when neither applies.
std::string modelFitStatusText(bool settingsChanged, bool userAborted);
std::string modelFitResultsTitle(bool singleExperiment, int n, int dof);
std::string analyticFitResultsTitle(std::string_view chi2Text);
std::string varidomeResultsTitle(std::string_view limitText);
// Label of a legacy analytic function code; empty for an unknown code. The
// polynomial's label expects the caller to append the degree.
std::string analyticFunctionLabel(int legacyCode);

}  // namespace fitting
