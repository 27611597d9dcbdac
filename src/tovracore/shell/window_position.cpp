/*
 * Saves and restores the places of the main window and the console as four numbers in text files.
 * A window place must pass the same on-screen test before it is applied and before it is saved,
 * and with several monitors neither happens. Console places skip that test. Numbers are brought
 * into range when written, not when read.
 */
#include "tovracore/shell/window_position.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "oxulib/files/user_folder.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/platform/zconsole.h"
#include "oxulib/runtime/ztime.h"
#include "tovracore/config/startup_file.h"
#include "trace_log/trace_log.h"
#include "tovracore/shell/shell_state.h"

namespace {

// A share of the window's area, not of each side: 80% of the width and 80% of the height give
// 0.64, which is refused.
constexpr double kMinimumVisible = 0.7;

// The part of the span on the screen, never more than the screen: a window
// far larger than the screen is mostly off it. In 64 bits: a saved place may
// hold any int.
long long visibleSpan(long long start, long long length, long long screen) {
    // With start -100, length 800 and screen 1920 this is 700 - 0 = 700. A span wholly off the
    // screen gives a negative difference, raised to 0.
    return std::max(0LL, std::min(start + length, screen) - std::max(start, 0LL));
}

int keptOr(int value, int replacement) { return value >= 1 && value <= 9999 ? value : replacement; }

// True when the place keeps enough of the window on the screen; otherwise
// traces the refusal ("NOT setting ..." or "NOT saving ...") with the values.
bool placeAllowed(const ScreenRect& r, const char* refusal) {
    int screenW = 0, screenH = 0;
    zglfwGetFullScreenSize(screenW, screenH);
    if (placementOnScreen(r, screenW, screenH)) return true;
    trace("%s", refusal);
    trace(" x: %d y: %d w: %d h: %d. Monitor: %d x %d\n", r.x, r.y, r.w, r.h, screenW, screenH);
    return false;
}

}  // namespace

double visibleFraction(const ScreenRect& r, int screenW, int screenH) {
    // Also keeps the division below from dividing by zero.
    if (r.w <= 0 || r.h <= 0) return 0.0;
    const double visibleW = static_cast<double>(visibleSpan(r.x, r.w, screenW));
    const double visibleH = static_cast<double>(visibleSpan(r.y, r.h, screenH));
    return visibleW * visibleH / (static_cast<double>(r.w) * r.h);
}

bool placementOnScreen(const ScreenRect& r, int screenW, int screenH) {
    return visibleFraction(r, screenW, screenH) >= kMinimumVisible;
}

ScreenRect windowPosForFile(const ScreenRect& r) {
    return {keptOr(r.x, 0), keptOr(r.y, 0), keptOr(r.w, 1024), keptOr(r.h, 700)};
}

ScreenRect consolePosForFile(const ScreenRect& r) {
    return {keptOr(r.x, 0), keptOr(r.y, 0), keptOr(r.w, 120), keptOr(r.h, 400)};
}

bool writePosFile(const std::string& path, const ScreenRect& r) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    // Output may sit in the buffer until fclose, so its result counts too. It is called first in
    // the condition below, so the file is closed even after a failed print.
    const bool ok = std::fprintf(f, "%d\n%d\n%d\n%d\n", r.x, r.y, r.w, r.h) > 0;
    return std::fclose(f) == 0 && ok;
}

bool readPosFile(const std::string& path, ScreenRect& r) {
    const std::optional<std::string> text =
        readFileAtStart(path, "The place file", "the default place is used", true);
    if (!text) return false;
    // Read into a separate rectangle, so the caller's values change only when all four numbers are
    // there.
    ScreenRect read;
    const int n = std::sscanf(text->c_str(), "%d %d %d %d", &read.x, &read.y, &read.w, &read.h);
    if (n != 4) return false;
    r = read;
    return true;
}

void readWindowPos() {
    if (bFullScreen || zglfwGetMonitorCount() != 1) return;
    const char* path = getUserLocalFilespec("windowpos.txt", 1);
    ScreenRect r;
    if (!path || !readPosFile(path, r) || !placeAllowed(r, "NOT setting window positions at")) return;
    trace("Setting window positions to x: %d y: %d w: %d h: %d\n", r.x, r.y, r.w, r.h);
    zglfwSetWindowSize(r.w, r.h);
    zglfwSetWindowPos(r.x, r.y);
}

void writeWindowPos() {
    // While zTimeFrameCount is 0 nothing is saved, and an earlier file stays as it was.
    if (bFullScreen || zTimeFrameCount == 0) return;
    ScreenRect r;
    zglfwGetWindowGeom(r.x, r.y, r.w, r.h);
    if (!placeAllowed(r, "NOT saving window positions at")) return;
    if (zglfwGetMonitorCount() >= 2) {
        trace("Not saving window positions on multi-monitor systems. \n");
        return;
    }
    trace("Saving window positions at x: %d y: %d w: %d h: %d\n", r.x, r.y, r.w, r.h);
    // The range is applied after the on-screen test, so a window at x -50 that passed is stored
    // with x 0.
    if (const char* path = getUserLocalFilespec("windowpos.txt")) writePosFile(path, windowPosForFile(r));
}

void readConsolePos() {
    const char* path = getUserLocalFilespec("consolepos.txt", 1);
    ScreenRect r;
    if (path && readPosFile(path, r)) zconsolePositionAt(r.x, r.y, r.w, r.h);
}

void writeConsolePos() {
    ScreenRect r;
    zconsoleGetPosition(r.x, r.y, r.w, r.h);
    if (const char* path = getUserLocalFilespec("consolepos.txt")) writePosFile(path, consolePosForFile(r));
}
