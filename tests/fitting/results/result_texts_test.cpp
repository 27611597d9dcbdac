/*
 * Pins the exact wording of the texts shown for fit results: the exported stop status, the
 * convergence label, panel titles and messages, and the analytic function labels. Each test builds
 * its input directly, from a default FitResults with a few fields set or from plain arguments, and
 * compares the whole returned string, so spacing and punctuation count. No fit is run and the
 * tests share no state.
 */
#include <gtest/gtest.h>

#include "fitting/results/fit_results.h"
#include "fitting/results/result_texts.h"

namespace fitting {
namespace {

using Reason = FitResults::StopReason;

TEST(ResultTexts, ExportStatusNamesEveryStopReason)
{
    // Codes 1 to 9 have texts of their own; 0, 10 and -3 lie on both sides of that range and must
    // fall back to "unknown".
    const std::pair<int, const char*> rows[] = {
        {1, "no err reduction. restart with > mu"}, {2, "max iterations"},
        {3, "small gradient |J^T e|"},              {4, "small |Dp|"},
        {5, "small |e|"},                           {6, "USER abort or timeout"},
        {7, "NaN or Inf func()"},                   {8, "singular matrix.  Increase mu"},
        {9, "Unsupported"},                         {0, "unknown"},
        {10, "unknown"},                            {-3, "unknown"},
    };
    for (const auto& [reason, text] : rows) {
        FitResults r;
        r.stopReason = static_cast<Reason>(reason);
        r.iterations = 12;
        r.funcEvals = 345;
        r.jacEvals = 6;
        EXPECT_EQ(r.exportStatus(),
                  std::string("Fit stop reason: ") + text + "\nFit iterations/calls: iter:12 fn:345 jac:6\n\n");
    }
    EXPECT_EQ(FitResults{}.exportStatus(), "Fit stop reason: unknown\nFit iterations/calls: iter:0 fn:0 jac:0\n\n");
}

TEST(ResultTexts, ConvergenceLabelFollowsTheKktStatus)
{
    struct Row {
        int status;
        const char* detail;
        const char* label;
    };
    // The detail text counts only together with status 3, and only with the whole, capitalised
    // word: "Stall" and "stalled after 40 steps" add nothing. Status 0 gives an empty label even
    // when the detail says "Stalled".
    const Row rows[] = {
        {1, "", "Converged"},
        {2, "", "Near a minimum"},
        {3, "", "Not at a minimum"},
        {3, "Stall", "Not at a minimum"},
        {3, "Stalled", "Not at a minimum (stalled)"},
        {3, "Stalled after 40 steps", "Not at a minimum (stalled)"},
        {3, "stalled after 40 steps", "Not at a minimum"},
        {0, "Stalled", ""},
        {7, "", ""},
    };
    for (const Row& row : rows) {
        FitResults r;
        r.kkt.status = static_cast<FitResults::KktStatus>(row.status);
        r.stopReasonDetail = row.detail;
        EXPECT_EQ(r.convergenceLabel(), row.label) << row.status << " " << row.detail;
    }
}

TEST(ResultTexts, PanelTitlesAndMessages)
{
    // With both flags set, the message about changed settings wins over the one about the
    // interruption.
    EXPECT_EQ(modelFitStatusText(true, true), "Settings have changed since this fit was computed.");
    EXPECT_EQ(modelFitStatusText(false, true), "Fit interrupted by user.");
    EXPECT_EQ(modelFitStatusText(false, false), "");
    EXPECT_EQ(modelFitResultsTitle(true, 120, 114), " Last Fit Results: Single Experiment (N=120, DoF=114)");
    // A negative DoF is printed as it stands, neither clamped to 0 nor hidden.
    EXPECT_EQ(modelFitResultsTitle(false, 5, -1), " Last Fit Results: Multiple Experiments (N=5, DoF=-1)");
    EXPECT_EQ(analyticFitResultsTitle("1.25e-03"), "Fit Results: (Total Chi2=1.25e-03)");
    EXPECT_EQ(varidomeResultsTitle("1.35"), "Varidome Results: plots computed for 1.35 Chi2 Limit.");
    EXPECT_EQ(FitResults::unsupportedMessage("The Fast solver needs mass-action kinetics"),
              "The Fast solver needs mass-action kinetics.\nChoose Classic or Modern to fit this project.");
}

TEST(ResultTexts, AnalyticFunctionLabels)
{
    const char* labels[] = {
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
    // Codes start at 1 and the array at 0, so code 9 is checked against labels[8].
    for (int code = 1; code <= 17; ++code) EXPECT_EQ(analyticFunctionLabel(code), labels[code - 1]) << code;
    EXPECT_EQ(analyticFunctionLabel(0), "");
    EXPECT_EQ(analyticFunctionLabel(18), "");
    EXPECT_EQ(analyticFunctionLabel(-1), "");
}

}  // namespace
}  // namespace fitting
