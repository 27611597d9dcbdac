#pragma once
// The application plug-in "mox" as the shell drives it: registered in the
// plug-in registry when the program loads, with the exports "startup",
// "shutdown", "update", "handleMsg" and "busy". Main thread only.

class ZHashTable;

namespace mox {

// Loads the program options and builds the plug-in's widgets from "_mox.zui".
void startup();
// Saves the program options and removes the plug-in's widgets.
void shutdown();
// Once per frame from the plug-in view: while nothing computes and the user
// has been idle for 3 s, sleeps 100 ms. True while a computation is active.
bool update();
// Every message that reaches the plug-in view.
void handleMsg(ZHashTable* msg);
// True when a model fit runs, an animation runs or a simulation job exists.
bool isComputationActive(bool modelFitRunning, bool animating, bool simulationJob);
// True while work is in progress that a test script's @idle waits for.
bool busy();

}  // namespace mox
