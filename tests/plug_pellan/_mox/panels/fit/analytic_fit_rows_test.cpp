// The analytic panels' parameter rows, guess-curve windows and data source.

#include "plug_pellan/_mox/panels/fit/analytic_fit_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using mox::panels::AnalyticTimeWindow;
using mox::panels::LayoutButton;

// Checks how the analytic fit panels turn parameter tables, traces and experiments into what they
// show. Small helpers build a table or a trace with a chosen end time, and the tests hand these to
// free functions and compare the returned values. The display order comes back as indices into the
// table, which the label helper follows, so a wrong label list can stem from the order or from the
// naming. Guess windows are pairs of start and end time, and the data source is the number 1 or 2.
std::vector<std::string> shownLabels(const fitting::AnalyticFitParams& table)
{
    std::vector<std::string> labels;
    for (const int i : mox::panels::analyticParamDisplayOrder(table))
        labels.push_back(mox::panels::analyticParamLabel(table.params[static_cast<std::size_t>(i)].name));
    return labels;
}

fitting::AnalyticFitParams tableOf(fitting::AnalyticType type, int degree = 3)
{
    fitting::AnalyticFitParams table;
    table.initForType(type, degree);
    return table;
}

TEST(AnalyticParamRows, TheConstantTermComesFirst)
{
    using T = fitting::AnalyticType;
    // The default degree of 3 gives the constant and three further coefficients, hence four
    // labels.
    EXPECT_EQ(shownLabels(tableOf(T::Polynomial)), (std::vector<std::string>{"a0", "a1", "a2", "a3"}));
    EXPECT_EQ(shownLabels(tableOf(T::Exp1)), (std::vector<std::string>{"a0", "a1", "b1"}));
    EXPECT_EQ(shownLabels(tableOf(T::Linear)), (std::vector<std::string>{"a0", "b"}));
    // No constant term: table order.
    EXPECT_EQ(shownLabels(tableOf(T::MichaelisMenten)), (std::vector<std::string>{"kcat", "Km"}));
    EXPECT_TRUE(shownLabels(tableOf(T::None)).empty());
}

TEST(AnalyticParamRows, AConstantNamedCIsShownAsA0AndTheLastOfSeveralLeads)
{
    fitting::AnalyticFitParams table;
    table.type = fitting::AnalyticType::Exp1;
    table.params = {{"k", 1.0, 0}, {"c", 2.0, 0}, {"x", 3.0, 0}};
    EXPECT_EQ(shownLabels(table), (std::vector<std::string>{"a0", "k", "x"}));
    // Both "C" and "a0" count as constants here. The last one, index 2, moves to the front, while
    // "C" stays in table order with "k", which gives 2, 0, 1.
    table.params = {{"C", 1.0, 0}, {"k", 2.0, 0}, {"a0", 3.0, 0}};
    EXPECT_EQ(mox::panels::analyticParamDisplayOrder(table), (std::vector<int>{2, 0, 1}));
}

kinetics::Trace endingAt(double last)
{
    // The time of the last column is what matters to the window tests; the values are arbitrary.
    kinetics::Trace trace(1, 2);
    trace.addColumn(0.0, {1.0});
    trace.addColumn(last, {0.5});
    return trace;
}

TEST(AnalyticGuessWindow, ACollectionGivesItsFitWindowCutAtItsLongestTrace)
{
    kinetics::TraceRepository repository;
    kinetics::TraceCollectionInfo limited;
    limited.traceIds = {repository.add(endingAt(30.0)), repository.add(endingAt(12.0))};
    // The fit window asks for 2 to 50, but the longer of the two traces stops at 30, so the
    // expected window is 2 to 30.
    limited.doubleMetadata["fitTimeBegin"] = 2.0;
    limited.doubleMetadata["fitTimeEnd"] = 50.0;
    const int limitedId = repository.addCollection(limited);
    kinetics::TraceCollectionInfo open;
    open.traceIds = {repository.add(endingAt(7.0))};
    const int openId = repository.addCollection(open);
    // Copied from the open collection, so it shares the trace ending at 7. Its own end of 3 lies
    // inside that trace and is kept, and the missing begin counts as 0.
    kinetics::TraceCollectionInfo shortEnd = open;
    shortEnd.doubleMetadata["fitTimeEnd"] = 3.0;
    const int shortEndId = repository.addCollection(shortEnd);
    const int emptyId = repository.addCollection(kinetics::TraceCollectionInfo{});

    EXPECT_EQ(mox::panels::analyticCollectionGuessWindow(repository, limitedId), (AnalyticTimeWindow{2.0, 30.0}));
    EXPECT_EQ(mox::panels::analyticCollectionGuessWindow(repository, openId), (AnalyticTimeWindow{0.0, 7.0}));
    EXPECT_EQ(mox::panels::analyticCollectionGuessWindow(repository, shortEndId), (AnalyticTimeWindow{0.0, 3.0}));
    // With no trace to measure, the window falls back to 0 to 1, and an unknown collection id does
    // the same.
    EXPECT_EQ(mox::panels::analyticCollectionGuessWindow(repository, emptyId), (AnalyticTimeWindow{0.0, 1.0}));
    EXPECT_EQ(mox::panels::analyticCollectionGuessWindow(repository, 999), (AnalyticTimeWindow{0.0, 1.0}));
}

TEST(AnalyticGuessWindow, AnExperimentGivesItsWholeDuration)
{
    const kinetics::System model = kinetics::simtest::makeModel("A = B", {{10.0}, {4.0, 6.5}}, {"B"});
    EXPECT_EQ(mox::panels::analyticExperimentGuessWindow(model, 0), (AnalyticTimeWindow{0.0, 10.0}));
    // The durations of the mixing steps add up: 4 + 6.5 = 10.5. Indices outside the two
    // experiments, -1 and 2, get the fallback of 0 to 1.
    EXPECT_EQ(mox::panels::analyticExperimentGuessWindow(model, 1), (AnalyticTimeWindow{0.0, 10.5}));
    EXPECT_EQ(mox::panels::analyticExperimentGuessWindow(model, -1), (AnalyticTimeWindow{0.0, 1.0}));
    EXPECT_EQ(mox::panels::analyticExperimentGuessWindow(model, 2), (AnalyticTimeWindow{0.0, 1.0}));
}

TEST(AnalyticDataSource, RawDataIsMeasuredAndTheObservablePanelFollowsItsButtons)
{
    struct Case {
        bool repository;
        LayoutButton simulated;
        LayoutButton measured;
        int source;
    };
    using B = LayoutButton;
    // Repository data gives 2 even with the simulated button selected. Otherwise 2 needs the
    // measured button selected and the simulated one not selected; both selected, or neither,
    // gives 1.
    for (const Case& c : {Case{true, B::Selected, B::Clear, 2}, Case{false, B::Selected, B::Clear, 1},
                          Case{false, B::Clear, B::Selected, 2}, Case{false, B::Absent, B::Selected, 2},
                          Case{false, B::Selected, B::Selected, 1}, Case{false, B::Clear, B::Clear, 1},
                          Case{false, B::Absent, B::Absent, 1}}) {
        EXPECT_EQ(mox::panels::analyticDataSource(c.repository, c.simulated, c.measured), c.source);
    }
}

}  // namespace
