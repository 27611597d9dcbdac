// The rows of the model-fit results panel: the normalisation label, the
// statistics shown under each condition, the fitted parameters with scaled
// errors and their colours, the pH pairs read as a pKa, title and status.

#include "plug_pellan/_mox/panels/fit/fit_results_rows.h"
#include "plug_pellan/_mox/panels/model/value_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "project/document/project_document.h"

namespace {

using mox::panels::FitNormalization;
using mox::panels::FitParameterRow;
using mox::panels::FitResultsRows;
using mox::panels::FitStatisticsRow;
using kinetics::normalizeType;
using Kind = kinetics::ParameterKind;
using Row = std::pair<std::string, std::string>;

// Reduces the rows to label and value pairs, so that one comparison covers text, order and the
// absence of extra rows.
std::vector<Row> statistics(const FitResultsRows& rows)
{
    std::vector<Row> out;
    for (const FitStatisticsRow& row : rows.statistics) out.emplace_back(row.label, row.value);
    return out;
}

// Makes a fitted rate constant unless told otherwise; fields not named here keep their defaults.
fitting::FitResults::ParameterResult parameter(const char* name, double value, double error, bool fitted = true,
                                               Kind kind = Kind::RateConstant)
{
    fitting::FitResults::ParameterResult p;
    p.name = name;
    p.value = value;
    p.error = error;
    p.wasFit = fitted;
    p.kind = kind;
    return p;
}

// chi2 8 over 2 degrees of freedom: errors scaled by sqrt(8 / 2) = 2.
fitting::FitResults baseResults()
{
    fitting::FitResults r;
    r.chi2 = 8.0;
    r.dof = 2;
    r.sigma = 0.5;
    r.gammaQ = 0.25;
    r.chi2LimitFactor = 4.0;
    return r;
}

// One variation on the base results. The expected list is complete and in order, so a row that
// should be hidden fails the case just as a missing one does.
struct StatisticsCase {
    const char* what;
    // Runs before the input's pointers are set, so it must change the results and the
    // configuration through its own arguments and not through the input.
    std::function<void(fitting::FitResults&, fitting::FitConfig&, mox::panels::FitResultsRowsInput&)> setUp;
    std::vector<Row> expected;
};

// The table is built from a fixed head, optional rows on the solver, convergence and spectra, the
// rows that need normalised data, and closing rows for products and equilibrium. Each case
// switches one condition and expects the rest to stay put.
TEST(FitResultsRows, StatisticsRowsFollowTheirConditions)
{
    // These three rows appear in every case, even when the data are not normalised.
    const Row head[] = {{"Data Normalization", "Sigma"}, {"Sigma w.r.t. fit", "0.5"}, {"Chi2", "8"}};
    // Chi2/DoF is 8 / 2 = 4 and the p-value is gammaQ. The threshold, 0.25, equals 1 /
    // chi2LimitFactor; it does not depend on the degrees of freedom, and a factor of 0 removes the
    // row instead of dividing by it.
    const std::vector<Row> perDof = {{"Chi2/DoF", "4"}, {"p-value", "0.25"}, {"Chi2 Threshold", "0.25"}};
    auto with = [&](std::vector<Row> middle, std::vector<Row> tail) {
        std::vector<Row> out(std::begin(head), std::end(head));
        out.insert(out.end(), middle.begin(), middle.end());
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const std::vector<StatisticsCase> cases = {
        {"plain", [](auto&, auto&, auto&) {}, with({}, perDof)},
        {"no threshold factor", [](auto& r, auto&, auto&) { r.chi2LimitFactor = 0.0; },
         with({}, {{"Chi2/DoF", "4"}, {"p-value", "0.25"}})},
        {"dof 0 gives chi2/DoF 0", [](auto& r, auto&, auto&) { r.dof = 0; },
         with({}, {{"Chi2/DoF", "0"}, {"p-value", "0.25"}, {"Chi2 Threshold", "0.25"}})},
        {"not all normalised", [](auto&, auto&, auto& in) { in.normalization.allNormalized = false; }, with({}, {})},
        {"forced homogeneous without normalisation",
         [](auto&, auto& c, auto&) {
             // A homogeneous fit goes by the configuration's type and not by the input's
             // allNormalized flag, which is still true here. With None the three per-DoF rows
             // vanish, while the label in the head still comes from the input.
             c.forceHomogeneous = true;
             c.normalization = normalizeType::None;
         },
         with({}, {})},
        {"forced homogeneous with sigma",
         [](auto&, auto& c, auto&) {
             c.forceHomogeneous = true;
             c.normalization = normalizeType::Sigma;
         },
         with({}, perDof)},
        {"classic solver hides convergence",
         [](auto& r, auto&, auto& in) {
             // A status is present, but the row also depends on fitSolver: 0 hides it and 1 shows
             // it.
             r.kkt.status = fitting::FitResults::KktStatus::Converged;
             in.fitSolver = 0;
         },
         with({}, perDof)},
        {"modern solver shows convergence",
         [](auto& r, auto&, auto& in) {
             r.kkt.status = fitting::FitResults::KktStatus::NearStationary;
             in.fitSolver = 1;
         },
         with({{"Convergence", "Near a minimum"}}, perDof)},
        {"empty convergence label", [](auto&, auto&, auto& in) { in.fitSolver = 1; }, with({}, perDof)},
        {"fast refined",
         [](auto& r, auto&, auto&) {
             // The report is optional and its presence alone brings the Solver row. When refined
             // and noiseEstimated are both set, the refined text wins.
             r.fastReport.emplace();
             r.fastReport->refined = true;
             r.fastReport->noiseEstimated = true;
             r.fastReport->chi2Standard = 7.5;
         },
         with({{"Solver", "Fast, refined with Modern (accuracy check)"}, {"Fast chi2 (standard simulator)", "7.5"}},
              perDof)},
        {"fast with estimated noise, no standard chi2",
         [](auto& r, auto&, auto&) {
             // chi2Standard is left unset, so its row is dropped and no placeholder is shown.
             r.fastReport.emplace();
             r.fastReport->noiseEstimated = true;
         },
         with({{"Solver", "Fast (estimated noise)"}}, perDof)},
        {"fast plain",
         [](auto& r, auto&, auto&) {
             r.fastReport.emplace();
             r.fastReport->chi2Standard = 2.0;
         },
         with({{"Solver", "Fast"}, {"Chi2 (standard simulator)", "2"}}, perDof)},
        {"spectra and constraint products",
         [](auto& r, auto&, auto&) {
             // The residual goes before the per-DoF rows and the products after them, cycle before
             // path. The products are shown as the text the fit stored.
             r.fitSpectra = true;
             r.spectraResidualSSE = 0.125;
             r.cycleProducts = "K1*K2 = 1";
             r.pathProducts = "K3 = 2";
         },
         with({{"Spectra Residual SSE", "0.125"}},
              {perDof[0], perDof[1], perDof[2], {"Cycle EC Product(s)", "K1*K2 = 1"}, {"Path EC Product(s)", "K3 = 2"}})},
        {"a titration not at equilibrium",
         [](auto& r, auto&, auto&) {
             // The message is passed through word for word, as the last row.
             r.unsettledTitrations = "not at equilibrium at the end of step 2 (Time 0.01 s): lengthen the step's Time";
         },
         with({}, {perDof[0], perDof[1], perDof[2],
                   {"Equilibrium", "not at equilibrium at the end of step 2 (Time 0.01 s): lengthen the step's Time"}})},
    };
    const kinetics::System model;
    for (const StatisticsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that what one setUp changes cannot leak into the next.
        fitting::FitResults results = baseResults();
        fitting::FitConfig config;
        mox::panels::FitResultsRowsInput input;
        // The fields are the label, allNormalized and noneNormalized.
        input.normalization = {"Sigma", true, false};
        c.setUp(results, config, input);
        input.results = &results;
        input.config = &config;
        input.model = &model;
        EXPECT_EQ(statistics(mox::panels::fitResultsRows(input)), c.expected);
    }
}

// Lists parameters that were fitted and are not initial concentrations, so k-2 and A0 give no row.
// An error is dark red when, after scaling, it exceeds the absolute value of its parameter or when
// it is not determined.
TEST(FitResultsRows, FittedParametersWithScaledErrorsAndHighlights)
{
    fitting::FitResults results = baseResults();
    results.parameters = {
        parameter("k+1", 3.0, 0.5),     // 2 x 0.5 = 1, below 3
        parameter("k-1", 0.4, 0.25),    // 0.5 exceeds 0.4
        parameter("k+2", 5.0, 0.0),     // no error: ND
        parameter("k-2", 1.0, 0.1, false),
        parameter("A0", 1.0, 0.1, true, Kind::InitialConcentration),
        parameter("c0", -2.0, 0.75, true, Kind::ObservableConstant),  // 1.5 below |-2|
    };
    const kinetics::System model;
    const fitting::FitConfig config;
    // The input keeps pointers, so the changes made to results further down are seen by the next
    // call without rebuilding it.
    mox::panels::FitResultsRowsInput input{&results, &config, &model, {"Sigma", true, false}, 0, 1, false};

    FitResultsRows rows = mox::panels::fitResultsRows(input);
    EXPECT_DOUBLE_EQ(rows.errorScale, 2.0);
    // Puts the four texts of each row side by side, so that a wrong colour shows up next to the
    // numbers that caused it.
    auto cells = [](const FitResultsRows& r) {
        std::vector<std::vector<std::string>> out;
        for (const FitParameterRow& p : r.parameters) out.push_back({p.name, p.value, p.error, p.errorColor});
        return out;
    };
    EXPECT_EQ(cells(rows), (std::vector<std::vector<std::string>>{{"k+1", "3", "1", ""},
                                                                 {"k-1", "0.4", "0.5", "darkRedText"},
                                                                 {"k+2", "5", "ND", "darkRedText"},
                                                                 {"c0", "-2", "1.5", ""}}));
    // Five fitted (the initial concentration counts, though not listed) plus 2 DoF.
    EXPECT_EQ(rows.title, " Last Fit Results: Single Experiment (N=7, DoF=2)");

    // No degrees of freedom: a missing error is still "ND".
    results.dof = 0;
    // A zero error times a scale taken from 8 / 0 would be NaN and not 0, and the cell has to read
    // ND all the same. Row 2 is k+2, the third listed row.
    rows = mox::panels::fitResultsRows(input);
    EXPECT_EQ(rows.parameters[2].error, "ND");
    EXPECT_EQ(rows.parameters[2].errorColor, "darkRedText");
    // Put back so that the next check differs from the first in the scaling flag alone.
    results.dof = 2;

    // Errors already scaled by sigma are shown as they are.
    results.errorsScaledBySigma = true;
    // The scale is now 1 although chi2 / dof is still 4; applying it again would double the
    // errors.
    rows = mox::panels::fitResultsRows(input);
    EXPECT_DOUBLE_EQ(rows.errorScale, 1.0);
    // The colour follows the error as shown: k-1 now has 0.25 against 0.4 and loses its red, while
    // k+2 still has no error and stays ND.
    EXPECT_EQ(cells(rows), (std::vector<std::vector<std::string>>{{"k+1", "3", "0.5", ""},
                                                                 {"k-1", "0.4", "0.25", ""},
                                                                 {"k+2", "5", "ND", "darkRedText"},
                                                                 {"c0", "-2", "0.75", ""}}));
}

// A constant the data do not determine carries a NaN error: "ND" in dark red, as a
// missing error, whatever the scale; its neighbour keeps its number.
TEST(FitResultsRows, AnUndeterminedErrorIsND)
{
    fitting::FitResults results = baseResults();
    results.parameters = {parameter("k+1", 3.0, 0.5), parameter("k+2", 2.0, std::nan(""))};
    const kinetics::System model;
    const fitting::FitConfig config;
    mox::panels::FitResultsRowsInput input{&results, &config, &model, {"Sigma", true, false}, 0, 1, false};
    // With scaling the first error reads 0.5 x 2 = 1, without it 0.5. NaN passes through either
    // scale, and since it compares false with any number, a test for "error larger than value"
    // alone would not colour it.
    for (const bool scaled : {false, true}) {
        results.errorsScaledBySigma = scaled;
        const FitResultsRows rows = mox::panels::fitResultsRows(input);
        ASSERT_EQ(rows.parameters.size(), 2u);
        EXPECT_EQ(rows.parameters[0].error, scaled ? "0.5" : "1");
        EXPECT_EQ(rows.parameters[1].error, "ND");
        EXPECT_EQ(rows.parameters[1].errorColor, "darkRedText");
    }
}

// N is the number of fitted parameters plus the degrees of freedom, here 1 + 2 = 3. The domain
// chooses between the two titles: 1 is a single experiment, while 0 and 2 read as multiple.
TEST(FitResultsRows, TitleAndStatusLine)
{
    struct Case {
        int domain;
        bool settingsChanged;
        fitting::FitResults::StopReason stop;
        const char* title;
        const char* status;
    };
    using Stop = fitting::FitResults::StopReason;
    // In the last case both reasons for a status hold, and the changed settings take precedence
    // over the interruption. A converged fit with unchanged settings leaves the line empty.
    const Case cases[] = {
        {1, false, Stop::Converged, " Last Fit Results: Single Experiment (N=3, DoF=2)", ""},
        {2, false, Stop::UserAborted, " Last Fit Results: Multiple Experiments (N=3, DoF=2)",
         "Fit interrupted by user."},
        {0, true, Stop::UserAborted, " Last Fit Results: Multiple Experiments (N=3, DoF=2)",
         "Settings have changed since this fit was computed."},
    };
    fitting::FitResults results = baseResults();
    results.parameters = {parameter("k+1", 1.0, 0.1)};
    const kinetics::System model;
    const fitting::FitConfig config;
    for (const Case& c : cases) {
        // The results are shared by the cases; the stop reason is the one field that varies, so it
        // is set on every pass.
        results.stopReason = c.stop;
        mox::panels::FitResultsRowsInput input{&results, &config, &model, {}, 0, c.domain, c.settingsChanged};
        const FitResultsRows rows = mox::panels::fitResultsRows(input);
        EXPECT_EQ(rows.title, c.title);
        EXPECT_EQ(rows.status, c.status);
    }
}

// The model decides how a rate is read: the fit holds just k-1, and its partner k+1 is taken from
// the model. Value and error are both converted, and the rate's unit is dropped.
TEST(FitResultsRows, ARateOfAPHPairIsShownAsAPKa)
{
    // E + pH = EH: the forward reaction takes up pH, so the pair reads as a
    // pKa = log10(k_on / k_off x 1e6) with k_on the model's current forward rate.
    kinetics::System model = kinetics::simtest::makeModel("E + pH = EH", {{1.0}}, {"EH"});
    // Sets k+1, the k_on of the formula. It is not among the fitted parameters, so the pKa depends
    // on the model being current.
    kinetics::simtest::setRate(model, 0, 100.0);
    fitting::FitResults results = baseResults();
    // Keeps the error scale at 1, so the expected error below starts from 0.23 itself.
    results.errorsScaledBySigma = true;
    results.parameters = {parameter("k-1", 10.0, 0.23)};
    const fitting::FitConfig config;
    mox::panels::FitResultsRowsInput input{&results, &config, &model, {}, 0, 1, false};

    const FitResultsRows rows = mox::panels::fitResultsRows(input);
    ASSERT_EQ(rows.parameters.size(), 1u);
    EXPECT_EQ(rows.parameters[0].name, "");
    // 100 / 10 x 1e6 = 1e7, whose log10 is 7.
    EXPECT_EQ(rows.parameters[0].value, "7");
    // d(log10 x) = dx / (x ln 10).
    EXPECT_EQ(rows.parameters[0].error, fmt::format("{:g}", 0.23 / (10.0 * std::log(10.0))));

    // A pKa has no rate unit.
    EXPECT_EQ(rows.parameters[0].unit, "");

    // Without a pH species the same name is a plain rate.
    const kinetics::System plain = kinetics::simtest::makeModel("E + H = EH", {{1.0}}, {"EH"});
    // Only the model is swapped; the same results now give an ordinary row, because H is not the
    // species name pH.
    input.model = &plain;
    EXPECT_EQ(mox::panels::fitResultsRows(input).parameters[0].name, "k-1");
}

// Rate constants carry the unit of their reaction's order: E + S = ES = E + P
// has a second-order k+1 and first-order k-1, k+2 and k-2... second order again.
TEST(FitResultsRows, RateConstantsNameTheirUnits)
{
    // The unit follows from how many species stand on the side a rate starts from: two for k+1 (E
    // + S) and k-2 (E + P), one for k-1 and k+2 (both from ES).
    const kinetics::System model = kinetics::simtest::makeModel("E + S = ES = E + P", {{1.0}}, {"P"});
    fitting::FitResults results = baseResults();
    results.errorsScaledBySigma = true;
    results.parameters = {parameter("k+1", 1.0, 0.1), parameter("k-1", 1.0, 0.1), parameter("k+2", 1.0, 0.1),
                          parameter("k-2", 1.0, 0.1), parameter("c0", 1.0, 0.1, true, Kind::ObservableConstant)};
    const fitting::FitConfig config;
    mox::panels::FitResultsRowsInput input{&results, &config, &model, {}, 0, 1, false};
    std::vector<std::string> units;
    for (const FitParameterRow& row : mox::panels::fitResultsRows(input).parameters) units.push_back(row.unit);
    // \xB5 is the micro sign as a single Latin-1 byte, not UTF-8. The escape ends there because M
    // is not a hexadecimal digit; a letter from A to F in its place would be read as part of it.
    EXPECT_EQ(units, (std::vector<std::string>{"1/(\xB5M s)", "1/s", "1/s", "1/(\xB5M s)", ""}));
}

// Every other parameter with a unit names it: activation energies in the
// unit the model holds them in (the kcal switch), temperatures and voltages
// in the program's units; the rate dependence's other half, constants and
// charges have none.
TEST(FitResultsRows, ActivationEnergiesConditionsAndConcentrationsNameTheirUnits)
{
    // Not const, unlike the models of most tests here, because the loop below flips its energy
    // unit.
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
    fitting::FitResults results = baseResults();
    results.errorsScaledBySigma = true;
    // k+1_Ea and k+1_To share one kind, so the unit cannot come from the kind alone: the name has
    // to tell the energy from its partner, which has no unit.
    results.parameters = {parameter("k+1_Ea", 50.0, 1.0, true, Kind::ActivationEnergy),
                          parameter("k+1_To", 1.0, 0.1, true, Kind::ActivationEnergy),
                          parameter("temperature_e0_m0", 298.0, 1.0, true, Kind::Temperature),
                          parameter("voltage_e0_m0", -80.0, 1.0, true, Kind::Voltage),
                          parameter("z+1", 0.5, 0.1, true, Kind::VoltageCoefficient),
                          parameter("c0", 1.0, 0.1, true, Kind::ObservableConstant)};
    const fitting::FitConfig config;
    for (const bool kcal : {false, true}) {
        // The switch changes the name of the unit only for the energy; the other five entries must
        // be the same on both passes.
        model.metadata.ea_kcal = kcal;
        mox::panels::FitResultsRowsInput input{&results, &config, &model, {}, 0, 1, false};
        std::vector<std::string> units;
        for (const FitParameterRow& row : mox::panels::fitResultsRows(input).parameters) units.push_back(row.unit);
        EXPECT_EQ(units, (std::vector<std::string>{kcal ? "kcal/mol" : "kJ/mol", "", "K", "mV", "", ""}));
    }
    // Relies on the loop's last pass, which left ea_kcal true.
    EXPECT_EQ(mox::panels::activationEnergyTitle(model), "Ea kcal/mol");
}

// One distinct named type gives its own name, and several give Mixed Sigma. The two flags are
// worked out separately, and both are false when normalised and unnormalised types meet.
TEST(FitNormalization, LabelFromTheDistinctTypes)
{
    // A code without a name, as a stored integer might hold. It adds nothing to the label but
    // still counts as normalised.
    const auto unknown = static_cast<normalizeType>(9);
    struct Case {
        std::vector<normalizeType> types;
        FitNormalization expected;
    };
    // With an empty list nothing contradicts either flag, so both are true, and the label falls
    // back to Mixed Sigma. Repeated types count once.
    const Case cases[] = {
        {{}, {"Mixed Sigma", true, true}},
        {{normalizeType::Sigma, normalizeType::Sigma}, {"Sigma", true, false}},
        {{normalizeType::None}, {"None", false, true}},
        {{normalizeType::MaxData}, {"MaxData", true, false}},
        {{normalizeType::SigmaAvgAFitFamily, normalizeType::SigmaAvg}, {"Mixed Sigma", true, false}},
        {{normalizeType::None, normalizeType::SigmaAvgExternal}, {"Mixed Sigma", false, false}},
        // Unknown codes are not named, yet they are normalised.
        {{normalizeType::SigmaAvgAFit, unknown}, {"SigmaAvgAFit", true, false}},
    };
    for (const Case& c : cases) {
        const FitNormalization got = mox::panels::combineFitNormalizationTypes(c.types);
        EXPECT_EQ(got.label, c.expected.label);
        EXPECT_EQ(got.allNormalized, c.expected.allNormalized) << got.label;
        EXPECT_EQ(got.noneNormalized, c.expected.noneNormalized) << got.label;
    }
}

// The types are gathered from experiments that belong to the fit and have a fitted observable,
// then combined into one label. The steps build on each other, so their order matters.
TEST(FitNormalization, ReadsTheFittedObservablesOfTheFitsExperiments)
{
    xcore::document::ProjectDocument document;
    mox::session::test::loadEquilibriumProject(document, 3);
    // A reference, so the edits below reach the model that the label is read from.
    kinetics::System& model = document.model;
    fitting::FitConfig config;
    fitting::FitResults results;
    // Two of the three experiments; the third serves to show that an outsider has no influence.
    results.experimentIds = {model.experiments[0].id, model.experiments[1].id};
    // Captures by reference and computes afresh on each call, so it sees every edit made in
    // between.
    auto label = [&] { return mox::panels::getCombinedFitNormalizationModern(model, config, results).label; };

    // Nothing fitted yet.
    EXPECT_EQ(label(), "Mixed Sigma");

    // Marked on all three, so that the third is left out because of its id and not for lack of a
    // fitted observable.
    for (kinetics::Experiment& e : model.experiments) e.metadata.fitObservables[0] = true;
    model.experiments[0].metadata.intValues["sigmaNormalizeTypeForFit"] = 2;
    model.experiments[1].metadata.intValues["sigmaNormalizeTypeForFit"] = 2;
    // The third experiment is not part of the fit.
    model.experiments[2].metadata.intValues["sigmaNormalizeTypeForFit"] = 6;
    EXPECT_EQ(label(), "SigmaAvg");

    // Type 0 is unnormalised. Next to the 2 of the first experiment it makes both flags false.
    model.experiments[1].metadata.intValues["sigmaNormalizeTypeForFit"] = 0;
    const FitNormalization mixed = mox::panels::getCombinedFitNormalizationModern(model, config, results);
    EXPECT_EQ(mixed.label, "Mixed Sigma");
    EXPECT_FALSE(mixed.allNormalized);
    EXPECT_FALSE(mixed.noneNormalized);

    // A homogeneous fit uses the configuration's type everywhere.
    config.forceHomogeneous = true;
    // Overrides the stored 2 and 0, which would otherwise still give Mixed Sigma.
    config.normalization = normalizeType::MaxData;
    EXPECT_EQ(label(), "MaxData");
}

}  // namespace
