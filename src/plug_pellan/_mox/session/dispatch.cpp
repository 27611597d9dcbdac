// apply(): one operation per command, wrapped into its result alternative.

#include <string>
#include "plug_pellan/_mox/session/session_state.h"
#include <type_traits>
#include <utility>
#include <variant>

#include "plug_pellan/_mox/session/command_changes.h"
#include "plug_pellan/_mox/session/command_handlers.h"
#include "plug_pellan/_mox/session/edits_while_jobs_run.h"
#include "plug_pellan/_mox/session/project_growth.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {
namespace {

// A command's operation: the `runCommand(ProjectSession&, T&)` overload that a
// header of command_handlers.h declares for it.
template <class T>
concept Handled = requires(ProjectSession& session, T& command) { runCommand(session, command); };

// What a refused command answers: its result as if it had found nothing to do.
template <class T>
Result untouchedResult(ProjectSession& session, T& command)
{
    // Which branch fits is settled at compile time, because std::visit instantiates this for every
    // alternative. Commands that apply() handles inline are sorted out before runCommand is named,
    // since those two branches do not need an overload to exist.
    if constexpr (std::is_same_v<T, OpenProject>) {
        return OpenProjectResult{};
    } else if constexpr (!editsWhatJobsCompute<T> || isOneOf<T, ClearProject, NewProject>) {
        return std::monostate{};
    } else if constexpr (std::is_void_v<decltype(runCommand(session, command))>) {
        return std::monostate{};
    } else {
        // The call sits inside decltype and is never evaluated: it only names the result type,
        // which is then value-initialized. Session and command stay untouched.
        return Result(decltype(runCommand(session, command)){});
    }
}

}  // namespace

CommandChanges changesOf(const Command& command)
{
    // Only the type of the held alternative counts, not its field values, so two commands of one
    // type always give the same flags.
    return std::visit([](const auto& c) { return commandChanges<std::decay_t<decltype(c)>>; },
                      static_cast<const CommandVariant&>(command));
}

void ProjectSession::moveRevisions(std::uint32_t revises)
{
    // Each set bit moves its own counter by one, independently of the others: RevisesModel |
    // RevisesFitResults moves two counters and leaves four alone.
    if (revises & RevisesModel) ++state_->modelRevision;
    if (revises & RevisesRepository) ++state_->repositoryRevision;
    if (revises & RevisesFitConfiguration) ++state_->fitConfigRevision;
    if (revises & RevisesFitResults) ++state_->fitResultsRevision;
    if (revises & RevisesVaridome) ++state_->varidomeRevision;
    if (revises & RevisesProjectOptions) ++state_->projectRevision;
}

std::string ProjectSession::announceRefusal(std::string limit)
{
    // An empty text means that no limit was crossed. The text is returned whether or not a
    // callback is set, so callers decide on the refusal from the return value alone.
    if (!limit.empty() && limitRefusalNotify_) limitRefusalNotify_(limitRefusalTitle(limit), limitRefusalText(limit));
    return limit;
}

std::string ProjectSession::refusalAtLimits(const Command& command)
{
    return announceRefusal(limitCrossedBy(document_.model, command));
}

std::string ProjectSession::refusalForSeriesSize(int experiment, int size)
{
    return announceRefusal(limitCrossedBySeriesOf(document_.model, experiment, size));
}

RunningJob ProjectSession::runningJob() const
{
    // The fit is asked first, so it is the job named when both are busy.
    if (jobBusy(state_->fitState)) return RunningJob::Fit;
    if (jobBusy(state_->varidomeState)) return RunningJob::Varidome;
    return RunningJob::None;
}

bool ProjectSession::refusedWhileJobRuns(const Command& command)
{
    const RunningJob job = runningJob();
    if (job == RunningJob::None || !editsWhatJobsComputeCommand(command)) return false;
    // The callback only reports; without one the command is refused just the same.
    if (state_->jobRefusalNotify) state_->jobRefusalNotify(jobRefusal(job));
    return true;
}

Result ProjectSession::apply(Command command)
{
    // Thrown before any session state is touched, as a valueless variant holds no command to run.
    if (command.valueless_by_exception()) throw std::bad_variant_access();
    // Refused before anything changes: a running job computes the project as it was,
    if (refusedWhileJobRuns(command))
        return std::visit([this](auto& c) { return untouchedResult(*this, c); }, command);
    // and a project grown past the limits could not be opened again.
    if (std::string limit = refusalAtLimits(command); !limit.empty()) return LimitRefusedResult{std::move(limit)};
    const CommandChanges changes = changesOf(command);
    const bool edits = changes.marksUnsaved;
    // Marked before the visit, so that markChangesSaved() inside it has the last word, as after a
    // successful open.
    if (edits) markUnsavedChanges();
    // A command applied by another's handler notes its own changes.
    const bool outerChanged = std::exchange(commandChanged_, false);
    Result result = std::visit(
        [this](auto& c) -> Result {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, OpenProject>) {
                OpenProjectResult result = openProjectCommand(c);
                // An open that did not load leaves the unsaved mark as it stands.
                if (result.loaded) markChangesSaved();
                return result;
            } else if constexpr (std::is_same_v<T, ClearProject>) {
                clearDocumentState();
                return std::monostate{};
            } else if constexpr (std::is_same_v<T, NewProject>) {
                newProjectCommand();
                markChangesSaved();
                return std::monostate{};
            } else if constexpr (std::is_same_v<T, MarkSimulationDirty>) {
                return MarkSimulationDirtyResult{markSimulationDirty(c.experiment)};
            } else if constexpr (std::is_same_v<T, RequestSimulation>) {
                return RequestSimulationResult{requestSimulation()};
            } else if constexpr (std::is_same_v<T, ApplySimulation>) {
                ApplySimulationResult result;
                // The outcome is the return value, while the advance is filled in through the
                // pointer; both travel in one result.
                result.outcome = applySimulation(c.job, document_.fitSetup.config, &result.advance);
                return result;
            } else {
                static_assert(Handled<T>, "every command has its operation");
                if constexpr (std::is_void_v<decltype(runCommand(*this, c))>) {
                    runCommand(*this, c);
                    return std::monostate{};
                } else {
                    return Result(runCommand(*this, c));
                }
            }
        },
        command);
    // Reads this command's flag and puts the outer one back in one step. Say A has noted a change
    // and then applies B, which notes none: B starts from false, moves no revision, and restores
    // true, so A still moves its own revisions when it ends.
    if (std::exchange(commandChanged_, outerChanged)) moveRevisions(changes.revises);
    // Whatever road an edit took, results of a model it replaced do not stay.
    if (edits) dropResultsOfEarlierModel();
    return result;
}

}  // namespace mox::session
