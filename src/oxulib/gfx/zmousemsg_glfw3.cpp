/*
 * Turns GLFW mouse callbacks into key=value text messages and keeps the mouse state in globals.
 * Motion events just record the position and set a moved flag; once per frame zMouseMsgUpdate
 * turns that flag into queued movement messages, for the exclusive drag receiver alone or for the
 * registered ones. Button events are dispatched at once, from inside the callback. Spoofed clicks
 * join the same path at buttonEvent, so they produce the same messages as real ones.
 * zMouseMsgUpdate has to run once with a window before real input counts, since it installs the
 * callbacks and samples the viewport height used to flip y.
 */
#include "oxulib/gfx/zmousemsg_glfw3.h"

#include <GLFW/glfw3.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/table/zhashtable.h"

int zMouseMsgX = 0;
int zMouseMsgY = 0;
int zMouseMsgLastX = 0;
int zMouseMsgLastY = 0;
int zMouseMsgRealX = 0;
int zMouseMsgRealY = 0;
int zMouseMsgLastRealX = 0;
int zMouseMsgLastRealY = 0;
int zMouseMsgViewportW = 0;
int zMouseMsgViewportH = 0;
float zMouseMsgViewportWF = 0.0f;
float zMouseMsgViewportHF = 0.0f;
int zMouseMsgLState = 0;
int zMouseMsgRState = 0;
int zMouseMsgMState = 0;
int zMouseMsgMoved = 0;
int zMouseMsgOverWindow = 0;
int zMouseMsgFrameCounter = 0;
int zMouseMsgHook = 0;
ZHashTable* zMouseMsgRequests = new ZHashTable(64);
std::string zMouseMsgExclusive;

namespace {

ZMsgRegister mouseSpoofRegister("MouseSpoof", handleMouseSpoof);

// Previous button event on the steady clock: ordinary clicks and exclusive
// releases count double clicks separately. Negative: not used yet.
double lastClickTime = -1.0;
double lastReleaseTime = -1.0;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Measures first, then prints, so the text has no length limit. The first vsnprintf uses up its
// va_list, hence the copy. A format error (negative n) gives an empty string.
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

// The viewport is read only while a window (and so a GL context) exists;
// otherwise the last sample stands.
void sampleViewport()
{
    if (!zglfwWindowInitialized()) return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    zMouseMsgViewportW = viewport[2];
    zMouseMsgViewportH = viewport[3];
    zMouseMsgViewportWF = static_cast<float>(viewport[2]);
    zMouseMsgViewportHF = static_cast<float>(viewport[3]);
}

// 1 when the previous event on this clock was more than 10 ms and less than
// 300 ms ago; the clock then moves to now.
int doubleClick(double& previous)
{
    const double now = zTimeNow();
    // The first event measures 0 ms against itself, which fails the 10 ms floor, so it cannot
    // count as a double click.
    if (previous < 0.0) previous = now;
    const double ms = (now - previous) * 1000.0;
    previous = now;
    return ms > 10.0 && ms < 300.0 ? 1 : 0;
}

// The table is handed over to zMsgDispatchNow and not deleted here.
void dispatchText(const std::string& text)
{
    auto* msg = new ZHashTable(64);
    msg->putEncoded(text.c_str());
    zMsgDispatchNow(msg);
}

int bit(int mods, int mask) { return (mods & mask) ? 1 : 0; }

}  // namespace

