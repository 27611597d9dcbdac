/*
 * Keeps one window record, zglfw3_window, in step with GLFW and puts null checks in front of the
 * GLFW calls. The order is zglfwInitialize, zglfwCreateWindow, then the functions that register
 * callbacks, since GLFW ties callbacks to an existing window; zglfwDestroyWindow shuts GLFW down
 * again. A null ptr in the record means there is no window, and most functions then do nothing or
 * give a default. Sizes and scales flow from GLFW through zglfwUpdateWindowMetrics into the
 * record, and the metric getters run that refresh before they read. The refresh and content-scale
 * callbacks do the same and then ask for a full redraw through a hook.
 */
#include "oxulib/gfx/zglfw3tools.h"

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "oxulib/runtime/ztime.h"
#include "trace_log/trace_log.h"

ZGLFWWindow zglfw3_window;
ZGLFWMonitor zglfw3_monitor;
double zglfwLastActivity = 0.0;

namespace {

// Null until the shell sets it; redrawAll checks it, so a callback that arrives early is harmless.
void (*redrawAllHook)() = nullptr;

// True from a successful glfwInit until zglfwDestroyWindow. Window creation and the monitor count
// depend on it.
bool glfwReady = false;
// Why the window could not be made: the first error of a failed start-up,
// else the last error reported.
std::string initError;
// Overwritten by each GLFW error. It is cleared just before glfwInit and glfwCreateWindow, so what
// it holds afterwards belongs to that call and not to an older error.
std::string lastError;

void redrawAll()
{
    if (redrawAllHook) redrawAllHook();
}

// The initializer is positional: its order must match the fields of ZGLFWWindowMetrics, or values
// land in the wrong field without a compile error wherever the types agree.
ZGLFWWindowMetrics metricsOf(const ZGLFWWindow& w)
{
    return {w.x,
            w.y,
            w.w,
            w.h,
            w.framebufferW,
            w.framebufferH,
            w.framebufferScaleX,
            w.framebufferScaleY,
            w.contentScaleX,
            w.contentScaleY,
            w.effectiveScale};
}

bool differs(float a, float b) { return std::fabs(a - b) > 0.0001f; }

// Re-reads position, sizes and scales; returns whether anything changed.
bool zglfwUpdateWindowMetrics()
{
    ZGLFWWindow& win = zglfw3_window;
    if (!win.ptr) return false;
    // Taken before the record is overwritten; the comparison at the end needs the old values.
    const ZGLFWWindowMetrics old = metricsOf(win);

    int x = 0, y = 0, w = 0, h = 0, fw = 0, fh = 0;
    float csx = 1.0f, csy = 1.0f;
    glfwGetWindowPos(win.ptr, &x, &y);
    glfwGetWindowSize(win.ptr, &w, &h);
    glfwGetFramebufferSize(win.ptr, &fw, &fh);
    glfwGetWindowContentScale(win.ptr, &csx, &csy);
    win.x = x;
    win.y = y;
    win.w = w;
    win.h = h;
    win.framebufferW = fw;
    win.framebufferH = fh;
    // Framebuffer pixels per window unit: 2560 pixels over a width of 1280 gives 2.0.
    win.framebufferScaleX = zglfwComputeFramebufferScale(fw, w);
    win.framebufferScaleY = zglfwComputeFramebufferScale(fh, h);
    win.contentScaleX = csx > 0.0f ? csx : 1.0f;
    win.contentScaleY = csy > 0.0f ? csy : 1.0f;
    // Gets the raw csx and csy, not the corrected fields. A content scale of 0 then leaves the
    // choice to the framebuffer scale, whereas a substituted 1.0 would win over a framebuffer
    // scale of 0.5.
    win.effectiveScale = zglfwComputeEffectiveScale(win.framebufferScaleX, win.framebufferScaleY, csx, csy);

    return old.x != win.x || old.y != win.y || old.w != win.w || old.h != win.h ||
           old.framebufferW != win.framebufferW || old.framebufferH != win.framebufferH ||
           differs(old.framebufferScaleX, win.framebufferScaleX) ||
           differs(old.framebufferScaleY, win.framebufferScaleY) || differs(old.contentScaleX, win.contentScaleX) ||
           differs(old.contentScaleY, win.contentScaleY) || differs(old.effectiveScale, win.effectiveScale);
}

// Prints the record as it stands and does not refresh it, so callers update the metrics first.
void traceMetrics(const char* reason)
{
    const ZGLFWWindow& w = zglfw3_window;
    trace("GLFW window metrics (%s): window=%dx%d framebuffer=%dx%d framebufferScale=%.2fx%.2f "
          "contentScale=%.2fx%.2f effectiveScale=%.2f\n",
          reason, w.w, w.h, w.framebufferW, w.framebufferH, static_cast<double>(w.framebufferScaleX),
          static_cast<double>(w.framebufferScaleY), static_cast<double>(w.contentScaleX),
          static_cast<double>(w.contentScaleY), static_cast<double>(w.effectiveScale));
}

// Silent when nothing changed, so repeated refresh events do not fill the trace.
void refreshAndTrace(const char* reason)
{
    if (zglfwUpdateWindowMetrics()) traceMetrics(reason);
}

// glGetString returns null when it fails, for instance without a current context, and a null must
// not reach a %s in trace.
const char* glText(GLenum name)
{
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "(none)";
}

}  // namespace

