/*
 * Builds the texts that describe a finished fit: its stop reason, convergence label, titles and
 * function names. The functions only format what they are given or what the result already holds,
 * and change nothing. Several return an empty string when there is nothing to say, so callers have
 * to expect one.
 */
#include "fitting/results/result_texts.h"

#include <array>

#include "fitting/config/analytic_types.h"
#include "fitting/results/fit_results.h"
#include "primitives/format_float.h"

namespace fitting {

namespace {

const char* stopReasonText(FitResults::StopReason reason)
{
    switch (reason) {
    case FitResults::StopReason::Converged: return "no err reduction. restart with > mu";
    case FitResults::StopReason::MaxIterations: return "max iterations";
    case FitResults::StopReason::SmallGradient: return "small gradient |J^T e|";
    case FitResults::StopReason::SmallStep: return "small |Dp|";
    case FitResults::StopReason::SmallResidual: return "small |e|";
    case FitResults::StopReason::UserAborted: return "USER abort or timeout";
    case FitResults::StopReason::NumericalError: return "NaN or Inf func()";
    case FitResults::StopReason::SingularMatrix: return "singular matrix.  Increase mu";
    case FitResults::StopReason::Unsupported: return "Unsupported";
    // Reachable in practice: loadBinary casts the recorded integer to the enum without a range
    // check.
    default: return "unknown";
    }
}

}  // namespace

std::string FitResults::exportStatus() const
{
    return std::string("Fit stop reason: ") + stopReasonText(stopReason) +
           "\nFit iterations/calls: iter:" + std::to_string(iterations) + " fn:" + std::to_string(funcEvals) +
           " jac:" + std::to_string(jacEvals) + "\n\n";
}

std::string FitResults::convergenceLabel() const
{
    switch (kkt.status) {
    case KktStatus::Converged: return "Converged";
    case KktStatus::NearStationary: return "Near a minimum";
    case KktStatus::NotStationary:
        // The stalled wording depends on how stopReasonDetail begins, capital letter included, so
        // changing that text where it is set also changes this label.
        return stopReasonDetail.starts_with("Stalled") ? "Not at a minimum (stalled)" : "Not at a minimum";
    // Any other status gives an empty label.
    default: return {};
    }
}

std::string FitResults::unsupportedMessage(std::string_view reason)
{
    return std::string(reason) + ".\nChoose Classic or Modern to fit this project.";
}

std::string modelFitStatusText(bool settingsChanged, bool userAborted)
{
    // Changed settings take precedence: if the fit was also aborted, only this message is
    // returned.
    if (settingsChanged) return "Settings have changed since this fit was computed.";
    if (userAborted) return "Fit interrupted by user.";
    return {};
}

std::string modelFitResultsTitle(bool singleExperiment, std::int64_t n, int dof)
{
    return std::string(" Last Fit Results: ") + (singleExperiment ? "Single Experiment" : "Multiple Experiments") +
           " (N=" + std::to_string(n) + ", DoF=" + std::to_string(dof) + ")";
}

std::string analyticFitResultsTitle(std::string_view chi2Text)
{
    return "Fit Results: (Total Chi2=" + std::string(chi2Text) + ")";
}

std::string varidomeResultsTitle(std::string_view limitText)
{
    return "Varidome Results: plots computed for " + std::string(limitText) + " Chi2 Limit.";
}

std::string varidomeThresholdText(double chi2Ratio)
{
    // The ratio is inverted for display: a chi2Ratio of 1.25 is shown as a threshold of 0.8.
    return "minChi2/Chi2 threshold: " + xcore::formatFloat(1.0 / chi2Ratio, 4, 'g', 0, true);
}

std::string analyticFunctionLabel(int legacyCode)
{
    // The position is the code minus one, so the order is fixed: code 1 is the linear function and
    // code 9 the polynomial, whose label ends in a space and names no degree. A label missing from
    // the end would leave a null pointer, as the array size comes from kAnalyticFunctionCount.
    static constexpr std::array<const char*, kAnalyticFunctionCount> kLabels{
        "Linear (a0,b)",
        "1 Exp (a0,a1,b1)",
        "2 Exp (a0,a1,b1,a2,b2)",
        "3 Exp (a0,a1,b1,a2,b2,a3,b3)",
        "4 Exp (a0,a1,b1,a2,b2,a3,b3,a4,b4)",
        "1 Exp Burst (a0,a1,b1,b2)",
        "2 Exp Burst (a0,a1,b1,a2,b2,b3)",
        "3 Exp Burst (a0,a1,b1,a2,b2,a3,b3,b4)",
        "Polynomial of Degree ",
        "Hyperbola (a0,a1,Kd)",
        "Michaelis (kcat, Km)",
        "Menten (kon,kcat)",
        "Quadratic (a0,a,Kd,E)",
        "Hill (a0,a,K,n)",
        "2-Site (a0,a,K1,K2)",
        "3-Site (a0,a,K1,K2,K3)",
        "4-Site (a0,a,K1,K2,K3,K4)",
    };
    // Tested before the subtraction, because a code of 0 would turn into a huge unsigned index.
    if (!isAnalyticFitType(legacyCode)) return {};
    return kLabels[static_cast<std::size_t>(legacyCode - 1)];
}

}  // namespace fitting
