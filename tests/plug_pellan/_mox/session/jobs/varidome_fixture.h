#pragma once
// A fitted two-parameter project for Varidome runs: A = B with k+1 and k-1
// free (initial concentrations held), the last fit stored, small grids, and a
// pump that applies progress and end messages as the shell's handlers do.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fitting/config/solver_settings.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "fitting/driver/fit_observables.h"
#include "fitting/driver/run_fit.h"
#include "plug_pellan/_mox/session/jobs/varidome_job.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/operations/varidome.h"

namespace mox::session::test {

inline void holdInitialConcentrations(kinetics::System& model)
{
    for (kinetics::Experiment& e : model.experiments)
        for (kinetics::ParameterInfo& p : e.parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
}

// The project (`experiments` copies of A = B) fitted once from k+1 = 1.5,
// k-1 = 0.8, its fit stored as the last fit.
inline void loadFittedDocument(xcore::document::ProjectDocument& document, const xcore::Settings& settings,
                               int experiments = 1)
{
    loadEquilibriumProject(document, experiments);
    holdInitialConcentrations(document.model);
    for (kinetics::Experiment& e : document.model.experiments) e.metadata.integratorErrorTolerance = 1e-7;
    kinetics::simtest::setRate(document.model, 0, 1.5);
    kinetics::simtest::setRate(document.model, 1, 0.8);
    document.fitSetup.config.function = 18;
    document.fitSetup.config.data = 2;
    document.fitSetup.config.solver = 1;
    document.fitSetup.config.maxIterations = 200;
    const fitting::FitConfig config =
        fitting::withSolverSettings(document.fitSetup.config, settings.solver, fitting::FitConfig::Global, -1);
    fitting::computeFitObservables(document.model, config);
    document.results.lastFit = fitting::runFit(config, document.model, std::nullopt, {});
    document.results.hasLastFit = true;
}

// Results in which these parameters were fitted, without a run (an analytic
// fit's a0, a1, b1, for instance).
inline fitting::FitResults resultsFitting(const std::vector<std::string>& names, double chi2)
{
    fitting::FitResults fit;
    fit.chi2 = chi2;
    for (const std::string& name : names) {
        fitting::FitResults::ParameterResult p;
        p.name = name;
        p.wasFit = true;
        fit.parameters.push_back(p);
    }
    return fit;
}

// The fitted project in a session, with grids of 3 steps.
inline void loadFittedProject(ProjectSession& session)
{
    session.setVaridomeGridSteps(3);
    session.setVaridomeSearchMultiples(0.2, 5);
    loadFittedDocument(mox::session::documentForCommands(session), mox::session::stateOf(session).settings);
}

// The run the panel would send; `quick` caps the boundary searches for tests
// that do not look at the boundaries.
inline StartVaridome startCommandFor(ProjectSession& session, bool useThreadPool, bool grids = true,
                                     bool quick = false)
{
    session.apply(PrepareVaridomeConfig{});
    xcore::operations::VaridomeRun run = xcore::operations::buildVaridomeRun(session.document(), mox::session::stateOf(session).settings, 2);
    run.varidomeConfig.computeGrids = grids;
    StartVaridome command;
    command.fitConfig = run.fitConfig;
    command.varidomeConfig = run.varidomeConfig;
    command.observableCount = run.observableCount;
    command.useThreadPool = useThreadPool;
    if (quick) command.varidomeConfig.rules.maxTrials = 6;
    return command;
}

struct PumpCounts {
    int progressMessages = 0;
    int progressApplied = 0;
    // Most boundaries the document held through progress alone.
    std::size_t boundariesMergedBeforeEnd = 0;
    std::optional<ApplyOutcome> end;
};

// Applies messages until the end of `job` has been applied.
inline PumpCounts pumpVaridome(testsupport::SessionHost& host, std::uint64_t job)
{
    PumpCounts counts;
    while (!counts.end) {
        std::optional<testsupport::HostMessage> m = host.next();
        if (!m) break;
        if (m->kind == "varidomeProgress") {
            ++counts.progressMessages;
            const auto r = std::get<VaridomeProgressApplied>(host.session->apply(ApplyVaridomeProgress{m->job}));
            if (r.boundariesApplied || r.gridsApplied || r.baselineApplied) ++counts.progressApplied;
            counts.boundariesMergedBeforeEnd =
                std::max(counts.boundariesMergedBeforeEnd, host.session->varidomeResults()->boundaries.size());
        } else if (m->kind == "varidome" && m->job == job) {
            counts.end = std::get<ApplyOutcome>(host.session->apply(ApplyVaridome{m->job}));
        }
    }
    return counts;
}

}  // namespace mox::session::test
