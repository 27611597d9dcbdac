#pragma once
// A project whose measured data is the closed form of A = B, so a fit through
// the session must find the generating constants, and helpers to drive fit
// jobs the way the shell's handlers do.

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/data/trace.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/parameters/parameter.h"
#include "plug_pellan/_mox/session/jobs/fit_job.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs.h"
#include "support/session_host.h"

namespace mox::session::fittest {

inline constexpr double kForward = 2.0;
inline constexpr double kReverse = 1.0;

// B(t) of A = B from A0 = 1, B0 = 0.
inline double productB(double t)
{
    const double sum = kForward + kReverse;
    return kForward / sum * (1.0 - std::exp(-sum * t));
}

inline double rate(const kinetics::System& model, int reaction)
{
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == reaction) return p.value;
    return std::nan("");
}

// One experiment observing B over 4 s (41 points of the closed form); the rate
// constants start away from the truth; initial concentrations are not fitted.
inline void loadReversibleProject(xcore::document::ProjectDocument& document, bool withData = true)
{
    document.model = kinetics::simtest::makeModel("A = B", {{4.0}}, {"B"});
    document.model.repository = &document.repository;
    kinetics::simtest::setRate(document.model, 0, 1.2);
    kinetics::simtest::setRate(document.model, 1, 0.6);
    kinetics::simtest::setInitial(document.model, 0, 0, {{"A", 1.0}});
    kinetics::Experiment& e = document.model.experiments[0];
    for (kinetics::ParameterInfo& p : e.parameters)
        if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
    e.metadata.integratorErrorTolerance = 1e-12;
    if (!withData) return;
    kinetics::Trace measured(1, 41);
    for (int i = 0; i <= 40; ++i) measured.addColumn(0.1 * i, {productB(0.1 * i)});
    e.mixsteps[0].dataRefs.resize(1);
    e.mixsteps[0].dataRefs[0].traceId = document.repository.add(std::move(measured));
}

// Records every completion the session reports, and posts it to the host.
class CompletionLog {
public:
    void install(testsupport::SessionHost& host)
    {
        mox::session::stateOf(*host.session).fitCompletion = [this, &host](const FitCompletion& c) {
            {
                std::lock_guard lock(mutex_);
                all_.push_back(c);
            }
            host.post("fit", c.job);
        };
    }
    std::vector<FitCompletion> all() const
    {
        std::lock_guard lock(mutex_);
        return all_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<FitCompletion> all_;
};

// Waits for the next fit completion message; its job id, or 0 on timeout.
inline std::uint64_t waitFit(testsupport::SessionHost& host)
{
    for (;;) {
        std::optional<testsupport::HostMessage> m = host.next(std::chrono::seconds(60));
        if (!m) return 0;
        if (m->kind == "fit") return m->job;
    }
}

inline StartModelFitResult startFit(ProjectSession& s, bool refit = false)
{
    StartModelFit c;
    c.refit = refit;
    c.message = "note";
    return std::get<StartModelFitResult>(s.apply(c));
}

inline ApplyOutcome applyFit(ProjectSession& s, std::uint64_t job)
{
    return std::get<ApplyOutcome>(s.apply(ApplyFit{job}));
}

// Occupies every thread of the session's pool until released, so a fit that
// reaches its first parallel Jacobian waits there.
class PoolBlocker {
public:
    explicit PoolBlocker(ProjectSession& s) : gate_(open_.get_future().share())
    {
        for (unsigned i = 0; i < s.fitPoolSize(); ++i) tasks_.push_back(mox::session::stateOf(s).fitPool->submit_task([g = gate_] { g.wait(); }));
    }
    ~PoolBlocker() { release(); }
    void release()
    {
        if (released_) return;
        released_ = true;
        open_.set_value();
        for (auto& t : tasks_) t.wait();
    }

private:
    std::promise<void> open_;
    std::shared_future<void> gate_;
    std::vector<std::future<void>> tasks_;
    bool released_ = false;
};

// Polls the live traces of the running fit until one is published.
inline bool waitLiveTrace(ProjectSession& s, int experiment)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (s.liveModelFitTrace(experiment)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace mox::session::fittest
