#include "tovracore/shell/frame_need.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(FrameNeedTest, AQuietFrameIsNotDrawnAndAnyChangeDrawsIt) {
    EXPECT_FALSE(frameNeedsDrawing(FrameActivity{}));

    struct Case {
        std::string what;
        std::function<void(FrameActivity&)> set;
    };
    const std::vector<Case> cases = {
        {"starting", [](FrameActivity& a) { a.starting = true; }},
        {"a message ran", [](FrameActivity& a) { a.messagesRun = 1; }},
        {"input", [](FrameActivity& a) { a.input = true; }},
        {"a widget dirtied", [](FrameActivity& a) { a.widgetsDirtied = true; }},
        {"a layout pass", [](FrameActivity& a) { a.laidOut = true; }},
        {"the window changed", [](FrameActivity& a) { a.windowChanged = true; }},
        {"plug-in work or animation", [](FrameActivity& a) { a.pluginActive = true; }},
        {"a test script", [](FrameActivity& a) { a.scriptRunning = true; }},
    };
    for (const Case& c : cases) {
        FrameActivity a;
        // Long after the last change: only this frame's own news counts.
        a.secondsSinceChange = 3600.0;
        c.set(a);
        EXPECT_TRUE(frameNeedsDrawing(a)) << c.what;
    }
}

TEST(FrameNeedTest, MovingWidgetsDrawOnlySoonAfterAChange) {
    FrameActivity a;
    a.widgetsMoving = true;
    a.secondsSinceChange = 0.3;
    EXPECT_TRUE(frameNeedsDrawing(a));
    // A widget that never reaches its place must not keep a program at rest drawing.
    a.secondsSinceChange = kMovingFramesSeconds + 0.1;
    EXPECT_FALSE(frameNeedsDrawing(a));
}

TEST(FrameNeedTest, TheWaitEndsWhenTheNextMessageIsDueAndIsBounded) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double untilNext;
        double wait;
    } cases[] = {
        {inf, kIdleWaitSeconds},                   // nothing queued
        {5.0, kIdleWaitSeconds},                   // a timer far off
        {0.03, 0.03},                              // a timer soon
        {0.0, 0.0},                                // due now: no wait
        {-1.0, 0.0},                               // overdue
        {std::nan(""), kIdleWaitSeconds},          // nonsense waits the longest, never spins
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(idleWaitSeconds(c.untilNext), c.wait) << c.untilNext;
}

}  // namespace
