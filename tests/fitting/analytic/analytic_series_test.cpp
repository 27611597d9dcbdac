/*
 * Checks the path from stored or simulated curves to a finished series of analytic fits. The
 * extraction tests hand small traces to prepareAnalyticFit and extractFromTrace and compare the
 * points, sigmas, start values and series values that come back. The series test skips extraction
 * and feeds the runner inputs built from a known exponential, so an error in one stage does not
 * hide in the other. Each test builds its own repository, model and config, so nothing is shared
 * between tests and their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fitting/analytic/analytic_series.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace fitting {
namespace {

using T = AnalyticType;
constexpr int kExp1Code = 2;  // the older function code of one exponential

// Builds a trace with one observable row, one column per time. The loop runs over t and indexes y
// without a check, so y needs at least as many values as t.
kinetics::Trace traceOf(const std::vector<double>& t, const std::vector<double>& y)
{
    kinetics::Trace trace(1);
    for (std::size_t i = 0; i < t.size(); ++i) trace.addColumn(t[i], {y[i]});
    return trace;
}

TEST(AnalyticSeriesInputs, RawSelectionWindowsAndTable)
{
    kinetics::TraceRepository repo;
    kinetics::Trace a = traceOf({-2, -1, 0, 1, 2, 3}, {0, 0, 0, 1, 1.5, 1.7});
    a.properties().doubleProperties["concentration"] = 2.5;
    const int idA = repo.add(a);
    const int idB = repo.add(traceOf({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}));
    kinetics::TraceCollectionInfo c;
    // Neither -1 nor 999 names a stored trace. Both have to be skipped without ending the
    // preparation, which leaves two inputs in list order.
    c.traceIds = {idA, -1, 999, idB};
    const int cid = repo.addCollection(c);
    // This collection holds no traces; it exists only to lend its time window to a trace selected
    // from elsewhere.
    kinetics::TraceCollectionInfo windowed;
    windowed.doubleMetadata["fitTimeBegin"] = 1.0;
    windowed.doubleMetadata["fitTimeEnd"] = 2.0;
    const int wid = repo.addCollection(windowed);

    const kinetics::System model;
    const kinetics::SimulationState sim;
    const FitConfig config;
    AnalyticFitParams table;
    table.initForType(T::Exp1, 3);
    table.params[1].value = 0.7;
    // Constraint 1 marks the row as fixed; it must reappear as the true entry in the middle of
    // fixedMask.
    table.params[1].constraint = 1;

    // The collection id is valid here, so the selection kind alone makes the setup empty.
    for (int kind : {0, 3}) {
        const auto s = prepareAnalyticFit(model, repo, sim, true, {kind, cid, -1}, 0, 0, kExp1Code, config, nullptr);
        EXPECT_TRUE(s.empty);
        EXPECT_TRUE(s.inputs.empty());
    }
    // Kind 1 selects a whole collection; an unknown collection id gives an empty setup instead of
    // an exception.
    EXPECT_TRUE(prepareAnalyticFit(model, repo, sim, true, {1, 12345, -1}, 0, 0, kExp1Code, config, nullptr).empty);

    const auto all = prepareAnalyticFit(model, repo, sim, true, {1, cid, -1}, 0, 0, kExp1Code, config, &table);
    ASSERT_EQ(all.inputs.size(), 2u);
    EXPECT_FALSE(all.empty);
    const AnalyticFitInput& first = all.inputs[0];
    // Negative times lie outside the default window.
    EXPECT_EQ(first.x, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(first.traceId, idA);
    EXPECT_EQ(first.seriesValue, 2.5);
    EXPECT_EQ(first.type, T::Exp1);
    EXPECT_TRUE(first.forcePositive);
    EXPECT_TRUE(first.sigmas.empty());
    EXPECT_TRUE(first.weights.empty());
    // The table supplies all three start values, the untouched rows as 0, so a table that is
    // passed in never leaves a gap in the vector.
    EXPECT_EQ(first.startValues, (std::vector<double>{0, 0.7, 0}));
    EXPECT_EQ(first.fixedMask, (std::vector<bool>{false, true, false}));
    // The second trace has no concentration property, and its series value falls back to 0.
    EXPECT_EQ(all.inputs[1].seriesValue, 0.0);

    // One trace under another collection's window.
    const auto one = prepareAnalyticFit(model, repo, sim, true, {2, idB, wid}, 0, 0, kExp1Code, config, nullptr);
    // Kind 2 reads the second field as a trace id and the third as the collection that gives the
    // window. The trace has times 0 to 4; the window 1 to 2 includes both ends and keeps {1, 2}.
    ASSERT_EQ(one.inputs.size(), 1u);
    EXPECT_EQ(one.inputs[0].x, (std::vector<double>{1, 2}));
    // Without a table the start values stay empty, which differs from a vector of zeros: the zeros
    // would be taken as given.
    EXPECT_TRUE(one.inputs[0].startValues.empty());
}

// A concentration series imported with its column headers keeps each value
// as text; generated data stores a number. Either is the point's series value.
TEST(AnalyticSeriesInputs, RawSeriesValueFromANumberOrAHeaderText)
{
    struct Case {
        const char* what;
        std::optional<double> number;
        std::optional<std::string> text;
        double expected;
    };
    const Case cases[] = {
        {"number", 2.5, std::nullopt, 2.5},
        {"header text", std::nullopt, "16", 16.0},
        {"header text with exponent", std::nullopt, "2.5e-3", 2.5e-3},
        {"text that is no number", std::nullopt, "abc", 0.0},
        {"none", std::nullopt, std::nullopt, 0.0},
    };
    kinetics::TraceRepository repo;
    kinetics::TraceCollectionInfo c;
    for (const Case& k : cases) {
        kinetics::Trace t = traceOf({0, 1, 2}, {0, 1, 1.5});
        // Number and text live in separate property maps under the same key, so each case fills at
        // most one of them.
        if (k.number) t.properties().doubleProperties["concentration"] = *k.number;
        if (k.text) t.properties().stringProperties["concentration"] = *k.text;
        c.traceIds.push_back(repo.add(t));
    }
    const int cid = repo.addCollection(c);
    const auto setup = prepareAnalyticFit({}, repo, {}, true, {1, cid, -1}, 0, 0, kExp1Code, FitConfig{}, nullptr);
    // Text that is no number must still produce an input. The size check also protects the loop
    // below, which pairs inputs with cases by position.
    ASSERT_EQ(setup.inputs.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(setup.inputs[i].seriesValue, cases[i].expected) << cases[i].what;
}

TEST(AnalyticSeriesInputs, NormalisationSigmas)
{
    FitConfig config;
    kinetics::Trace zeros = traceOf({0, 1, 2}, {0, 0, 0});
    zeros.properties().intProperties["sigmaNormalizeTypeForFit"] = 6;  // MaxData
    // The largest value is 0, which cannot serve as a divisor, so every sigma becomes 1 and the
    // weights stay finite.
    const auto maxData = extractFromTrace(zeros, kExp1Code, 0, 10, config, 0);
    ASSERT_TRUE(maxData);
    EXPECT_EQ(maxData->sigmas, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(maxData->weights, (std::vector<double>{1, 1, 1}));

    kinetics::Trace peak = traceOf({0, 1, 2}, {1, 4, 2});
    peak.properties().intProperties["sigmaNormalizeTypeForFit"] = 6;
    // The peak of {1, 4, 2} is 4, and this one value is the sigma of all three points.
    EXPECT_EQ(extractFromTrace(peak, kExp1Code, 0, 10, config, 0)->sigmas, (std::vector<double>{4, 4, 4}));
    // Forced homogeneous normalisation overrides the trace's own choice.
    config.forceHomogeneous = true;
    EXPECT_EQ(resolveAnalyticNormType(peak, config), 0);
    EXPECT_TRUE(extractFromTrace(peak, kExp1Code, 0, 10, config, 0)->sigmas.empty());

    EXPECT_FALSE(extractFromTrace(peak, kExp1Code, 0, 10, config, 1));    // no such row
    EXPECT_FALSE(extractFromTrace(peak, 0, 0, 10, config, 0));            // no function
    EXPECT_FALSE(extractFromTrace(peak, kExp1Code, 5, 10, config, 0));    // nothing in the window
}

// One experiment of two mixing steps (0..1, 1..2), simulated observable y = t.
struct TwoStepExperiment {
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0, 1.0}}, {"A"});
    kinetics::SimulationState sim;
    TwoStepExperiment()
    {
        kinetics::ExperimentState state(2, 0, 1);
        state.observables = kinetics::Trace(2);
        // Steps of 0.25 are exact in binary, so the expected times can be compared with ==. The
        // nine points put a sample exactly on the shared boundary t = 1, which is the point the
        // window test is about.
        for (int i = 0; i <= 8; ++i) state.observables.addColumn(0.25 * i, {0.25 * i, 1.0});
        sim.experiments.push_back(std::move(state));
    }
};

TEST(AnalyticSeriesInputs, SimulatedWindowOfAMixingStep)
{
    TwoStepExperiment f;
    FitConfig config;
    config.data = 1;
    struct Case {
        int seriesMixstep;
        std::vector<double> x;
        double xBegin, xEnd;
    };
    // A middle step ends where the next begins: its end point is not fitted; the last step's is.
    for (const Case& c : {Case{0, {0, 0.25, 0.5, 0.75}, 0, 1}, Case{1, {1, 1.25, 1.5, 1.75, 2}, 1, 2}}) {
        f.model.experiments[0].seriesMixstep = c.seriesMixstep;
        // With the raw flag false the points come from the simulation state, so an empty
        // repository and an empty selection are enough.
        const auto s = prepareAnalyticFit(f.model, {}, f.sim, false, {}, 0, 0, kExp1Code, config, nullptr);
        ASSERT_EQ(s.inputs.size(), 1u) << c.seriesMixstep;
        EXPECT_EQ(s.inputs[0].x, c.x) << c.seriesMixstep;
        EXPECT_EQ(s.inputs[0].xBegin, c.xBegin);
        // The times in x stay absolute, for example 1 to 2 in the second step; the start of the
        // step is handed over separately as the offset.
        EXPECT_EQ(s.inputs[0].xOffset, c.xBegin);
        EXPECT_EQ(s.inputs[0].xEnd, c.xEnd);
        EXPECT_EQ(s.inputs[0].experimentId, f.model.experiments[0].id);
    }
    // An observable index outside the trace yields nothing.
    EXPECT_TRUE(prepareAnalyticFit(f.model, {}, f.sim, false, {}, 0, 5, kExp1Code, config, nullptr).empty);
}

// Samples 1.5 * (1 - exp(-k x)) + 0.2 evenly over 0..2. The ripple of -0.001, 0, +0.001 keeps chi2
// above zero, so the sum of chi2 over a series is a real check. The max() avoids dividing by zero
// for a single point. The series value is ten times the trace id, so a mix-up of the two shows.
AnalyticFitInput exp1Input(int points, int traceId, double k)
{
    AnalyticFitInput in;
    in.type = T::Exp1;
    in.forcePositive = true;
    in.traceId = traceId;
    in.seriesValue = traceId * 10.0;
    for (int i = 0; i < points; ++i) {
        const double x = 2.0 * i / std::max(points - 1, 1);
        in.x.push_back(x);
        in.y.push_back(1.5 * (1 - std::exp(-k * x)) + 0.2 + 0.001 * ((i % 3) - 1));
    }
    in.xEnd = 2.0;
    return in;
}

TEST(AnalyticSeries, SeriesKeepsRefusedFitsAndDrawsCurves)
{
    EXPECT_EQ(runAnalyticFitSeries({}, FitConfig{}, false).stopReasonDetail, "Empty series");

    // The middle input has two points for the three parameters of the function, so its fit must be
    // refused while its neighbours still run.
    std::vector<AnalyticFitInput> inputs = {exp1Input(10, 1, 2.0), exp1Input(2, 2, 1.0), exp1Input(12, 3, 3.0)};
    inputs[2].startValues = {1.5, 3.0, 0.2};
    const FitResults series = runAnalyticFitSeries(inputs, FitConfig{}, true);
    ASSERT_EQ(series.batchResults.size(), 3u);
    EXPECT_EQ(series.batchResults[1].stopReasonDetail, "More parameters than data points");
    EXPECT_EQ(series.batchResults[1].chi2, 0.0);
    // The refused fit contributes nothing, but its entry keeps its place so that results, values
    // and ids stay aligned by index.
    EXPECT_NEAR(series.chi2, series.batchResults[0].chi2 + series.batchResults[2].chi2, 1e-15);
    EXPECT_EQ(series.batchValues, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(series.batchIds, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(series.analyticType, static_cast<int>(T::Exp1));
    // The third fit started from its own start values (the refused one had none to chain).
    EXPECT_EQ(series.batchResults[2].parameters[1].initialValue, 3.0);
    EXPECT_NEAR(series.batchResults[2].parameters[1].value, 3.0, 0.05);

    // 10 points over 0..2: the curve runs over 0..2.1 in 200 points and is the fitted function.
    ASSERT_EQ(series.fitTraces.count(1), 1u);
    EXPECT_EQ(series.fitTraces.count(2), 0u);  // no parameters, no curve
    const kinetics::Trace& curve = series.fitTraces.at(1);
    ASSERT_EQ(curve.columnCount(), 200u);
    EXPECT_DOUBLE_EQ(curve.getTime(0), 0.0);
    EXPECT_NEAR(curve.getTime(199), 2.1, 1e-12);
    const auto& p = series.batchResults[0].parameters;
    const double t = curve.getTime(100);
    // The reported second parameter is the rate itself, not the root that is fitted under force
    // positive, so it goes into the exponential unsquared.
    EXPECT_NEAR(curve.getData(100, 0), p[0].value * (1 - std::exp(-p[1].value * t)) + p[2].value, 1e-12);
}

TEST(AnalyticSeries, NormalisationSummaryAndErrorTexts)
{
    struct Case {
        std::vector<int> types;
        const char* text;
        bool all, none;
    };
    // An empty list counts as not normalized. In {-1, 6} the -1 does not make the series mixed,
    // and the unknown type 9 still counts as normalized although its text is "Invalid".
    for (const Case& c : {Case{{}, "None", false, true}, Case{{1, 1}, "Sigma", true, false},
                          Case{{0, 1}, "Mixed Sigma", false, false}, Case{{-1, 6}, "MaxData", true, false},
                          Case{{0, 0}, "None", false, true}, Case{{9}, "Invalid", true, false}}) {
        const auto s = summarizeAnalyticNormalization(c.types);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.allNormalized, c.all) << c.text;
        EXPECT_EQ(s.noneNormalized, c.none) << c.text;
    }
    FitResults::ParameterResult p;
    p.error = 0.5;
    p.errorAvailable = true;
    // The error is scaled by the second argument: 0.5 * 2.0 prints as "1".
    EXPECT_EQ(formatAnalyticErrorForExport(p, 2.0), "1");
    // The error still holds 0.5 here; the flag alone decides that "ND" is printed.
    p.errorAvailable = false;
    EXPECT_EQ(formatAnalyticErrorForExport(p, 2.0), "ND");
}

}  // namespace
}  // namespace fitting
