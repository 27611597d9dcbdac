#pragma once
// A headless stand-in for the shell around a project session: one session
// and its document, notify callbacks that queue (kind, job id) as the shell's
// messages would, and a pump that waits for them and applies the results on
// the calling thread, as the shell's message handlers do.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "project/document/project_document.h"

namespace testsupport {

struct HostMessage {
    std::string kind;  // "sim", "fit", "varidome", "varidomeProgress"
    std::uint64_t job = 0;
};

class SessionHost {
public:
    SessionHost()
        : session(std::make_unique<mox::session::ProjectSession>(
              [this](const mox::session::FitCompletion& c) { post("fit", c.job); })),
          document(mox::session::documentForCommands(*session))
    {
        session->setSimulationNotify([this](std::uint64_t id) { post("sim", id); });
        session->setVaridomeNotify([this](std::uint64_t id) { post("varidome", id); });
        session->setVaridomeProgressNotify([this](std::uint64_t id) { post("varidomeProgress", id); });
    }
    ~SessionHost() { session.reset(); }

    void post(std::string kind, std::uint64_t job)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({std::move(kind), job});
        }
        wake_.notify_all();
    }

    // The next queued message, waiting up to `timeout`.
    std::optional<HostMessage> next(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return std::nullopt;
        HostMessage m = std::move(queue_.front());
        queue_.pop_front();
        return m;
    }

    std::size_t pending() const
    {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

    // Waits for the next simulation completion and applies it.
    std::optional<mox::session::ApplySimulationResult> pumpSimulation(
        std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        for (;;) {
            std::optional<HostMessage> m = next(timeout);
            if (!m) return std::nullopt;
            if (m->kind != "sim") continue;
            return std::get<mox::session::ApplySimulationResult>(
                session->apply(mox::session::ApplySimulation{m->job}));
        }
    }

    // Requests and applies simulations until nothing is left to simulate.
    int simulateToQuiet(int maxCycles = 16)
    {
        int cycles = 0;
        while (cycles < maxCycles) {
            const auto r = std::get<mox::session::RequestSimulationResult>(
                session->apply(mox::session::RequestSimulation{}));
            if (r.job == 0) break;
            if (!pumpSimulation()) break;
            ++cycles;
        }
        return cycles;
    }

    std::unique_ptr<mox::session::ProjectSession> session;
    // Tests arrange the session's document in place, as the value editors do.
    xcore::document::ProjectDocument& document;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<HostMessage> queue_;
};

}  // namespace testsupport