void zMouseMsgUpdate()
{
    // The hook waits for the first frame that has a window, and the flag keeps later frames from
    // registering again. The viewport is sampled further down in this same call, so the height is
    // known before the next polling delivers a motion.
    if (!zMouseMsgHook && zglfwWindowInitialized()) {
        zMouseMsgHook = 1;
        zglfwRegisterMouseCallbacks(zMouseMsgButtonHandler, zMouseMsgMotionHandler, zMouseScrollHandler);
        glfwSetCursorEnterCallback(zglfwWindowPtr(), zMouseMsgEnterHandler);
    }
    ++zMouseMsgFrameCounter;
    // These copies are made even in a frame without movement: the motion handler compares against
    // them to decide whether the mouse moved.
    zMouseMsgLastX = zMouseMsgX;
    zMouseMsgLastY = zMouseMsgY;
    zMouseMsgLastRealX = zMouseMsgRealX;
    zMouseMsgLastRealY = zMouseMsgRealY;
    sampleViewport();
    if (!zMouseMsgMoved) return;
    zMouseMsgMoved = 0;

    const std::string motion =
        format("x=%d y=%d w=%d h=%d zMouseMsg=1 l=%d r=%d m=%d shift=%d ctrl=%d alt=%d", zMouseMsgX, zMouseMsgY,
               zMouseMsgViewportW, zMouseMsgViewportH, zMouseMsgLState, zMouseMsgRState, zMouseMsgMState,
               zglfwGetShift(), zglfwGetCtrl(), zglfwGetAlt());
    // The exclusive receiver shuts out the others only while a button is down. With no button
    // held, movement goes to the registered receivers even if an exclusive one is set.
    if ((zMouseMsgLState || zMouseMsgRState || zMouseMsgMState) && !zMouseMsgExclusive.empty()) {
        zMsgQueue("%s %s", zMouseMsgExclusive.c_str(), motion.c_str());
        return;
    }
    for (int i = 0; i < zMouseMsgRequests->size; ++i) {
        const char* key = zMouseMsgRequests->getKey(i);
        if (key) zMsgQueue("%s %s", key, motion.c_str());
    }
}

void zMouseMsgRequestMovement(const char* msg)
{
    if (msg) zMouseMsgRequests->putI(msg, 1);
}

void zMouseMsgCancelMovement(const char* msg)
{
    if (msg) zMouseMsgRequests->putS(msg, nullptr);
}

// First come, first served: the holder keeps the drag until a button release or a cancel. A null
// or empty msg returns 1 but leaves the drag free, because empty text means no holder.
int zMouseMsgRequestExclusiveDrag(const char* msg)
{
    if (!zMouseMsgExclusive.empty()) return 0;
    zMouseMsgExclusive = msg ? msg : "";
    return 1;
}

void zMouseMsgCancelExclusiveDrag() { zMouseMsgExclusive.clear(); }

int zMouseMsgIsExclusiveDrag()
{
    // The result is the first byte of the receiver's text, nonzero while a drag is held:
    // "type=Drag" gives 116, the code of 't'. The unsigned cast keeps bytes above 127 positive.
    return zMouseMsgExclusive.empty() ? 0 : static_cast<unsigned char>(zMouseMsgExclusive[0]);
}

void zMouseMsgGetKeyModifier(int& shift, int& ctrl, int& alt)
{
    shift = zglfwGetShift();
    ctrl = zglfwGetCtrl();
    alt = zglfwGetAlt();
}

namespace {

void buttonEvent(int button, int action, int mods)
{
    zglfwTouchLastActivity();
    // Buttons other than left and right count as the middle one, and control with the left button
    // counts as the right one.
    char which = 'M';
    if (button == GLFW_MOUSE_BUTTON_LEFT) which = (mods & GLFW_MOD_CONTROL) ? 'R' : 'L';
    else if (button == GLFW_MOUSE_BUTTON_RIGHT) which = 'R';
    const int state = action == GLFW_PRESS ? 1 : 0;
    if (which == 'L') zMouseMsgLState = state;
    else if (which == 'R') zMouseMsgRState = state;
    else zMouseMsgMState = state;
    sampleViewport();

    // Releasing whichever button ends an exclusive drag. The receiver gets releaseDrag=1 in place
    // of the usual MouseClick message. The text is cleared only after the dispatch, so while its
    // handler runs the drag still counts as held and a new request is refused.
    if (action == GLFW_RELEASE && !zMouseMsgExclusive.empty()) {
        const int dbl = doubleClick(lastReleaseTime);
        const std::string text =
            zMouseMsgExclusive +
            format(" x=%d y=%d w=%d h=%d zMouseMsg=1 releaseDrag=1 which=%c doubleClick=%d alt=%d ctrl=%d shift=%d",
                   zMouseMsgX, zMouseMsgY, zMouseMsgViewportW, zMouseMsgViewportH, which, dbl,
                   bit(mods, GLFW_MOD_ALT), bit(mods, GLFW_MOD_CONTROL), bit(mods, GLFW_MOD_SHIFT));
        dispatchText(text);
        zMouseMsgExclusive.clear();
        return;
    }
    const int dbl = doubleClick(lastClickTime);
    dispatchText(format("type=MouseClick dir=%c which=%c x=%d y=%d shift=%d ctrl=%d alt=%d w=%d h=%d doubleclick=%d",
                        action == GLFW_PRESS ? 'D' : 'U', which, zMouseMsgX, zMouseMsgY, bit(mods, GLFW_MOD_SHIFT),
                        bit(mods, GLFW_MOD_CONTROL), bit(mods, GLFW_MOD_ALT), zMouseMsgViewportW, zMouseMsgViewportH,
                        dbl));
}

}  // namespace