void zglfwSetRedrawAllHook(void (*hook)()) { redrawAllHook = hook; }

// Errors are traced only: tearing the window down here would end the main loop
// and lose the user's unsaved work over a recoverable call.
void zglfwErrorCallback(int code, const char* description)
{
    // Copied into a string because GLFW keeps the description valid only until the callback
    // returns.
    lastError = description ? description : "";
    trace("ZGLFW ERROR: %s, code %d", lastError.c_str(), code);
}

void zglfwInitialize()
{
    // GLFW allows this before glfwInit, and it has to come first so that the reason for a failed
    // start is caught.
    glfwSetErrorCallback(zglfwErrorCallback);
    lastError.clear();
    glfwReady = glfwInit() == GLFW_TRUE;
    initError = glfwReady ? std::string() : lastError;
    trace("glfwInit() done.\n");
    trace("openGL version %s.\n", glfwGetVersionString());

    // A failed start does not stop here: the monitor stays null, the defaults below are used, and
    // zglfwCreateWindow later reports initError and exits.
    GLFWmonitor* monitor = glfwReady ? glfwGetPrimaryMonitor() : nullptr;
    zglfw3_monitor.ptr = monitor;
    if (monitor) {
        int x = 0, y = 0, w = 0, h = 0;
        float sx = 1.0f, sy = 1.0f;
        glfwGetMonitorWorkarea(monitor, &x, &y, &w, &h);
        glfwGetMonitorContentScale(monitor, &sx, &sy);
        zglfw3_monitor.x = x;
        zglfw3_monitor.y = y;
        zglfw3_monitor.w = w;
        zglfw3_monitor.h = h;
        zglfw3_monitor.scale = sx;
    } else {
        trace("No monitor found; using safe defaults.\n");
        zglfw3_monitor.x = 0;
        zglfw3_monitor.y = 0;
        // The same fallback size that zglfwGetFullScreenSize gives when there is no monitor.
        zglfw3_monitor.w = 1920;
        zglfw3_monitor.h = 1080;
        zglfw3_monitor.scale = 1.0f;
    }
    trace("GLFW3 wrapper initialization successful.\n");
    trace(" Detected monitor resolution [%d x %d] at scaling factor %.2f.\n", zglfw3_monitor.w, zglfw3_monitor.h,
          static_cast<double>(zglfw3_monitor.scale));
}

