#pragma once
// The fit panel's handlers in process: the frame's session over a small
// project, the widget requests they queue read back as each widget's last
// state, fit completions awaited from the worker, and the trace kept.

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs_fixture.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"
#include "trace_log/trace_log.h"

namespace fitui {

using Queued = projectui::Queued;

// What the queued requests leave each widget at; absent: not addressed.
struct WidgetState {
    std::optional<bool> hidden;
    std::optional<bool> disabled;
    std::optional<bool> selected;
    std::optional<std::string> text;
};

inline std::map<std::string, WidgetState> widgetStates(const Queued& queued)
{
    std::map<std::string, WidgetState> out;
    for (const auto& m : queued) {
        if (!m->has("toZUI")) continue;
        WidgetState& w = out[m->getS("toZUI", "")];
        const std::string type = m->getS("type", "");
        if (type == "ZUIShow" || type == "ZUIHide") w.hidden = type == "ZUIHide";
        if (type != "ZUISet") continue;
        const std::string key = m->getS("key", "");
        if (key == "disabled") w.disabled = m->getI("val", 0) != 0;
        if (key == "selected") w.selected = m->getI("val", 0) != 0;
        if (key == "text") w.text = m->getS("val", "");
    }
    return out;
}

class TraceLines : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines;
    bool has(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
};

class ModelFitTest : public cycletest::SessionFrameTest {
protected:
    void SetUp() override
    {
        SessionFrameTest::SetUp();
        mox::session::stateOf(theSession()).modelValid = (1) != 0;
        trace_ = std::make_shared<TraceLines>();
        if (auto logger = traceLogger()) {
            logger->sinks().push_back(trace_);
            previousLevel_ = logger->level();
            logger->set_level(spdlog::level::debug);
        }
    }
    void TearDown() override
    {
        // The worker's completion must not outlive the test's queue.
        if (mox::session::ProjectSession* s = existingSession()) s->joinWorker();
        if (auto logger = traceLogger()) {
            auto& sinks = logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), trace_), sinks.end());
            logger->set_level(previousLevel_);
        }
        mox::session::stateOf(theSession()).modelValid = (0) != 0;
        SessionFrameTest::TearDown();
    }

    // One experiment observing B of A = B, data the closed form of k+1 = 2, k-1 = 1.
    static void loadClosedForm(bool withData = true)
    {
        mox::session::fittest::loadReversibleProject(documentForInPlaceEdits(), withData);
        theSession().documentReplaced();
        // As the panels do after an open: a fit of the current experiment needs one.
        theSession().apply(mox::session::SelectExperiment{0});
    }

    static Queued take() { return projectui::drain(); }

    // Waits for the worker's completion message; what was queued before it goes into `before`.
    static std::unique_ptr<ZHashTable> awaitFitComplete(Queued* before = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            while (ZHashTable* m = zMsgDequeue()) {
                std::unique_ptr<ZHashTable> msg(m);
                if (msg->isS("type", "Mox_DataFitComplete")) return msg;
                if (before) before->push_back(std::move(msg));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }

    // Starts a fit of the current experiment and hands its completion to the
    // panel; what the completion queued.
    Queued fitToCompletion(const char* start = "type=Mox_PerformModelFit domain=1")
    {
        projectui::send(start);
        Queued startRequests;
        std::unique_ptr<ZHashTable> done = awaitFitComplete(&startRequests);
        EXPECT_TRUE(done);
        if (!done) return {};
        zMsgDispatchNow(done.release());
        return take();
    }

    std::shared_ptr<TraceLines> trace_;

private:
    spdlog::level::level_enum previousLevel_ = spdlog::level::debug;
};

}  // namespace fitui
