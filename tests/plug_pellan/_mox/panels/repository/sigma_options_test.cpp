// Sigma options of repository data: the detail area of a trace and of a
// collection, which traces a chosen normalisation changes, and the analytic-fit
// sigmas handed to the session, stored and shown again.

#include "plug_pellan/_mox/panels/repository/sigma_options.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/session_host.h"

namespace {

using mox::panels::SigmaDetailState;
using mox::session::FitSigmaEntry;

// One button per type: "-" disabled, its value text (or "on" without one) when enabled,
// "*" in front when selected.
std::string buttons(const SigmaDetailState& state)
{
    std::string out;
    for (const auto& b : state.types) {
        if (!out.empty()) out += ' ';
        if (b.selected) out += '*';
        out += !b.enabled ? "-" : b.valueText.empty() ? "on" : b.valueText;
    }
    return out;
}

kinetics::Trace oneRow(std::vector<double> values, std::vector<double> sigma = {})
{
    kinetics::Trace t(1, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) t.addColumn(double(i), {values[i]});
    t.sigma() = std::move(sigma);
    return t;
}

kinetics::Trace withStoredType(kinetics::Trace t, int type)
{
    t.properties().intProperties["sigmaNormalizeTypeForFit"] = type;
    return t;
}

class SigmaOptions : public ::testing::Test {
protected:
    kinetics::TraceRepository& repo() { return host.document.repository; }
    mox::session::ProjectSession& session() { return *host.session; }

    int collection(std::vector<int> members)
    {
        kinetics::TraceCollectionInfo c;
        c.traceIds = std::move(members);
        return repo().addCollection(std::move(c));
    }

    testsupport::SessionHost host;
};

TEST(SigmaNormalizeTypeCheck, AcceptsNoneThroughMaxDataOnly)
{
    for (const long long type : {0LL, 1LL, 5LL, 6LL}) EXPECT_TRUE(mox::panels::isSigmaNormalizeType(type)) << type;
    for (const long long type : {-1LL, 7LL, 4294967296LL, LLONG_MIN}) {
        EXPECT_FALSE(mox::panels::isSigmaNormalizeType(type)) << type;
    }
}

TEST_F(SigmaOptions, TraceShowsTheValuesOfItsFirstPointAndItsDisplayedType)
{
    // Without own sigma only None (1) and MaxData (largest value) exist; None is the best type.
    const int plain = repo().add(oneRow({2, -3, 8}));
    SigmaDetailState state = mox::panels::sigmaDetailForTrace(repo(), plain);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.title, "Sigma Options per Trace:");
    EXPECT_FALSE(state.perTraceShown);
    EXPECT_FALSE(state.perTraceSelected);
    EXPECT_EQ(buttons(state), "*1 - - - - - 8");

    // Own sigma: the first value's sigma, the mean over the columns (0.9 / 3), a stored
    // analytic-fit sigma; Sigma is the best type.
    kinetics::Trace sigmaTrace = oneRow({1, 4, 2}, {0.5, 0.2, 0.2});
    sigmaTrace.properties().doubleProperties["sigmaAvgAFit"] = 0.125;
    const int own = repo().add(sigmaTrace);
    EXPECT_EQ(buttons(mox::panels::sigmaDetailForTrace(repo(), own)), "1 *0.5 0.3 - 0.125 - 4");

    // A stored choice wins over the best type; a stored type the trace cannot give selects nothing.
    const int chosen = repo().add(withStoredType(sigmaTrace, 4));
    EXPECT_EQ(buttons(mox::panels::sigmaDetailForTrace(repo(), chosen)), "1 0.5 0.3 - *0.125 - 4");
    const int unsupported = repo().add(withStoredType(sigmaTrace, 3));
    EXPECT_EQ(buttons(mox::panels::sigmaDetailForTrace(repo(), unsupported)), "1 0.5 0.3 - 0.125 - 4");