void zglfwCreateWindow(int width, int height, const char* title, bool fullscreen)
{
    ZGLFWWindow& win = zglfw3_window;
    if (win.ptr) {
        trace("Cannot create a 2nd window without destroying the first window");
        return;
    }
    GLFWwindow* window = nullptr;
    if (glfwReady) {
        // Created hidden and shown only after the context and input modes are set up.
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_DEPTH_BITS, 16);
        glfwWindowHint(GLFW_ACCUM_RED_BITS, 0);
        glfwWindowHint(GLFW_ACCUM_GREEN_BITS, 0);
        glfwWindowHint(GLFW_ACCUM_BLUE_BITS, 0);
        glfwWindowHint(GLFW_ACCUM_ALPHA_BITS, 0);
        // Lets GLFW enlarge the window by the monitor's content scale, so the real size can differ
        // from width and height. The metrics refresh at the end therefore replaces the requested
        // size stored in the record.
        glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
        glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_TRUE);
        glfwWindowHint(GLFW_COCOA_GRAPHICS_SWITCHING, GLFW_FALSE);
        lastError.clear();
        window = glfwCreateWindow(width, height, title ? title : "", fullscreen ? glfwGetPrimaryMonitor() : nullptr,
                                  nullptr);
    }
    if (!window) {
        // If GLFW never started, its start-up error explains the failure; otherwise the error from
        // glfwCreateWindow does. After zglfwDestroyWindow, zglfwInitialize must run again or this
        // branch is reached.
        std::string reason = !glfwReady ? initError : lastError;
        if (reason.empty()) reason = glfwReady ? "no reason given" : "GLFW could not start";
        std::fprintf(stderr, "Cannot open the program window: %s\n", reason.c_str());
        std::fflush(stderr);
        std::exit(1);
    }
    win.ptr = window;
    // The glGetString calls below need a current context.
    glfwMakeContextCurrent(window);
    trace("GL Vendor:   %s\n", glText(GL_VENDOR));
    trace("GL Renderer: %s\n", glText(GL_RENDERER));
    trace("GL Version:  %s\n", glText(GL_VERSION));

    glfwSetWindowContentScaleCallback(window, zglfwWindowContentScaleCallback);
    if (fullscreen) glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    // A key tapped and released between two polls still reads as pressed once in glfwGetKey, so
    // the modifier queries further down do not miss it.
    glfwSetInputMode(window, GLFW_STICKY_KEYS, GLFW_TRUE);
    win.fullscreen = fullscreen;
    win.w = width;
    win.h = height;

    glfwShowWindow(window);
    trace("GLFW startup completed.\n");

    // The result is ignored because the first metrics are traced whether or not they differ from
    // the stored ones.
    zglfwUpdateWindowMetrics();
    traceMetrics("create");
    trace("Window sized %d x %d located at (x:%d, y:%d), monitor scaling: %.2f, Framebuffer size: (%d, %d), "
          "effective scaling: %.2f\n",
          win.w, win.h, win.x, win.y, static_cast<double>(zglfw3_monitor.scale), win.framebufferW, win.framebufferH,
          static_cast<double>(win.effectiveScale));
}

// The pointer is cleared so that later calls take their no-window path and
// zglfwWindowCloseSignaled answers true. The sizes and scales in the record keep their last
// values.
void zglfwDestroyWindow()
{
    trace("ZGLFW3 DTOR....cleaning up.. GLFW resources..\n");
    if (zglfw3_window.ptr) glfwDestroyWindow(zglfw3_window.ptr);
    zglfw3_window.ptr = nullptr;
    glfwTerminate();
    glfwReady = false;
}

namespace {

// The window, or null (with a trace line) when callbacks cannot be registered yet.
GLFWwindow* windowForCallbacks()
{
    if (!zglfw3_window.ptr) trace("GLFW Error - CANNOT REGISTER CALLBACKS WITHOUT CREATING A WINDOW FIRST.\n");
    return zglfw3_window.ptr;
}

}  // namespace

// Both input callbacks are needed: the key handler sends "Key" only for named keys, and ordinary
// typed characters arrive through the character handler.
void zglfwRegisterCallbacks()
{
    GLFWwindow* window = windowForCallbacks();
    if (!window) return;
    trace("Registering window refresh callback with GLFW\n");
    glfwSetWindowRefreshCallback(window, zglfwWindowRefreshHandler);
    trace("Registering char input callback with GLFW\n");
    glfwSetCharModsCallback(window, zglfw3CharHandler);
    trace("Registering key input callback with GLFW\n");
    glfwSetKeyCallback(window, zglfw3KeyHandler);
}

