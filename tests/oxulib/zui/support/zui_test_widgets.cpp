/*
 * Gives the toolkit tests widgets whose activity can be observed. A message reaching either
 * widget's handleMsg goes through record() into one shared log before the base ZUI handling runs,
 * while size queries on boxes are counted. zuiTestReset() returns the state they share to a known
 * start between tests.
 */
#include "oxulib/zui/support/zui_test_widgets.h"

#include <cstring>

#include "oxulib/messages/zmsg.h"

int ZUITestBox::queries = 0;

ZUI_REGISTER_CLASS(ZUITestBox, "ZUI");
ZUI_REGISTER_CLASS(ZUITestPanel, "ZUI");

std::vector<std::string>& zuiTestLog() {
    static std::vector<std::string> log;
    return log;
}

namespace {
void record(ZUI* w, ZHashTable* msg) {
    zuiTestLog().push_back(std::string(w->name ? w->name : "") + ":" + msg->getS("type", ""));
    // The mark is set before ZUI::handleMsg sees the message: with use=A, type A gets __used__=1
    // and type B passes unmarked.
    const char* use = w->getS("use", nullptr);
    if (use && msg->isS("type", use)) msg->putS("__used__", "1");
}
}  // namespace

LayoutCell* ZUITestBox::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    ++queries;
    outW = getF("testW", 0.f);
    outH = getF("testH", 0.f);
    return nullptr;
}

void ZUITestBox::handleMsg(ZHashTable* msg) {
    record(this, msg);
    ZUI::handleMsg(msg);
}

void ZUITestBox::update() { zuiTestLog().push_back(std::string(name) + ":update"); }

void ZUITestPanel::handleMsg(ZHashTable* msg) {
    record(this, msg);
    ZUI::handleMsg(msg);
}

void zuiTestReset() {
    // Pointers are gathered first, so changes die() makes to the table cannot upset the index
    // loop.
    std::vector<ZUI*> all;
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        if (auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i))) all.push_back(w);
    }
    for (ZUI* w : all) {
        if (!w->ZHashTable::getI("dead", 0)) {
            w->ZHashTable::putS("immortal", nullptr);
            w->die();
        }
    }
    ZUI::zuiGarbageCollect();
    ZUI::modalStackTop = 0;
    ZUI::focusStackTop = 0;
    ZUI::focusStack[0] = nullptr;
    ZUI::dirtyRectCount = 0;
    ZUI::zuiLayoutRequest = 0;
    ZUI::postLayoutRender = 0;
    ZUI::globalKeyBindings.clear();
    ZUI::modalKeysClear();
    ZUI::zuiSetErrorTrap(0);
    ZUI::rootW = 800.f;
    ZUI::rootH = 600.f;
    ZUI_SCALING = 1.f;
    zuiHooks = ZUIHooks{};
    ZUITestBox::queries = 0;
    zuiTestLog().clear();
    // Runs after the kills, so messages queued by dying widgets do not reach the next test.
    zuiTestDrainQueue();
}

std::vector<std::string> zuiTestDrainQueue() {
    std::vector<std::string> out;
    while (ZHashTable* msg = zMsgDequeue()) {
        std::string text = msg->getS("type", "");
        if (msg->has("toZUI")) text += std::string(" to=") + msg->getS("toZUI", "");
        if (msg->has("fromZUI")) text += std::string(" from=") + msg->getS("fromZUI", "");
        out.push_back(text);
        // The caller owns a dequeued message, so it is freed once its text is copied.
        delete msg;
    }
    return out;
}