    // No such trace, or a trace id asked for as a collection: the area is hidden.
    EXPECT_FALSE(mox::panels::sigmaDetailForTrace(repo(), 999).visible);
    EXPECT_FALSE(mox::panels::sigmaDetailForCollection(repo(), plain).visible);
}

TEST_F(SigmaOptions, CollectionEnablesWhatEveryTraceGivesAndSelectsOnlyACommonType)
{
    const kinetics::Trace withSigma = oneRow({1, 2}, {0.1, 0.3});
    struct Case {
        const char* what;
        std::vector<kinetics::Trace> traces;
        std::string expected;
        bool mixed;
    };
    const std::vector<Case> cases = {
        {"no traces", {}, "on on on on on on on", false},
        {"common stored type", {withStoredType(withSigma, 2), withStoredType(withSigma, 2)}, "on on *on - - - on",
         false},
        {"common best type", {withSigma, oneRow({3, 4}, {1, 1})}, "on *on on - - - on", false},
        {"one trace without sigma", {withSigma, oneRow({5})}, "on - - - - - on", true},
    };
    for (const Case& c : cases) {
        std::vector<int> ids;
        for (const kinetics::Trace& t : c.traces) ids.push_back(repo().add(t));
        const SigmaDetailState state = mox::panels::sigmaDetailForCollection(repo(), collection(ids));
        EXPECT_TRUE(state.visible) << c.what;
        EXPECT_EQ(state.title, "Sigma Options per Experiment:") << c.what;
        EXPECT_TRUE(state.perTraceShown) << c.what;
        EXPECT_EQ(state.perTraceSelected, c.mixed) << c.what;
        EXPECT_EQ(buttons(state), c.expected) << c.what;
    }
    EXPECT_FALSE(mox::panels::sigmaDetailForCollection(repo(), 999).visible);
}

TEST_F(SigmaOptions, ChoiceChangesOnlyTracesWhoseStoredTypeDiffers)
{
    // Displayed types 1, 0 (no stored type, no sigma) and 6; 999 no longer exists.
    const int a = repo().add(withStoredType(oneRow({1, 2}, {0.1, 0.3}), 1));
    const int b = repo().add(oneRow({5, 6}));
    const int c = repo().add(withStoredType(oneRow({7, 8}), 6));
    const int mixed = collection({a, 999, b, c});
    const std::vector<int>& members = repo().getCollection(mixed)->traceIds;
    EXPECT_TRUE(mox::panels::sigmaDetailForCollection(repo(), mixed).perTraceSelected);

    // A trace without a stored type changes with any choice: it is weighted by its best type.
    EXPECT_EQ(mox::panels::tracesChangedBySigmaChoice(repo(), members, 6), (std::vector<std::int32_t>{a, b}));
    EXPECT_EQ(mox::panels::tracesChangedBySigmaChoice(repo(), members, 1), (std::vector<std::int32_t>{b, c}));
    EXPECT_TRUE(mox::panels::tracesChangedBySigmaChoice(repo(), {c}, 6).empty());
    EXPECT_TRUE(mox::panels::tracesChangedBySigmaChoice(repo(), members, 7).empty());
    EXPECT_TRUE(mox::panels::tracesChangedBySigmaChoice(repo(), members, -1).empty());

    // Choosing None for the collection: one command per differing trace, then the marker clears.
    const std::vector<std::int32_t> changed = mox::panels::tracesChangedBySigmaChoice(repo(), members, 0);
    EXPECT_EQ(changed, (std::vector<std::int32_t>{a, b, c}));
    for (const std::int32_t id : changed) session().apply(mox::session::SetTraceSigmaNormalizeType{{id}, 0});
    const SigmaDetailState after = mox::panels::sigmaDetailForCollection(repo(), mixed);
    EXPECT_FALSE(after.perTraceSelected);
    EXPECT_EQ(buttons(after), "*on - - - - - on");
    EXPECT_TRUE(mox::panels::tracesChangedBySigmaChoice(repo(), members, 0).empty());
}

