#pragma once
// Whether a frame is drawn: a frame in which nothing changed is not drawn
// again, and the loop then waits for the window's events instead of spinning.
// Plain rules over what the loop saw in the frame; no window or GL.

// What happened in one frame, as the loop gathers it before drawing.
struct FrameActivity {
    // The plug-in is starting (the first frames, or a plug-in switch).
    bool starting = false;
    // Messages run by this frame's dispatch.
    int messagesRun = 0;
    // Window events (keys, mouse, scroll) arrived, or the script touched the activity clock.
    bool input = false;
    // A widget asked to be redrawn (its own dirty mark, or the whole window's).
    bool widgetsDirtied = false;
    // A layout pass ran, so the next drawing is of the whole tree.
    bool laidOut = false;
    // The window moved, resized or changed its buffer.
    bool windowChanged = false;
    // The plug-in has work in progress or animates (jobs, progress, animations).
    bool pluginActive = false;
    // A test script is still running: its frames are drawn as always.
    bool scriptRunning = false;
    // A widget still eases toward its place, or a drag image is shown.
    bool widgetsMoving = false;
    // Seconds since the last frame drawn for any other reason.
    double secondsSinceChange = 0.0;
};

// Easing only keeps the frames coming this long after a change, so a widget
// whose goal is never reached cannot keep the program drawing at rest.
constexpr double kMovingFramesSeconds = 2.0;

// True when the frame must be drawn.
bool frameNeedsDrawing(const FrameActivity& a);

// The longest the loop waits for events after a frame not drawn.
constexpr double kIdleWaitSeconds = 0.1;

// How long to wait for events: until the next queued message is due, at most
// kIdleWaitSeconds, never negative.
double idleWaitSeconds(double untilNextMessage);
