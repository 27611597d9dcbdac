#pragma once
// Mouse input turned into messages, and the mouse state widgets and the 3D
// camera read. Main thread only.

#include <string>

struct GLFWwindow;
class ZHashTable;

// Position in framebuffer pixels, y counted up from the viewport's bottom edge.
extern int zMouseMsgX;
extern int zMouseMsgY;
// The position at the start of the current frame.
extern int zMouseMsgLastX;
extern int zMouseMsgLastY;
// The position GLFW last reported (spoofed moves leave it alone).
extern int zMouseMsgRealX;
extern int zMouseMsgRealY;
extern int zMouseMsgLastRealX;
extern int zMouseMsgLastRealY;
// The OpenGL viewport, sampled once per frame.
extern int zMouseMsgViewportW;
extern int zMouseMsgViewportH;
extern float zMouseMsgViewportWF;
extern float zMouseMsgViewportHF;
// 1 while the pointer stands over the window as far as input tells: from a
// motion (or a spoofed move) until GLFW reports that it left; 0 at start,
// before the position is known.
extern int zMouseMsgOverWindow;
extern int zMouseMsgLState;
extern int zMouseMsgRState;
extern int zMouseMsgMState;
extern int zMouseMsgMoved;
extern int zMouseMsgFrameCounter;
extern int zMouseMsgHook;
// Keys are message texts that receive every movement.
extern ZHashTable* zMouseMsgRequests;
// The exclusive drag receiver's message text; empty when none. Any length.
extern std::string zMouseMsgExclusive;

// Once per frame, after GLFW's event polling.
void zMouseMsgUpdate();
void zMouseMsgRequestMovement(const char* msg);
void zMouseMsgCancelMovement(const char* msg);
// 1 when the receiver was taken, 0 when another one holds the drag.
int zMouseMsgRequestExclusiveDrag(const char* msg);
void zMouseMsgCancelExclusiveDrag();
int zMouseMsgIsExclusiveDrag();
void zMouseMsgGetKeyModifier(int& shift, int& ctrl, int& alt);

// GLFW callbacks (public so tests can call them directly).
void zMouseMsgButtonHandler(GLFWwindow* window, int button, int action, int mods);
void zMouseMsgMotionHandler(GLFWwindow* window, double x, double y);
void zMouseScrollHandler(GLFWwindow* window, double xOffset, double yOffset);
void zMouseMsgEnterHandler(GLFWwindow* window, int entered);

// Handler of "MouseSpoof".
void handleMouseSpoof(ZHashTable* msg);
