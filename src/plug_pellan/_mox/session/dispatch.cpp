// apply(): one operation per command, wrapped into its result alternative.

#include <type_traits>
#include <variant>

#include "plug_pellan/_mox/session/command_handlers.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/unsaved_changes.h"

namespace mox::session {
namespace {

// A command's operation: the `runCommand(ProjectSession&, T&)` overload that a
// header of command_handlers.h declares for it.
template <class T>
concept Handled = requires(ProjectSession& session, T& command) { runCommand(session, command); };

}  // namespace

Result ProjectSession::apply(Command command)
{
    if (command.valueless_by_exception()) throw std::bad_variant_access();
    const bool edits = std::visit(
        [](const auto& c) { return !leavesProjectUnchanged<std::decay_t<decltype(c)>>; },
        static_cast<const CommandVariant&>(command));
    if (edits) markUnsavedChanges();
    Result result = std::visit(
        [this](auto& c) -> Result {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, OpenProject>) {
                OpenProjectResult result = openProjectCommand(c);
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
    // Whatever road an edit took, results of a model it replaced do not stay.
    if (edits) dropResultsOfEarlierModel();
    return result;
}

}  // namespace mox::session
