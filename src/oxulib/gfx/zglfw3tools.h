#pragma once
// The program's one GLFW window and its OpenGL context, the display metrics the
// user interface is scaled by, and the window callbacks. Main thread only.

struct GLFWwindow;
struct GLFWmonitor;

// The first eleven fields of the window record, copied.
struct ZGLFWWindowMetrics {
    int x;
    int y;
    int w;
    int h;
    int framebufferW;
    int framebufferH;
    float framebufferScaleX;
    float framebufferScaleY;
    float contentScaleX;
    float contentScaleY;
    float effectiveScale;
};

struct ZGLFWWindow {
    int x = -1;
    int y = -1;
    int w = -1;
    int h = -1;
    int framebufferW = -1;
    int framebufferH = -1;
    float framebufferScaleX = 1.0f;
    float framebufferScaleY = 1.0f;
    float contentScaleX = 1.0f;
    float contentScaleY = 1.0f;
    float effectiveScale = 1.0f;
    bool fullscreen = false;
    GLFWwindow* ptr = nullptr;
};

// The primary monitor's work area and horizontal content scale.
struct ZGLFWMonitor {
    int x = -1;
    int y = -1;
    int w = -1;
    int h = -1;
    float scale = 1.0f;
    GLFWmonitor* ptr = nullptr;
};

extern ZGLFWWindow zglfw3_window;
extern ZGLFWMonitor zglfw3_monitor;
// Time of the last key, character or mouse event (zTimeNow seconds).
extern double zglfwLastActivity;

typedef void (*ZGLFWMouseButtonFn)(GLFWwindow*, int button, int action, int mods);
typedef void (*ZGLFWCursorPosFn)(GLFWwindow*, double x, double y);
typedef void (*ZGLFWScrollFn)(GLFWwindow*, double xOffset, double yOffset);
typedef void (*ZGLFWWindowCloseFn)(GLFWwindow*);

// "Redraw everything": called by the refresh and content-scale callbacks. The
// shell sets it to the widget toolkit's dirtyAll; nothing happens until then.
void zglfwSetRedrawAllHook(void (*hook)());

void zglfwInitialize();
// A window that cannot be created ends the program (status 1) after one line on
// standard error with GLFW's reason.
void zglfwCreateWindow(int width, int height, const char* title, bool fullscreen);
void zglfwDestroyWindow();
void zglfwRegisterCallbacks();
void zglfwRegisterMouseCallbacks(ZGLFWMouseButtonFn button, ZGLFWCursorPosFn position, ZGLFWScrollFn scroll);
void zglfwSetWindowCloseCallback(ZGLFWWindowCloseFn callback);

void zglfwSignalClose();
// Takes a close request back (the window stays open).
void zglfwCancelClose();
bool zglfwWindowCloseSignaled();
void zglfwSwapBuffers();
void zglfwMakeContextCurrent();
void zglfwSetWindowTitle(const char* title);
GLFWwindow* zglfwWindowPtr();
bool zglfwWindowInitialized();

int zglfwGetMonitorCount();
void zglfwGetFullScreenSize(int& w, int& h);
void zglfwGetWindowSize(int& w, int& h);
void zglfwGetWindowPos(int& x, int& y);
void zglfwGetFrameBufferSize(int& w, int& h);
void zglfwSetWindowSize(int w, int h);
void zglfwSetWindowPos(int x, int y);
void zglfwGetWindowGeom(int& x, int& y, int& w, int& h);
void zglfwGetWindowGeomOfClientArea(int& x, int& y, int& w, int& h);
ZGLFWWindowMetrics zglfwGetWindowMetrics();
float zglfwGetScalingFactor();
float zglfwGetFramebufferScaling();

// The rules the metrics refresh applies.
float zglfwComputeFramebufferScale(int framebufferSize, int windowSize);
float zglfwComputeEffectiveScale(float framebufferScaleX, float framebufferScaleY, float contentScaleX,
                                 float contentScaleY);

void zglfwTouchLastActivity();
double zglfwGetLastActivity();

int zglfwGetShift();
int zglfwGetCtrl();
int zglfwGetAlt();
int zglfwGetSuper();

int zglfwWinGetWindowStyle();
void zglfwWinSetWindowStyle(int style);
void zglfwSetMaskingWindow(int a, int b, int c, int d, int e);
void zglfwInitRemoteControlIntercept();
void* zglfwGetNativeWindowHandle();

// Window callbacks (public so tests can call them directly).
void zglfwWindowRefreshHandler(GLFWwindow* window);
void zglfwWindowContentScaleCallback(GLFWwindow* window, float xScale, float yScale);
void zglfwErrorCallback(int code, const char* description);

// Keyboard callbacks (zglfw3keys.cpp).
void zglfw3KeyHandler(GLFWwindow* window, int key, int scancode, int action, int mods);
void zglfw3CharHandler(GLFWwindow* window, unsigned int codepoint, int mods);
