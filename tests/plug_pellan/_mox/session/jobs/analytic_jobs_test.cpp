// Analytic fit jobs, the analytic parameter tables and evaluated curves.

#include <vector>

#include <gtest/gtest.h>

#include "plug_pellan/_mox/session/jobs/fit_jobs_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/jobs/analytic_jobs.h"

namespace mox::session {
namespace {

// Stored unchanged in the fit config. The accessor test at the end finds 1 and 17 accepted as
// analytic functions, and 0 and 18 not.
constexpr int kLinear = 1;

// A straight line y = -0.5 x + 4 in the repository, fitted as one trace: the
// applied results hold the generating slope and intercept and the target.
TEST(AnalyticJobs, RepositoryLineThroughTheSession)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    fittest::CompletionLog log;
    log.install(host);
    kinetics::Trace line(1);
    // Gives 21 points from x = 0 to x = 10; the last one, i = 20, has y = -0.5 * 10 + 4 = -1.
    for (int i = 0; i <= 20; ++i) line.addColumn(0.5 * i, {-0.5 * (0.5 * i) + 4.0});
    const int traceId = documentForCommands(s).repository.add(std::move(line));
    // Plants a simulated state from an earlier fit, so the check after the apply can show that an
    // analytic result clears it.
    stateOf(s).lastFitOutcome.simulation.states.resize(1);

    StartAnalyticFit command;
    command.repository = true;
    command.function = kLinear;
    command.data = 2;
    command.selection = {2, traceId, -1};
    command.observable = 3;
    command.message = "repo=1";
    command.startTime = 12.5;
    const std::uint64_t config = stateOf(s).fitConfigRevision;
    s.apply(command);
    // These checks come before the wait: the counter, history, config and run state are already
    // set when the command returns.
    EXPECT_EQ(stateOf(s).fitJobCounter, 1u);
    EXPECT_EQ(stateOf(s).fitHistory.size(), 1u);
    EXPECT_EQ(stateOf(s).fitConfigRevision, config + 1);
    EXPECT_EQ(s.document().fitSetup.config.function, kLinear);
    EXPECT_EQ(s.document().fitSetup.config.data, 2);
    EXPECT_TRUE(stateOf(s).fitRun.started);
    EXPECT_EQ(stateOf(s).fitRun.startTime, 12.5);
    // No live traces for analytic fits.
    EXPECT_FALSE(s.liveModelFitTrace(0));

    // The completion only reports that the worker has ended. The results reach the session with
    // the separate apply below, which also moves the state to Done.
    ASSERT_EQ(fittest::waitFit(host), 1u);
    const auto completions = log.all();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].analytic);
    EXPECT_TRUE(completions[0].valid);
    EXPECT_EQ(completions[0].text, "repo=1");
    EXPECT_EQ(fittest::applyFit(s, 1), kApplied);
    EXPECT_EQ(stateOf(s).fitState, Done);

    const fitting::FitResults& r = *s.lastFitResults();
    // Guards the two indexed reads; the slope comes first and the intercept second.
    ASSERT_EQ(r.parameters.size(), 2u);
    EXPECT_NEAR(r.parameters[0].value, -0.5, 1e-9);
    EXPECT_NEAR(r.parameters[1].value, 4.0, 1e-9);
    EXPECT_EQ(r.analyticObservable, 3);
    EXPECT_TRUE(stateOf(s).lastFitOutcome.simulation.states.empty());
    EXPECT_TRUE(hasAnalyticFitResults(s.document().fitSetup.config, stateOf(s).fitRun, false, r));
    // The third argument says whether a fit is running. While one is, the same results count as
    // absent.
    EXPECT_FALSE(hasAnalyticFitResults(s.document().fitSetup.config, stateOf(s).fitRun, true, r));
    // The repository plot draws the fitted line over the trace.
    EXPECT_EQ(getAnalyticFitTrace(s.document().fitSetup.config, stateOf(s).fitRun, false, r, traceId), nullptr);
    const kinetics::Trace* curve =
        getAnalyticRepositoryFitTrace(s.document().fitSetup.config, stateOf(s).fitRun, false, r, traceId);
    ASSERT_NE(curve, nullptr);
    // The curve is evaluated on its own finer grid, with far more points than the 21 that were
    // fitted.
    ASSERT_GT(curve->columnCount(), 100u);
    EXPECT_NEAR(curve->getTime(0), 0.0, 1e-12);
    EXPECT_GE(curve->getTime(curve->columnCount() - 1), 10.0 - 1e-9);
    // Every 37th point is compared with the generating line; at time 2, for example, it must give
    // -0.5 * 2 + 4 = 3.
    for (std::size_t j = 0; j < curve->columnCount(); j += 37)
        EXPECT_NEAR(curve->getData(j, 0), -0.5 * curve->getTime(j) + 4.0, 1e-8) << j;
    EXPECT_EQ(getAnalyticRepositoryFitTrace(s.document().fitSetup.config, stateOf(s).fitRun, true, r, traceId), nullptr);

    // The completion of a repository fit only clears the accepted mark.
    stateOf(s).fitRun.accepted = true;
    // The completion is marked valid and yet reports completed as false, because it is for the
    // repository.
    CompleteFit complete;
    complete.valid = true;
    complete.repository = true;
    EXPECT_FALSE(std::get<CompleteFitResult>(s.apply(complete)).completed);
    EXPECT_FALSE(stateOf(s).fitRun.accepted);
}

