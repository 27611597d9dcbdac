/*
 * Prepares and starts analytic fits, and keeps the parameter tables and evaluated curves they work
 * with. A start command records function and data in the document, builds the fit inputs from the
 * model, repository and simulation state, and hands them to a job in the slot that model fits also
 * use. Tables and curves are held in pairs, index 1 for the repository and 0 otherwise.
 */
#include "plug_pellan/_mox/session/jobs/analytic_jobs.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <algorithm>
#include <utility>

#include "fitting/analytic/analytic_series.h"
#include "fitting/config/analytic_types.h"
#include "fitting/config/solver_settings.h"
#include "project/document/settings_codec.h"
#include "plug_pellan/_mox/session/jobs/fit_job.h"
#include "plug_pellan/_mox/operations/varidome.h"

namespace mox::session {

void ProjectSession::startAnalyticFitCommand(const StartAnalyticFit& command)
{
    saveFitHistory(false, 0);
    state_->paramsDirty = 0;
    // A last fit is one with a chi2, as the project file keeps it.
    if (document_.results.lastFit.chi2 > 0.0 && !xcore::operations::lastFitIsAnalytic(document_))
        state_->modelFitBeforeAnalytic = document_.results.lastFit;
    document_.fitSetup.config.function = command.function;
    document_.fitSetup.config.data = command.data;
    ++state_->fitConfigRevision;
    // The job runs on this separate config, which combines the document's fit setup with the
    // session's solver settings.
    fitting::FitConfig config = fitting::withSolverSettings(document_.fitSetup.config, state_->settings.solver);

    // prepareAnalyticFit reads the simulation state, so its shape has to match the model first.
    ensureSimulationShape();
    // A null table means the fit is prepared without the session's parameter table.
    const fitting::AnalyticFitParams* table =
        command.useParams ? &state_->analyticParams[command.repository ? 1 : 0] : nullptr;
    fitting::AnalyticFitSetup setup =
        fitting::prepareAnalyticFit(*editModel(*this), *editRepository(*this), state_->simulationState, command.repository, command.selection,
                                    document_.project.experimentSelected, command.observable, command.function, config,
                                    table);
    state_->fitRun.startTime = command.startTime;
    state_->fitRun.started = true;
    startAnalyticFit(std::move(setup.inputs), std::move(config), command.observable, command.message);
}

std::uint64_t ProjectSession::startAnalyticFit(std::vector<fitting::AnalyticFitInput> inputs,
                                               fitting::FitConfig config, int target, std::string message)
{
    // A finished job is joined and dropped here to free the slot. While one still runs, nothing is
    // started and 0 is returned.
    if (!fitjobs::reapFinishedFit(*this)) return 0;
    auto job = std::make_unique<Job>();
    job->id = ++state_->fitJobCounter;
    // Ties the job to the document generation it was started from.
    job->documentGeneration = state_->documentGeneration;
    job->message = std::move(message);
    job->analytic = true;
    job->config = std::move(config);
    job->analyticTarget = target;
    job->analyticInputs = std::move(inputs);
    return fitjobs::launchFitJob(*this, std::move(job));
}

void ProjectSession::setAnalyticParamConstraintCommand(const SetAnalyticParamConstraint& command)
{
    fitting::AnalyticFitParams& table = state_->analyticParams[command.repository ? 1 : 0];
    // A name the table doesn't hold is ignored, and any set constraint is stored as 1.
    if (fitting::AnalyticParam* param = table.paramByName(command.name)) param->constraint = command.constraint ? 1 : 0;
}

void ProjectSession::storeAnalyticEvaluationCommand(const StoreAnalyticEvaluation& command)
{
    // Only the pairs that exist: a short y list must not be read past its end.
    const std::size_t n = std::min(command.x.size(), command.y.size());
    kinetics::Trace curve(1, command.x.size());
    // Each pair becomes one column: five x values with three y values give three columns.
    for (std::size_t i = 0; i < n; ++i) curve.addColumn(command.x[i], {command.y[i]});
    // Replaces the curve kept earlier for the same source.
    state_->analyticEvaluation[command.repository ? 1 : 0] = std::move(curve);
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

void runCommand(ProjectSession& session, const InitAnalyticParams& command)
{
    fitting::AnalyticFitParams& table = stateOf(session).analyticParams[command.repository ? 1 : 0];
    // Fills the table for the function first; saved values then overwrite only the start values
    // they cover.
    table.initForType(fitting::toAnalyticType(command.function), command.polynomialDegree);
    if (!command.recallSaved) return;
    // The start values the user typed last for this function, kept in the project's options.
    v2::HashTable& options = xcore::readable(session.document().options);
    // Taken from the table's own type after initialisation, so the keys match the table actually
    // built.
    const int code = fitting::toLegacyFuncType(table.type);
    for (fitting::AnalyticParam& param : table.params) {
        // The key joins source, function code and parameter name, so the same parameter can have
        // different saved values per function. Without a saved entry the initial value stays.
        const std::string key = mox::analyticStartValueKey(command.repository ? 1 : 0, code, param.name);
        if (options.has(key.c_str())) param.value = options.getD(key.c_str(), param.value);
    }
}

}  // namespace mox::session