// Each function replaces the one registered before; GLFW takes a null pointer as removing the
// callback.
void zglfwRegisterMouseCallbacks(ZGLFWMouseButtonFn button, ZGLFWCursorPosFn position, ZGLFWScrollFn scroll)
{
    GLFWwindow* window = windowForCallbacks();
    if (!window) return;
    trace("Registering mouse btn callback with GLFW\n");
    glfwSetMouseButtonCallback(window, button);
    trace("Registering mouse position callback with GLFW\n");
    glfwSetCursorPosCallback(window, position);
    trace("Registering mouse scroll callback with GLFW\n");
    glfwSetScrollCallback(window, scroll);
}

// Ignored without a trace line when there is no window, so call it after zglfwCreateWindow.
void zglfwSetWindowCloseCallback(ZGLFWWindowCloseFn callback)
{
    if (zglfw3_window.ptr) glfwSetWindowCloseCallback(zglfw3_window.ptr, callback);
}

// Only sets GLFW's close flag. The window stays until zglfwDestroyWindow, and zglfwCancelClose can
// still clear the flag.
void zglfwSignalClose()
{
    if (zglfw3_window.ptr) glfwSetWindowShouldClose(zglfw3_window.ptr, GLFW_TRUE);
}

void zglfwCancelClose()
{
    if (zglfw3_window.ptr) glfwSetWindowShouldClose(zglfw3_window.ptr, GLFW_FALSE);
}

// A missing window counts as closed, so a loop that waits on this ends.
bool zglfwWindowCloseSignaled() { return !zglfw3_window.ptr || glfwWindowShouldClose(zglfw3_window.ptr); }

void zglfwSwapBuffers()
{
    if (zglfw3_window.ptr) glfwSwapBuffers(zglfw3_window.ptr);
}

void zglfwMakeContextCurrent()
{
    // Skips the switch when the context is already current on this thread.
    if (zglfw3_window.ptr && glfwGetCurrentContext() != zglfw3_window.ptr) glfwMakeContextCurrent(zglfw3_window.ptr);
}

void zglfwSetWindowTitle(const char* title)
{
    if (zglfw3_window.ptr) glfwSetWindowTitle(zglfw3_window.ptr, title ? title : "");
}

GLFWwindow* zglfwWindowPtr() { return zglfw3_window.ptr; }

bool zglfwWindowInitialized() { return zglfw3_window.ptr != nullptr; }

int zglfwGetMonitorCount()
{
    if (!glfwReady) return 0;
    int count = 0;
    glfwGetMonitors(&count);
    return count;
}

// Gives the work area stored by zglfwInitialize, not a fresh reading, so later changes to the
// monitor do not show here.
void zglfwGetFullScreenSize(int& w, int& h)
{
    if (zglfw3_monitor.ptr) {
        w = zglfw3_monitor.w;
        h = zglfw3_monitor.h;
    } else {
        w = 1920;
        h = 1080;
    }
}

// Asks GLFW directly and leaves the record alone. Without a window the answer is 0 x 0, unlike
// zglfwGetWindowGeom, which then returns the stored values.
void zglfwGetWindowSize(int& w, int& h)
{
    w = h = 0;
    if (zglfw3_window.ptr) glfwGetWindowSize(zglfw3_window.ptr, &w, &h);
}

void zglfwGetWindowPos(int& x, int& y)
{
    x = y = 0;
    if (zglfw3_window.ptr) glfwGetWindowPos(zglfw3_window.ptr, &x, &y);
}

void zglfwGetFrameBufferSize(int& w, int& h)
{
    w = h = 0;
    if (zglfw3_window.ptr) glfwGetFramebufferSize(zglfw3_window.ptr, &w, &h);
}

void zglfwSetWindowSize(int w, int h)
{
    if (!zglfw3_window.ptr) return;
    glfwSetWindowSize(zglfw3_window.ptr, w, h);
    // Refreshes the record at once instead of waiting for a callback.
    refreshAndTrace("set-window-size");
}

void zglfwSetWindowPos(int x, int y)
{
    if (!zglfw3_window.ptr) return;
    glfwSetWindowPos(zglfw3_window.ptr, x, y);
    refreshAndTrace("set-window-pos");
}