void zMouseMsgButtonHandler(GLFWwindow*, int button, int action, int mods)
{
    // A click is handled at once, but keys typed before it in the same frame
    // wait in the queue: they are run first, so that they reach the field
    // they were typed into and not the one the click moves to.
    zMsgDispatch(zTimeNow());
    buttonEvent(button, action, mods);
}

// Every event of a frame updates the position, so a click acts where the mouse
// is now; the frame still sends at most one movement message.
void zMouseMsgMotionHandler(GLFWwindow*, double x, double y)
{
    zglfwTouchLastActivity();
    const double s = zglfwGetFramebufferScaling();
    // GLFW reports window coordinates with y down, while the globals hold framebuffer pixels with
    // y up. With scaling 2 and a viewport 1200 high, a reported y of 100 becomes 1200 - 200 =
    // 1000.
    zMouseMsgX = static_cast<int>(x * s);
    zMouseMsgY = zMouseMsgViewportH - static_cast<int>(y * s);
    zMouseMsgRealX = zMouseMsgX;
    zMouseMsgRealY = zMouseMsgY;
    if (zMouseMsgX != zMouseMsgLastX || zMouseMsgY != zMouseMsgLastY) zMouseMsgMoved = 1;
    zMouseMsgOverWindow = 1;
}

void zMouseMsgEnterHandler(GLFWwindow*, int entered)
{
    // Entering says nothing of where: the next motion tells.
    if (!entered) zMouseMsgOverWindow = 0;
}

void zMouseScrollHandler(GLFWwindow*, double xOffset, double yOffset)
{
    zglfwTouchLastActivity();
    // A sideways scroll is not a zoom.
    if (yOffset == 0.0) return;
    // Only the sign of yOffset picks the direction; the sizes are truncated to whole steps. An
    // offset of -2.7 sends wheelbackward with y=2, and 0.4 still sends wheelforward with y=0.
    const int x = std::abs(static_cast<int>(xOffset));
    const int y = std::abs(static_cast<int>(yOffset));
    zMsgQueue("type=Key which=%s x=%d y=%d", yOffset > 0.0 ? "wheelforward" : "wheelbackward", x, y);
}

namespace {

// Without inPixels, x and y are fractions of the viewport: 0.5 in a viewport 800 wide gives pixel
// 400. The moved flag is set even if the position is unchanged, so a spoofed move yields a
// movement message at the next update.
void spoofPosition(ZHashTable* msg)
{
    if (msg->getI("inPixels")) {
        zMouseMsgX = msg->getI("x");
        zMouseMsgY = msg->getI("y");
    } else {
        zMouseMsgX = static_cast<int>(msg->getF("x") * zMouseMsgViewportWF);
        zMouseMsgY = static_cast<int>(msg->getF("y") * zMouseMsgViewportHF);
    }
    zMouseMsgMoved = 1;
    zMouseMsgOverWindow = 1;
}

}  // namespace

void handleMouseSpoof(ZHashTable* msg)
{
    const std::string action = msg->getS("action", "");
    if (action == "MouseMove") {
        spoofPosition(msg);
    } else if (action == "MouseClick") {
        const std::string dir = msg->getS("dir", "");
        const std::string which = msg->getS("which", "");
        const int state = dir == "D" ? 1 : 0;
        if (dir == "D" || dir == "U") {
            if (which == "L") zMouseMsgLState = state;
            else if (which == "R") zMouseMsgRState = state;
            else if (which == "M") zMouseMsgMState = state;
        }
        // The position must be set before buttonEvent, which writes the current coordinates into
        // its message.
        spoofPosition(msg);
        int button = GLFW_MOUSE_BUTTON_LEFT;
        // An empty which means the left button; text other than "L" or "R" means the middle one.
        if (which == "R") button = GLFW_MOUSE_BUTTON_RIGHT;
        else if (!which.empty() && which != "L") button = GLFW_MOUSE_BUTTON_MIDDLE;
        // Spoofed clicks come through the queue, already in order.
        buttonEvent(button, dir == "D" ? GLFW_PRESS : GLFW_RELEASE, 0);
    }
}