fitting::FitResults fitResult(double sigma, int dof, int fittedParameters)
{
    fitting::FitResults r;
    r.sigma = sigma;
    r.dof = dof;
    r.parameters.resize(static_cast<std::size_t>(fittedParameters) + 1);
    for (int i = 0; i < fittedParameters; ++i) r.parameters[static_cast<std::size_t>(i)].wasFit = true;
    return r;
}

void expectEntries(const std::vector<FitSigmaEntry>& actual, const std::vector<FitSigmaEntry>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].traceId, expected[i].traceId) << i;
        EXPECT_DOUBLE_EQ(actual[i].sigmaAvg, expected[i].sigmaAvg) << i;
        EXPECT_EQ(actual[i].normalizeType, expected[i].normalizeType) << i;
    }
}

TEST_F(SigmaOptions, FitOfOneTraceOrOfTracesTogetherStoresOnlyTheOverallSigma)
{
    EXPECT_FALSE(mox::panels::analyticFitSigmas(fitting::FitResults{}).has_value());

    fitting::FitResults single = fitResult(0.2, 8, 2);
    single.batchIds = {5};
    single.batchResults = {fitResult(0.2, 8, 2)};
    auto assignment = mox::panels::analyticFitSigmas(single);
    ASSERT_TRUE(assignment.has_value());
    expectEntries(assignment->command.entries, {{5, 0.2, 4}});
    EXPECT_TRUE(assignment->command.familyEntries.empty());
    EXPECT_FALSE(assignment->familySigma.has_value());

    // Several traces in one fit (no per-trace results): each takes the overall sigma.
    fitting::FitResults together = fitResult(0.7, 40, 3);
    together.batchIds = {3, -1, 4};
    assignment = mox::panels::analyticFitSigmas(together);
    ASSERT_TRUE(assignment.has_value());
    expectEntries(assignment->command.entries, {{3, 0.7, 4}, {4, 0.7, 4}});
    EXPECT_TRUE(assignment->command.familyEntries.empty());
}

TEST_F(SigmaOptions, TraceByTraceFitStoresOwnSigmasAndThePointWeightedMean)
{
    const int t3 = repo().add(oneRow({1, 2}));
    const int t4 = repo().add(oneRow({3, 4}));
    const int t6 = repo().add(oneRow({5, 6}));
    // Points: 8+2, (skipped), 28+2, 17+3; mean = (0.1*10 + 0.4*30 + 0.2*20) / 60 = 17/60.
    fitting::FitResults series = fitResult(0.2, 17, 3);
    series.batchIds = {t3, -1, t4, t6};
    series.batchResults = {fitResult(0.1, 8, 2), fitResult(9.0, 100, 1), fitResult(0.4, 28, 2), fitResult(0.2, 17, 3)};
    const auto assignment = mox::panels::analyticFitSigmas(series);
    ASSERT_TRUE(assignment.has_value());
    const double mean = 17.0 / 60.0;
    expectEntries(assignment->command.entries, {{t3, 0.1, 4}, {t4, 0.4, 4}, {t6, 0.2, 4}});
    expectEntries(assignment->command.familyEntries, {{t3, mean, 5}, {t4, mean, 5}, {t6, mean, 5}});
    ASSERT_TRUE(assignment->familySigma.has_value());
    EXPECT_DOUBLE_EQ(*assignment->familySigma, mean);

    // Stored through the session, each trace shows its own sigma and selects the family mean.
    session().apply(assignment->command);
    EXPECT_EQ(buttons(mox::panels::sigmaDetailForTrace(repo(), t4)), "1 - - - 0.4 *0.283333 4");

    // Fits without fitted points give a family mean of 0, not a division by zero.
    fitting::FitResults empty = fitResult(0.0, 0, 0);
    empty.batchIds = {t3, t4};
    empty.batchResults = {fitResult(0.5, 0, 0), fitResult(0.6, 0, 0)};
    const auto none = mox::panels::analyticFitSigmas(empty);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->familySigma, 0.0);
}

}  // namespace
