#pragma once
// One analytic function fitted to one x/y data set through the project's
// solvers, with default start values and bounds computed from the data.

#include <utility>
#include <vector>

#include "fitting/config/analytic_types.h"
#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"

namespace fitting {

// Never throws for bad input: refusals come back with stop reason
// NumericalError and the reason as stopReasonDetail. `weights` and `start` may
// be null; an empty fixed mask fixes nothing. Reads the configuration's
// polynomialDegree and sampleFudge; the solver settings reach the solver.
FitResults fitAnalytic(AnalyticType type, const double* x, const double* y, int n, const double* weights,
                       const FitConfig& config, const double* start, int startCount, bool forcePositive,
                       const std::vector<bool>& fixedMask, const std::vector<double>& sigmas);

// The default start values for a degree and sample factor; every value finite.
std::vector<double> guessAnalyticParams(AnalyticType type, const double* x, const double* y, int n, int degree,
                                        double sampleFudge);
// The default bounds for a degree: (lower, upper).
std::pair<std::vector<double>, std::vector<double>> analyticDefaultBounds(AnalyticType type, const double* x,
                                                                          const double* y, int n, int degree);

// Degree 3 and sample factor 1. The pointer forms write `count` values (1 for a
// guess, +-1e15 for bounds where the type has no such parameter).
void guessInitialParams(AnalyticType type, const double* x, const double* y, int n, double* out, int count);
std::vector<double> guessInitialParams(AnalyticType type, const double* x, const double* y, int n);
void getDefaultBounds(AnalyticType type, const double* x, const double* y, int n, double* lower, double* upper,
                      int count);
std::pair<std::vector<double>, std::vector<double>> getDefaultBounds(AnalyticType type, const double* x,
                                                                     const double* y, int n);

}  // namespace fitting
