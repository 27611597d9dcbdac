#pragma once
// The plug-in frame in process, without a window: a fresh plug-in context and
// session over a fresh document, the program options at their defaults in a fresh HOME,
// the message queue empty, and helpers to send messages, take the queued ones
// out and wait for a simulation job's completion. Widgets a test makes die
// with it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/support/fresh_mox_ui.h"
#include "support/fresh_home.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"

namespace cycletest {

using Message = std::unique_ptr<ZHashTable>;

inline void emptyQueue()
{
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

class SessionFrameTest : public testsupport::FreshHome {
protected:
    void SetUp() override
    {
        FreshHome::SetUp();
        AppConfig::instance() = AppConfig{};
        AppArgs::instance() = AppArgs{};
        zuiWidgetsRegister();
        reset();
    }
    void TearDown() override
    {
        for (ZUI* w : widgets_) w->die();
        ZUI::zuiGarbageCollect();
        reset();
        context_.reset();
        AppConfig::instance() = AppConfig{};
        FreshHome::TearDown();
    }

    // A fresh document and plug-in context, nothing queued.
    void reset()
    {
        // The next session starts with a fresh document of its own.
        shutdownSession();
        emptyQueue();
        context_.emplace();
    }

    // A = B projects (one observable with measured data per experiment).
    static void loadProject(int experiments)
    {
        mox::session::test::loadEquilibriumProject(documentForInPlaceEdits(), experiments);
        theSession().documentReplaced();
    }

    ZUI* widget(const char* name, const char* cls = "ZUIText")
    {
        ZUI* w = ZUI::factory(name, cls);
        widgets_.push_back(w);
        return w;
    }

    // Runs the message at once, as a dispatch does.
    static void send(const char* text)
    {
        auto* msg = new ZHashTable(16);
        msg->putEncoded(text);
        zMsgDispatchNow(msg);
    }

    // The queued messages, taken out unhandled.
    static std::vector<Message> drain()
    {
        std::vector<Message> out;
        while (ZHashTable* m = zMsgDequeue()) out.emplace_back(m);
        return out;
    }

    // "type" and, when present, "exp", as "Mox_ModelDirty exp=3".
    static std::vector<std::string> drainTypes()
    {
        std::vector<std::string> out;
        for (const Message& m : drain()) {
            std::string text = m->getS("type", "");
            if (m->has("exp")) text += std::string(" exp=") + m->getS("exp", "");
            out.push_back(text);
        }
        return out;
    }

    // Waits for the simulation job's completion message and takes it out;
    // whatever was queued before it goes into `before`.
    static Message awaitSimulationComplete(std::vector<Message>* before = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            while (ZHashTable* m = zMsgDequeue()) {
                Message msg(m);
                if (std::string(msg->getS("type", "")) == "Mox_DataSimComplete") return msg;
                if (before) before->push_back(std::move(msg));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }

private:
    std::vector<ZUI*> widgets_;
    std::optional<moxtest::FreshMoxUi> context_;
};

}  // namespace cycletest
