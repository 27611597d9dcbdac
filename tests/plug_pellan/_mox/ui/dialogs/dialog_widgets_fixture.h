#pragma once
// Widgets of the plug-in's layout script made by name without a window, the
// message queue read back, and everything torn down after each test.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/support/fresh_mox_ui.h"

namespace dialogtest {

// Runs the text of one message at once, as its handler receives it (the
// dispatch frees the table).
inline void send(const char* text) { zMsgDispatchNow(zHashTable("%s", text)); }

// The queued messages, taken out unhandled.
inline std::vector<std::unique_ptr<ZHashTable>> drain()
{
    std::vector<std::unique_ptr<ZHashTable>> out;
    while (ZHashTable* m = zMsgDequeue()) out.emplace_back(m);
    return out;
}

// Redraw notices the toolkit queues when a widget is shown or hidden.
inline bool isRedrawNotice(ZHashTable& m)
{
    const std::string type = m.getS("type", "");
    return type.empty() || type == "ZUIDirty" || type == "ZUINotifyHiddenChanged";
}

// "type key=.. val=.. toZUI=.. dialogName=.." of a message, the keys it has.
inline std::string brief(ZHashTable& m)
{
    std::string text = m.getS("type", "");
    for (const char* key : {"key", "val", "toZUI", "dialogName"})
        if (m.has(key)) text += std::string(" ") + key + "=" + m.getS(key, "");
    return text;
}

// The queued messages less redraw notices, taken out unhandled.
inline std::vector<std::string> drainBrief()
{
    std::vector<std::string> out;
    for (auto& m : drain())
        if (!isRedrawNotice(*m)) out.push_back(brief(*m));
    return out;
}

// The same, left in the queue to be dispatched.
inline std::vector<std::string> peekBrief()
{
    std::vector<std::string> out;
    for (auto& m : drain()) {
        if (!isRedrawNotice(*m)) out.push_back(brief(*m));
        zMsgQueue(m.release());
    }
    return out;
}

class DialogWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        zuiWidgetsRegister();
        drain();
        savedScaling_ = ZUI_SCALING;
    }
    void TearDown() override
    {
        for (ZUI* w : roots_) w->die();
        ZUI::zuiGarbageCollect();
        ZUI::modalStackTop = 0;
        ZUI_SCALING = savedScaling_;
        drain();
    }
    // A widget of a class under a name, in `parent` or as a new root; one of
    // that name left by an earlier test goes first.
    ZUI* make(const char* cls, const char* name, ZUI* parent = nullptr)
    {
        if (ZUI* old = ZUI::zuiFindByName(name)) old->die();
        ZUI* w = ZUI::factory(name, cls);
        if (parent) w->attachTo(parent);
        else roots_.push_back(w);
        return w;
    }
    // Dispatches the queue as a frame does, twice for messages queued by handlers.
    static void pump()
    {
        zMsgDispatch(0.0);
        zMsgDispatch(0.0);
    }

private:
    // Each test starts from a fresh plug-in context (no main panel set).
    moxtest::FreshMoxUi context_;
    std::vector<ZUI*> roots_;
    float savedScaling_ = 1.f;
};

}  // namespace dialogtest
