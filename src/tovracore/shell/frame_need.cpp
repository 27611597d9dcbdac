#include "tovracore/shell/frame_need.h"

#include <algorithm>

bool frameNeedsDrawing(const FrameActivity& a) {
    if (a.starting || a.messagesRun > 0 || a.input || a.widgetsDirtied || a.laidOut || a.windowChanged ||
        a.pluginActive || a.scriptRunning)
        return true;
    return a.widgetsMoving && a.secondsSinceChange < kMovingFramesSeconds;
}

double idleWaitSeconds(double untilNextMessage) {
    // NaN compares false both ways and ends as the longest wait.
    if (!(untilNextMessage < kIdleWaitSeconds)) return kIdleWaitSeconds;
    return std::max(untilNextMessage, 0.0);
}
