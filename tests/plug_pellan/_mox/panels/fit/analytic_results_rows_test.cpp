// The analytic results panels: how many, whose results each shows, the
// statistics and parameter rows with scaled errors, series texts and title.

#include "plug_pellan/_mox/panels/fit/analytic_results_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using mox::panels::FitParameterRow;
using Row = std::pair<std::string, std::string>;

// Checks the text rows and panel counts that present analytic fit results. Hand-filled results go
// through the row builder, whose output is compared as finished strings, so number formatting, row
// order and left-out rows are tested together. Other tests cover how many panels appear, when each
// panel shows its own member's results, and how titles, series texts and concentrations are
// written. The concentration checks look traces up by id in a repository, so the traces must be
// added before the collections that name them.
fitting::FitResults::ParameterResult param(const char* name, double value, double error, bool fitted = true)
{
    fitting::FitResults::ParameterResult p;
    p.name = name;
    p.value = value;
    p.error = error;
    p.wasFit = fitted;
    return p;
}

std::vector<Row> statistics(const mox::panels::AnalyticResultsPanelRows& rows)
{
    // Pairs compare as a whole list, so a missing, extra or misplaced row fails the test as surely
    // as a wrong value.
    std::vector<Row> out;
    for (const auto& r : rows.statistics) out.emplace_back(r.label, r.value);
    return out;
}

// chi2 18 over 2 degrees of freedom: sqrt(18 / 2) = 3.
fitting::FitResults poorFit()
{
    fitting::FitResults r;
    r.chi2 = 18.0;
    r.dof = 2;
    r.sigma = 0.75;
    r.gammaQ = 0.125;
    // The constant "c" stands last so that moving it to the front is visible, and the unfitted "x"
    // must neither get a row nor count towards N.
    r.parameters = {param("a1", 2.0, 0.25), param("b1", 0.5, 0.7), param("a2", 4.0, 0.0), param("x", 1.0, 0.1, false),
                    param("c", -1.5, 0.5)};
    return r;
}

TEST(AnalyticResultsRows, StatisticsAndParametersWithErrorsScaledByTheFit)
{
    // With errors not already scaled by sigma, each is multiplied by sqrt(chi2 / dof) = 3, so the
    // 0.25 of "a1" becomes 0.75.
    const auto rows = mox::panels::analyticResultsPanelRows(poorFit(), false, "None", true);
    EXPECT_DOUBLE_EQ(rows.errorScale, 3.0);
    // Two data points past the four fitted parameters.
    EXPECT_EQ(statistics(rows), (std::vector<Row>{{"N", "6"},
                                                  {"DoF", "2"},
                                                  {"Chi2", "18 None"},
                                                  {"Chi2/DoF", "9"},
                                                  {"p-Value", "0.125"},
                                                  {"Sigma", "0.75"}}));
    // The constant's error is 0.5 * 3 = 1.5, equal to the size of its value -1.5 and so not
    // highlighted. That of "b1" is 0.7 * 3 = 2.1, above 0.5. An error of zero is written as ND and
    // highlighted too.
    const std::vector<FitParameterRow> expected = {
        {"a0", "-1.5", "1.5", ""},
        {"a1", "2", "0.75", ""},
        // An error larger than the value itself is highlighted.
        {"b1", "0.5", "2.1", "darkRedText"},
        {"a2", "4", "ND", "darkRedText"},
    };
    ASSERT_EQ(rows.parameters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows.parameters[i].name, expected[i].name) << i;
        EXPECT_EQ(rows.parameters[i].value, expected[i].value) << i;
        EXPECT_EQ(rows.parameters[i].error, expected[i].error) << i;
        EXPECT_EQ(rows.parameters[i].errorColor, expected[i].errorColor) << i;
    }
}

TEST(AnalyticResultsRows, ErrorsScaledBySigmaOrWithoutDegreesOfFreedomStayAsTheyAre)
{
    const auto scaled = mox::panels::analyticResultsPanelRows(poorFit(), true, "Sigma", false);
    EXPECT_DOUBLE_EQ(scaled.errorScale, 1.0);
    // Index 1 is "a1", because the constant term has taken index 0.
    EXPECT_EQ(scaled.parameters[1].error, "0.25");
    // Without the switch there is no Chi2/DoF or p-Value row.
    EXPECT_EQ(statistics(scaled),
              (std::vector<Row>{{"N", "6"}, {"DoF", "2"}, {"Chi2", "18 Sigma"}, {"Sigma", "0.75"}}));

    fitting::FitResults exact = poorFit();
    // With zero degrees of freedom the ratio has no meaning, so the row shows 0 and the error
    // scale stays 1 instead of becoming infinite.
    exact.dof = 0;
    const auto rows = mox::panels::analyticResultsPanelRows(exact, false, "None", true);
    EXPECT_DOUBLE_EQ(rows.errorScale, 1.0);
    EXPECT_EQ(statistics(rows)[3], (Row{"Chi2/DoF", "0"}));
    EXPECT_EQ(rows.parameters[1].error, "0.25");
}

