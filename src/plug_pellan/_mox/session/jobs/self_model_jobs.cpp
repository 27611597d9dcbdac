/*
 * Hands self-modelling requests to an asynchronous task and files the finished results in the
 * repository. Both ends meet in the session's inbox, whose registry is shared with the task and
 * gives a result back by token. The repository is changed only on completion.
 */
#include "plug_pellan/_mox/session/jobs/self_model_jobs.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <utility>

namespace mox::session {

namespace {

// Created on first use, so setting the notify, requesting and completing need no fixed order.
ProjectSession::SelfModelInbox& inboxOf(ProjectSession& session)
{
    if (!stateOf(session).selfModelInbox) stateOf(session).selfModelInbox = std::make_shared<ProjectSession::SelfModelInbox>();
    return *stateOf(session).selfModelInbox;
}

}  // namespace

void ProjectSession::setSelfModelNotify(SelfModelNotify notify)
{
    inboxOf(*this).registry->setNotify(std::move(notify));
}

void ProjectSession::requestSelfModelCommand(RequestSelfModel command)
{
    spectra::SelfModelAsyncArgs args;
    args.input = std::move(command.input);
    args.config = command.config;
    args.sourceId = command.sourceId;
    args.decompId = command.decompId;
    spectra::requestSelfModelAsync(std::move(args), inboxOf(*this).registry);
}

CompleteSelfModelResult ProjectSession::completeSelfModelCommand(const CompleteSelfModel& command)
{
    // Stored results always carry the default state_->settings, not the request's.
    const spectra::SelfModelConfig config{};
    spectra::SelfModelCompletion done;
    // Token 0 means the command carries the result and its ids itself, and the registry is not
    // asked.
    if (command.token != 0) {
        std::optional<spectra::FinishedSelfModel> finished = inboxOf(*this).registry->take(command.token);
        // An unknown token, or one already used, ends here with an empty result and an untouched
        // repository.
        if (!finished) return {};
        done = spectra::handleSelfModelComplete(*editRepository(*this), finished->result, finished->sourceId,
                                                finished->decompId, config);
    } else {
        done = spectra::handleSelfModelComplete(*editRepository(*this), command.result, command.sourceId, command.decompId,
                                                config);
    }
    // Readers are told of a change only when something was stored.
    if (done.stored) ++state_->repositoryRevision;
    return CompleteSelfModelResult{done.stored, std::move(done.removedCollectionIds)};
}

void runCommand(ProjectSession& session, RequestSelfModel& command)
{
    session.requestSelfModelCommand(std::move(command));
}

CompleteSelfModelResult runCommand(ProjectSession& session, CompleteSelfModel& command)
{
    return session.completeSelfModelCommand(command);
}

}  // namespace mox::session
