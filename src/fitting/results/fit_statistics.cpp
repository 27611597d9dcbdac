/*
 * Turns chi2 and the degrees of freedom into the derived statistics of a result and into factors
 * for its errors. The factors never go below 1, so a fit better than expected does not shrink its
 * errors. The derived statistics read chi2 and dof from the result, so both have to be set first.
 */
#include "fitting/results/fit_statistics.h"

#include <cmath>

#include "fitting/results/fit_results.h"
#include "nr3/beta.h"
#include "nr3/gamma.h"

namespace fitting {

namespace {

// std::max would let a NaN through depending on argument order.
double atLeastOne(double q)
{
    return q > 1.0 ? q : 1.0;
}

}  // namespace

void FitResults::populateDerivedStatistics(FitResults& results, int fittedCount)
{
    // The incomplete gamma function of an infinite argument has no iteration that ends.
    results.gammaQ = 0.0;
    if (std::isfinite(results.chi2) && results.chi2 >= 0.0 && results.dof > 0) {
        Gamma gamma;
        results.gammaQ = gamma.gammq(0.5 * results.dof, 0.5 * results.chi2);
    }
    results.chi2LimitFactor = 0.0;
    if (fittedCount >= 1 && results.dof >= 1) {
        const double p = fittedCount;
        const double dof = results.dof;
        Fdist f(p, dof);
        // With 2 fitted parameters and 10 degrees of freedom the 95% point of F is about 4.10, so
        // the factor is 1 + 0.2 * 4.10 = 1.82.
        results.chi2LimitFactor = 1.0 + (p / dof) * f.invcdf(0.95);
    }
    results.aic = 0.0;
    results.reservedStatistic = 0.0;
}

double errorScaleFactor(double chi2, int dof, bool alreadyScaled)
{
    if (alreadyScaled) return 1.0;
    return atLeastOne(std::sqrt(chi2) / std::sqrt(static_cast<double>(dof)));
}

double batchErrorScaleFactor(double chi2, int dof)
{
    return atLeastOne(std::sqrt(chi2 / dof));
}

bool shouldShowChi2OverDof(bool first, kinetics::normalizeType normalization, bool second)
{
    return second && (!first || normalization != kinetics::normalizeType::None);
}

}  // namespace fitting
