#pragma once
// The results of the last analytic fit in the panel that ran it: one results
// panel per fitted series member or data set, the title with the total chi2,
// the result actions and the rate and amplitude versus concentration labels.

// repo 0 the observable panel, 1 the raw-data panel ("rd_"). Logs and does
// nothing when the fit configuration holds no analytic function.
void updateAnalyticFitResults(int repo);
