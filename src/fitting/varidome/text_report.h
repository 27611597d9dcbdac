#pragma once
// The Varidome text report: fixed-width tables of the boundaries, the trials
// within the threshold, the 1D and 2D tables and the trials normalised
// against each forward rate constant.

#include <functional>
#include <string>
#include <vector>

#include "fitting/results/fit_results.h"
#include "fitting/varidome/varidome_queries.h"
#include "fitting/varidome/varidome_results.h"
#include "kinetics/model/system.h"

namespace fitting {

// The report as text. With the run's search limits, the boundaries that are
// only the end of a search are named below their table.
std::string formatTextReport(const kinetics::System& model, const VaridomeResults& results,
                             const FitResults& lastFit, double chi2Thresh, double boundRatio, bool nonlinearMap,
                             double normTolerance, const SearchLimits* limits = nullptr);

// Writes the report to `path`, replacing the file. False when the file cannot
// be opened, or a write or the close fails.
bool saveTextReport(const kinetics::System& model, const VaridomeResults& results, const FitResults& lastFit,
                    const std::string& path, double chi2Thresh, double boundRatio, bool nonlinearMap,
                    double normTolerance, const SearchLimits* limits = nullptr);

// The report's in-place quicksort (not stable: equal keys end up where its
// steps leave them).
void fitSetSort(std::vector<const TrialFitResult*>& trials,
                const std::function<double(const TrialFitResult&)>& key);

}  // namespace fitting
