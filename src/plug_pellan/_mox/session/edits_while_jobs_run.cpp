/*
 * Answers at run time whether a command belongs to the compile-time set editsWhatJobsCompute, and
 * supplies the box text for the job that blocks it.
 */
#include "plug_pellan/_mox/session/edits_while_jobs_run.h"

#include <type_traits>
#include <variant>

namespace mox::session {

bool editsWhatJobsComputeCommand(const Command& command)
{
    // decay_t strips const and reference, since the set lists plain command types.
    return std::visit([](const auto& c) { return editsWhatJobsCompute<std::decay_t<decltype(c)>>; },
                      static_cast<const CommandVariant&>(command));
}

JobRefusal jobRefusal(RunningJob job)
{
    switch (job) {
    case RunningJob::Fit:
        return {job, "Not Permitted",
                "A fit is running.  Please stop it with Stop Fit before changing the model, its data or the project."};
    case RunningJob::Varidome:
        return {job, "Not Permitted",
                "Varidome computation is active.  Please stop it with STOP Computation before changing the model, its "
                "data or the project."};
    case RunningJob::None:
        break;
    }
    // No running job gives a default refusal with empty texts.
    return {};
}

}  // namespace mox::session
