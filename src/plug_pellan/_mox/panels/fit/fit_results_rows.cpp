/*
 * Turns the last fit's results into the text shown in the results panel. The normalisation types
 * of the fitted observables are first combined into one label and two flags, which reach
 * fitResultsRows through its input. That function computes the error scale, adds the statistics
 * rows in display order, and then makes a row for each fitted parameter that is not an initial
 * concentration. Numbers become strings here, so later code sees display text rather than values.
 */
#include "plug_pellan/_mox/panels/fit/fit_results_rows.h"

#include <charconv>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "fitting/config/fit_domain.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/results/fit_statistics.h"
#include "fitting/results/result_texts.h"
#include "kinetics/model/reaction_names.h"
#include "kinetics/parameters/parameter_queries.h"
#include "plug_pellan/_mox/panels/model/value_units.h"

namespace mox::panels {

namespace {

// Six significant digits at most: 1234567 reads "1.23457e+06".
std::string number(double value) { return fmt::format("{:g}", value); }

// The pair number a rate name carries from its third character ("k+3" gives 3).
bool rateNamePair(const std::string& name, int& pair)
{
    // Guards the pointer two characters into the name. Parsing stops at the first non-digit, so
    // trailing text is ignored, and the sign in "k+3" or "k-3" is skipped, not read.
    if (name.size() < 3) return false;
    const char* first = name.data() + 2;
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(first, last, pair);
    return ec == std::errc() && end != first;
}

void addSolverRows(const fitting::FitResults& results, std::vector<FitStatisticsRow>& rows)
{
    if (!results.fastReport) return;
    const fitting::FitResults::FastReport& fast = *results.fastReport;
    std::string solver = "Fast";
    // A refined fit is labelled as such even if its noise was also estimated.
    if (fast.refined)
        solver = "Fast, refined with Modern (accuracy check)";
    else if (fast.noiseEstimated)
        solver = "Fast (estimated noise)";
    rows.push_back({"Solver", solver});
    // A value that is not finite means no row at all rather than "nan" or "inf" in the panel.
    if (std::isfinite(fast.chi2Standard))
        rows.push_back({fast.refined ? "Fast chi2 (standard simulator)" : "Chi2 (standard simulator)",
                        number(fast.chi2Standard)});
}

FitParameterRow parameterRow(const fitting::FitResults::ParameterResult& parameter, double errorScale,
                             const kinetics::System& model)
{
    double value = parameter.value;
    double error = parameter.error * errorScale;
    // With no degrees of freedom the scale is infinite; a zero error stays "ND", not NaN.
    if (parameter.error == 0.0) error = 0.0;
    // NaN: the data do not determine the parameter.
    const auto notDetermined = [](double e) { return e == 0.0 || std::isnan(e); };
    // Decided on the rate constant's own value and error, before any change to a pKa. A value of
    // 0.5 with error 0.6 is highlighted; -2 with error 1.5 is not.
    const bool highlighted = notDetermined(error) || error > std::fabs(value);
    FitParameterRow row;
    row.name = parameter.name;

    row.unit = parameterUnitOf(model, parameter.name, parameter.kind);
    int pair = 0;
    if (parameter.kind == kinetics::ParameterKind::RateConstant && rateNamePair(parameter.name, pair) && pair >= 1) {
        // Both directions of a pair lead to the same even index: pair 1 gives 0, and "k+3" and
        // "k-3" both give 4. The test for pair >= 1 keeps the index from going negative.
        const kinetics::PHReactionInfo ph = kinetics::isPHReaction(model, 2 * pair - 2);
        // A pH pair is read as a pKa against the current rate of its on-reaction.
        if (const kinetics::ParameterInfo* on =
                ph.involved ? kinetics::findRateParameter(model, ph.consumingReaction) : nullptr) {
            // Value and error are replaced together, so the text below shows the converted
            // figures. If the on-reaction's rate parameter is not found, the row stays an ordinary
            // rate constant.
            std::tie(value, error) = kinetics::phFitDisplayValue(on->value, value, error);
            row.name.clear();
            row.unit.clear();
        }
    }
    row.value = number(value);
    // Tested again on the error as displayed, which the pKa conversion may have changed since the
    // colour was chosen.
    row.error = notDetermined(error) ? "ND" : number(error);
    if (highlighted) row.errorColor = kErrorHighlightColor;
    return row;
}

}  // namespace

FitNormalization combineFitNormalizationTypes(const std::vector<kinetics::normalizeType>& types)
{
    FitNormalization out;
    std::set<int> distinct;
    for (const kinetics::normalizeType type : types) {
        if (type == kinetics::normalizeType::None)
            out.allNormalized = false;
        else
            out.noneNormalized = false;
        const int code = static_cast<int>(type);
        // A code outside the known range still affects the two flags above but cannot supply a
        // label.
        if (code >= 0 && code < kinetics::kNormalizeTypeCount) distinct.insert(code);
    }
    // Two observables of the same type give that type's name; two different types give "Mixed
    // Sigma". An empty list also gives "Mixed Sigma", with both flags still true.
    if (distinct.size() == 1)
        out.label = std::string(kinetics::normalizeTypeName(static_cast<kinetics::normalizeType>(*distinct.begin())));
    else
        out.label = "Mixed Sigma";
    return out;
}

FitNormalization getCombinedFitNormalizationModern(const kinetics::System& model, const fitting::FitConfig& config,
                                                   const fitting::FitResults& results)
{
    // The experiments come from the results, not from what is selected now, so the label covers
    // the experiments that were fitted. The types themselves are read with the configuration
    // passed in.
    fitting::FitDomain domain = fitting::FitDomain::fromExperimentIds(model, results.experimentIds);
    const fitting::FitSimulator simulator(model, model.repository, domain);
    std::vector<kinetics::normalizeType> types;
    for (const int experiment : domain) {
        const int observables = simulator.observableCount(experiment);
        for (int observable = 0; observable < observables; ++observable)
            if (simulator.isFitObservable(experiment, observable))
                types.push_back(simulator.getEffectiveNormType(config, experiment, observable));
    }
    return combineFitNormalizationTypes(types);
}

FitResultsRows fitResultsRows(const FitResultsRowsInput& input)
{
    // The pointers default to null and are dereferenced unchecked, so the caller must set results,
    // config and model.
    const fitting::FitResults& results = *input.results;
    const fitting::FitConfig& config = *input.config;
    FitResultsRows out;
    // Needed before the parameter rows, because each of them multiplies its error by this factor.
    out.errorScale = fitting::errorScaleFactor(results.chi2, results.dof, results.errorsScaledBySigma);

    std::vector<FitStatisticsRow>& rows = out.statistics;
    rows.push_back({"Data Normalization", input.normalization.label});
    rows.push_back({"Sigma w.r.t. fit", number(results.sigma)});
    rows.push_back({"Chi2", number(results.chi2)});
    addSolverRows(results, rows);
    // The Classic solver gets no convergence row, and neither does a result whose label is empty.
    if (input.fitSolver != 0)
        if (const std::string label = results.convergenceLabel(); !label.empty()) rows.push_back({"Convergence", label});
    if (results.fitSpectra) rows.push_back({"Spectra Residual SSE", number(results.spectraResidualSSE)});
    if (fitting::shouldShowChi2OverDof(config.forceHomogeneous, config.normalization,
                                       input.normalization.allNormalized)) {
        // Fewer than one degree of freedom shows 0 instead of dividing; otherwise a chi2 of 30
        // with 20 degrees gives 1.5.
        rows.push_back({"Chi2/DoF", number(results.dof < 1 ? 0.0 : results.chi2 / results.dof)});
        rows.push_back({"p-value", number(results.gammaQ)});
        // The panel shows the reciprocal of the stored factor: 0.8 appears as 1.25. The test also
        // rules out a division by zero.
        if (results.chi2LimitFactor > 0.0) rows.push_back({"Chi2 Threshold", number(1.0 / results.chi2LimitFactor)});
    }
    if (!results.cycleProducts.empty()) rows.push_back({"Cycle EC Product(s)", results.cycleProducts});
    if (!results.pathProducts.empty()) rows.push_back({"Path EC Product(s)", results.pathProducts});
    if (!results.unsettledTitrations.empty()) rows.push_back({"Equilibrium", results.unsettledTitrations, true});

    // Initial concentrations are listed with their experiments, not here.
    for (const fitting::FitResults::ParameterResult& parameter : results.parameters)
        if (parameter.wasFit && parameter.kind != kinetics::ParameterKind::InitialConcentration)
            out.parameters.push_back(parameterRow(parameter, out.errorScale, *input.model));

    out.title = fitting::modelFitResultsTitle(input.lastFitDomain == 1, results.dataPointCount(),
                                              results.dof);
    out.status = fitting::modelFitStatusText(input.settingsChangedSinceFit,
                                             results.stopReason == fitting::FitResults::StopReason::UserAborted);
    return out;
}

}  // namespace mox::panels
