#pragma once
// Self-modelling of spectra through the session: the request schedules a task
// on the named task pool; the finished result waits in the session's inbox and
// CompleteSelfModel takes it out, once, by the token its notify carried.

#include <memory>

#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/spectra/self_model_async.h"

namespace mox::session {

struct ProjectSession::SelfModelInbox {
    SelfModelInbox() : registry(std::make_shared<spectra::SelfModelResultRegistry>()) {}
    // Tasks still running keep the registry alive but announce nothing more.
    ~SelfModelInbox() { registry->close(); }
    SelfModelInbox(const SelfModelInbox&) = delete;
    SelfModelInbox& operator=(const SelfModelInbox&) = delete;

    std::shared_ptr<spectra::SelfModelResultRegistry> registry;
};

void runCommand(ProjectSession& session, RequestSelfModel& command);
CompleteSelfModelResult runCommand(ProjectSession& session, CompleteSelfModel& command);

}  // namespace mox::session