// Without a window the refresh does nothing and the stored values come back: -1 for each before
// the first window, the last known ones after it is destroyed.
void zglfwGetWindowGeom(int& x, int& y, int& w, int& h)
{
    zglfwUpdateWindowMetrics();
    x = zglfw3_window.x;
    y = zglfw3_window.y;
    w = zglfw3_window.w;
    h = zglfw3_window.h;
}

// GLFW's window position and size already describe the content area without the frame, so both
// queries share one answer.
void zglfwGetWindowGeomOfClientArea(int& x, int& y, int& w, int& h) { zglfwGetWindowGeom(x, y, w, h); }

ZGLFWWindowMetrics zglfwGetWindowMetrics()
{
    zglfwUpdateWindowMetrics();
    return metricsOf(zglfw3_window);
}

float zglfwGetScalingFactor()
{
    zglfwUpdateWindowMetrics();
    return zglfw3_window.effectiveScale;
}

// Takes the larger axis: 1.5 across and 2.0 down gives 2.0.
float zglfwGetFramebufferScaling()
{
    zglfwUpdateWindowMetrics();
    const float sx = zglfw3_window.framebufferScaleX > 0.0f ? zglfw3_window.framebufferScaleX : 1.0f;
    const float sy = zglfw3_window.framebufferScaleY > 0.0f ? zglfw3_window.framebufferScaleY : 1.0f;
    return sx > sy ? sx : sy;
}

// A minimized window can report a size of 0; answering 1.0 avoids a division by zero and a scale
// of 0.
float zglfwComputeFramebufferScale(int framebufferSize, int windowSize)
{
    if (framebufferSize > 0 && windowSize > 0)
        return static_cast<float>(framebufferSize) / static_cast<float>(windowSize);
    return 1.0f;
}

// The largest of the four scales wins. Framebuffer 1.0 x 1.0 with content 1.5 x 1.25 gives 1.5;
// framebuffer 2.0 with content 1.0 gives 2.0. If neither content scale is positive, the
// framebuffer decides alone.
float zglfwComputeEffectiveScale(float framebufferScaleX, float framebufferScaleY, float contentScaleX,
                                 float contentScaleY)
{
    const float framebufferMax = framebufferScaleX > framebufferScaleY ? framebufferScaleX : framebufferScaleY;
    const float contentMax = contentScaleX > contentScaleY ? contentScaleX : contentScaleY;
    if (contentMax > 0.0f) return contentMax > framebufferMax ? contentMax : framebufferMax;
    return framebufferMax;
}

void zglfwTouchLastActivity() { zglfwLastActivity = zTimeNow(); }

double zglfwGetLastActivity() { return zglfwLastActivity; }

namespace {

int eitherPressed(int left, int right)
{
    GLFWwindow* w = zglfw3_window.ptr;
    if (!w) return 0;
    // With sticky keys on, reading a key also uses up its remembered tap. When the left key is
    // pressed the right one is not read, so its tap stays for the next call.
    return glfwGetKey(w, left) == GLFW_PRESS || glfwGetKey(w, right) == GLFW_PRESS ? 1 : 0;
}

}  // namespace

int zglfwGetShift() { return eitherPressed(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT); }
int zglfwGetCtrl() { return eitherPressed(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL); }
int zglfwGetAlt() { return eitherPressed(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT); }
int zglfwGetSuper() { return eitherPressed(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER); }

int zglfwWinGetWindowStyle() { return 1; }
void zglfwWinSetWindowStyle(int) {}
void zglfwSetMaskingWindow(int, int, int, int, int) {}
void zglfwInitRemoteControlIntercept() {}
void* zglfwGetNativeWindowHandle() { return nullptr; }

// Redraws even if the metrics are unchanged, because the window's contents need drawing again.
void zglfwWindowRefreshHandler(GLFWwindow*)
{
    if (zglfw3_window.ptr) refreshAndTrace("refresh");
    redrawAll();
}

void zglfwWindowContentScaleCallback(GLFWwindow* window, float, float)
{
    // The record describes one window only, so an event for another must not refresh it.
    if (!window || window != zglfw3_window.ptr) return;
    // The scales passed in are not used; the refresh reads them again together with the sizes, so
    // the record stays consistent.
    zglfwUpdateWindowMetrics();
    traceMetrics("content-scale");
    redrawAll();
}