TEST(AnalyticResultsRows, AnUnfittedConstantTermGetsNoRowAndOnlyTheFirstCounts)
{
    fitting::FitResults r;
    // The first constant, "a0", takes the constant's place but was not fitted, so it gets no row.
    // "C" is fitted, yet as a second constant it is dropped as well, which leaves "b".
    r.parameters = {param("a0", 3.0, 0.1, false), param("b", 2.0, 0.1), param("C", 9.0, 0.1)};
    const auto rows = mox::panels::analyticResultsPanelRows(r, false, "None", false);
    ASSERT_EQ(rows.parameters.size(), 1u);
    EXPECT_EQ(rows.parameters[0].name, "b");
}

TEST(AnalyticResultsPanels, CountAndPerMemberResults)
{
    fitting::FitResults none;
    fitting::FitResults four;
    four.batchResults.resize(4);
    four.batchIds = {1, 2, 3, 4};
    // Four ids without any member results: enough to set the panel count, but not enough for
    // panels to show results of their own.
    fitting::FitResults idsOnly;
    idsOnly.batchIds = {7, 8, 9, 10};
    struct Case {
        bool repository;
        int members;
        const fitting::FitResults* results;
        int panels;
    };
    // For repository data the batch size wins over the member count, as in 1 member and 4 results
    // giving 4 panels. Otherwise the member count decides and the batch is ignored. Zero members
    // still give one panel.
    for (const Case& c : {Case{true, 1, &four, 4}, Case{true, 3, &idsOnly, 4}, Case{true, 3, &none, 3},
                          Case{true, 0, &none, 1}, Case{false, 3, &four, 3}, Case{false, 0, &four, 1}}) {
        EXPECT_EQ(mox::panels::analyticResultsPanelCount(c.repository, c.members, *c.results), c.panels)
            << c.repository << " " << c.members;
    }
    EXPECT_TRUE(mox::panels::analyticPerMemberResults(4, four));
    // The panel count must equal the number of member results, so 3 panels against 4 results is
    // refused. A single result is refused too, even though the counts match.
    EXPECT_FALSE(mox::panels::analyticPerMemberResults(3, four));
    EXPECT_FALSE(mox::panels::analyticPerMemberResults(4, idsOnly));
    fitting::FitResults one;
    one.batchResults.resize(1);
    EXPECT_FALSE(mox::panels::analyticPerMemberResults(1, one));
}

TEST(AnalyticResultsTexts, TitleSeriesTextAndConcentrations)
{
    // Three significant digits, not three decimals: 0.000123456 keeps 0.000123 and 2.71828 becomes
    // 2.72.
    EXPECT_EQ(mox::panels::analyticResultsTitle(0.000123456), "Fit Results: (Total Chi2=0.000123)");
    EXPECT_EQ(mox::panels::analyticResultsTitle(2.71828), "Fit Results: (Total Chi2=2.72)");
    EXPECT_EQ(mox::panels::analyticMemberSeriesText("Concentration 5", 0), "Concentration 5\n");
    // An empty label falls back to a number counted from one, so index 2 reads as trace 3.
    EXPECT_EQ(mox::panels::analyticMemberSeriesText("", 2), "Data Trace 3\n");

    kinetics::TraceRepository repository;
    kinetics::Trace withValue(1, 1);
    // The property has to be set before the trace is moved into the repository, since the local
    // object must not be relied on afterwards.
    withValue.properties().doubleProperties["concentration"] = 2.5;
    const int a = repository.add(std::move(withValue));
    const int b = repository.add(kinetics::Trace(1, 1));
    kinetics::TraceCollectionInfo series;
    series.traceIds = {a};
    series.intMetadata["concSeries"] = 1;
    repository.addCollection(series);
    kinetics::TraceCollectionInfo plain;
    plain.traceIds = {b};
    repository.addCollection(plain);

    // The result keeps one slot per requested id, in request order. A trace without a
    // concentration and the unknown id 999 both leave an empty slot instead of shortening the
    // list.
    const auto values = mox::panels::fittedTraceConcentrations(repository, {a, b, 999});
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], std::optional<std::string>("2.5"));
    EXPECT_FALSE(values[1]);
    EXPECT_FALSE(values[2]);
    EXPECT_TRUE(mox::panels::traceInConcentrationSeries(repository, a));
    EXPECT_FALSE(mox::panels::traceInConcentrationSeries(repository, b));
}

}  // namespace