// A selection without data still runs a job, which reports default results.
TEST(AnalyticJobs, EmptySelectionReportsAnInvalidFit)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    fittest::CompletionLog log;
    log.install(host);
    StartAnalyticFit command;
    command.repository = true;
    command.function = kLinear;
    // The repository of a new host has no trace 12345, so there is nothing to fit.
    command.selection = {2, 12345, -1};
    s.apply(command);
    ASSERT_EQ(fittest::waitFit(host), 1u);
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_FALSE(log.all()[0].valid);
    // The invalid result is still applied like any other; only the state afterwards, Failed, tells
    // it apart.
    EXPECT_EQ(fittest::applyFit(s, 1), kApplied);
    EXPECT_EQ(stateOf(s).fitState, Failed);
}

TEST(AnalyticJobs, StoreEvaluationReadsOnlyExistingPairs)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    struct Case {
        bool repository;
        std::vector<double> x, y;
        std::size_t columns;
    };
    // The shorter list decides: three x values with one y value give one column, and two empty
    // lists give none. The trace has its one row even when it is empty.
    for (const Case& c : {Case{false, {1, 2, 3}, {4, 5, 6}, 3}, Case{true, {1, 2, 3}, {4}, 1}, Case{false, {}, {}, 0}}) {
        s.apply(StoreAnalyticEvaluation{c.repository, c.x, c.y});
        // The repository flag picks the table, 1 for the repository and 0 for experiments.
        const kinetics::Trace& curve = stateOf(s).analyticEvaluation[c.repository ? 1 : 0];
        EXPECT_EQ(curve.rowCount(), 1u);
        ASSERT_EQ(curve.columnCount(), c.columns);
        for (std::size_t i = 0; i < c.columns; ++i) {
            EXPECT_EQ(curve.getTime(i), c.x[i]);
            EXPECT_EQ(curve.getData(i, 0), c.y[i]);
        }
    }
    // The first table was replaced by the empty store, the second kept.
    EXPECT_EQ(stateOf(s).analyticEvaluation[1].columnCount(), 1u);
}

TEST(AnalyticJobs, ParamConstraintEditsOnlyThePickedTable)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    // Both tables get the same parameters, so the name exists in both and only the command's flag
    // decides which one changes.
    for (auto& table : stateOf(s).analyticParams) table.initForType(fitting::AnalyticType::Linear, 3);
    ASSERT_FALSE(stateOf(s).analyticParams[0].params.empty());
    const std::string name = stateOf(s).analyticParams[0].params[0].name;

    s.apply(SetAnalyticParamConstraint{false, name, true});
    EXPECT_EQ(stateOf(s).analyticParams[0].params[0].constraint, 1);
    EXPECT_EQ(stateOf(s).analyticParams[1].params[0].constraint, 0);
    // An unknown name is ignored: no parameter of the repository table becomes constrained.
    s.apply(SetAnalyticParamConstraint{true, "no such name", true});
    for (const auto& p : stateOf(s).analyticParams[1].params) EXPECT_EQ(p.constraint, 0);
    s.apply(SetAnalyticParamConstraint{false, name, false});
    EXPECT_EQ(stateOf(s).analyticParams[0].params[0].constraint, 0);
}

TEST(AnalyticJobs, ResultAccessors)
{
    // The results are built by hand with a single curve stored under id 2, so no fit has to run.
    fitting::FitResults r;
    r.experimentIds = {2};
    r.batchIds = {2};
    r.fitTraces[2] = kinetics::Trace(1);
    fitting::FitRunState run;
    run.started = true;
    struct Case {
        int function;
        bool started, running, expected;
    };
    // The first two cases pass. The next two fail on a function number just outside the accepted
    // range, and the last two use a good number but fail because the run was not started or is
    // still going.
    for (const Case c : {Case{1, true, false, true}, Case{17, true, false, true}, Case{0, true, false, false},
                         Case{18, true, false, false}, Case{3, false, false, false}, Case{3, true, true, false}}) {
        fitting::FitConfig config;
        config.function = c.function;
        run.started = c.started;
        EXPECT_EQ(hasAnalyticFitResults(config, run, c.running, r), c.expected) << c.function;
        EXPECT_EQ(getAnalyticFitTrace(config, run, c.running, r, 2) != nullptr, c.expected) << c.function;
        // No curve is stored under id 7, so the answer is null even in the cases where results
        // exist.
        EXPECT_EQ(getAnalyticFitTrace(config, run, c.running, r, 7), nullptr);
        // Curves of experiment data are not a repository trace's, whatever its id.
        EXPECT_EQ(getAnalyticRepositoryFitTrace(config, run, c.running, r, 2), nullptr);
    }
}

}  // namespace
}  // namespace mox::session
