#include "plug_pellan/_mox/session/jobs/analytic_jobs.h"

#include <algorithm>
#include <utility>

#include "fitting/analytic/analytic_series.h"
#include "fitting/config/solver_settings.h"
#include "plug_pellan/_mox/session/jobs/fit_job.h"
#include "plug_pellan/_mox/operations/varidome.h"

namespace mox::session {

void ProjectSession::startAnalyticFitCommand(const StartAnalyticFit& command)
{
    saveFitHistory(false, 0);
    paramsDirty = 0;
    // A last fit is one with a chi2, as the project file keeps it.
    if (document_.results.lastFit.chi2 > 0.0 && !xcore::operations::lastFitIsAnalytic(document_))
        modelFitBeforeAnalytic = document_.results.lastFit;
    document_.fitSetup.config.function = command.function;
    document_.fitSetup.config.data = command.data;
    ++fitConfigRevision;
    fitting::FitConfig config = fitting::withSolverSettings(document_.fitSetup.config, settings.solver);

    ensureSimulationShape();
    const fitting::AnalyticFitParams* table =
        command.useParams ? &analyticParams[command.repository ? 1 : 0] : nullptr;
    fitting::AnalyticFitSetup setup =
        fitting::prepareAnalyticFit(*model(), *repository(), simulationState, command.repository, command.selection,
                                    document_.project.experimentSelected, command.observable, command.function, config,
                                    table);
    fitRun.startTime = command.startTime;
    fitRun.started = true;
    startAnalyticFit(std::move(setup.inputs), std::move(config), command.observable, command.message);
}

std::uint64_t ProjectSession::startAnalyticFit(std::vector<fitting::AnalyticFitInput> inputs,
                                               fitting::FitConfig config, int target, std::string message)
{
    if (!fitjobs::reapFinishedFit(*this)) return 0;
    auto job = std::make_unique<Job>();
    job->id = ++fitJobCounter;
    job->documentGeneration = documentGeneration;
    job->message = std::move(message);
    job->analytic = true;
    job->config = std::move(config);
    job->analyticTarget = target;
    job->analyticInputs = std::move(inputs);
    return fitjobs::launchFitJob(*this, std::move(job));
}

void ProjectSession::setAnalyticParamConstraintCommand(const SetAnalyticParamConstraint& command)
{
    fitting::AnalyticFitParams& table = analyticParams[command.repository ? 1 : 0];
    if (fitting::AnalyticParam* param = table.paramByName(command.name)) param->constraint = command.constraint ? 1 : 0;
}

void ProjectSession::storeAnalyticEvaluationCommand(const StoreAnalyticEvaluation& command)
{
    // Only the pairs that exist: a short y list must not be read past its end.
    const std::size_t n = std::min(command.x.size(), command.y.size());
    kinetics::Trace curve(1, command.x.size());
    for (std::size_t i = 0; i < n; ++i) curve.addColumn(command.x[i], {command.y[i]});
    analyticEvaluation[command.repository ? 1 : 0] = std::move(curve);
}

void runCommand(ProjectSession& session, StartAnalyticFit& command) { session.startAnalyticFitCommand(command); }
void runCommand(ProjectSession& session, SetAnalyticParamConstraint& command)
{
    session.setAnalyticParamConstraintCommand(command);
}
void runCommand(ProjectSession& session, StoreAnalyticEvaluation& command)
{
    session.storeAnalyticEvaluationCommand(command);
}

}  // namespace mox::session
