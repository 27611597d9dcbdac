#pragma once
// Widgets for the headless toolkit tests: a box that answers preset sizes
// ("testW", "testH") and counts its size queries, and a container panel;
// both record every message they handle and mark used the type named by
// their "use" property.

#include <string>
#include <vector>

#include "oxulib/zui/zui.h"

class ZUITestBox : public ZUI {
public:
    static int queries;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void handleMsg(ZHashTable* msg) override;
    void update() override;
};

class ZUITestPanel : public ZUI {
public:
    void factoryInit() override { container = 1; }
    void handleMsg(ZHashTable* msg) override;
};

// "name:type" per handled message, in order.
std::vector<std::string>& zuiTestLog();

// Kills every widget, frees them, and resets the toolkit's shared state and
// the message queue.
void zuiTestReset();

// Drains the message queue into texts "type toZUI fromZUI" (and frees them).
std::vector<std::string> zuiTestDrainQueue();
