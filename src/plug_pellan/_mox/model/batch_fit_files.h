#pragma once
// The file names and results lines of a batch fit: trial data files are named
// "tttt.ee.<rest>" (trial, master experiment counted from 1), and every trial
// adds one tab-separated line to the results file.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fitting/results/fit_results.h"

namespace mox {

// (trial, master experiment number) of a name matching "^(\d{4})\.(\d{2})\.(.+)"; the name
// only, without folder.
std::optional<std::pair<int, int>> parseBatchFileName(std::string_view fileName);

// The names of the fitted parameters, in result order: the value columns of a results line.
std::vector<std::string> batchFittedParameters(const fitting::FitResults& results);

// "trial\tchi2\tchi2fit\t", "<name>\terr\t" for every fitted parameter in result order, "\n".
std::string batchResultsHeader(const fitting::FitResults& results);

// "%04d\t" trial, "%g\t%g\t" total sum of squares and the fit's chi2, then per fitted
// parameter its value and scaled error ("N/A\tN/A\t" when discarded), "\n".
std::string batchResultsLine(int trial, double totalSse, const fitting::FitResults& results, bool accepted);

}  // namespace mox
