#pragma once
// The application plug-in "mox" as the shell drives it: registered in the
// plug-in registry when the program loads, with the exports "startup",
// "shutdown", "update", "handleMsg" and "busy". Main thread only.

class ZHashTable;

namespace mox {

// Starts the named-task pool, loads the program options, textures, fonts and
// the layout script "_mox.zui", builds the panels and queues the opening of
// the start-up project (the command line's, else the one opened last, else a
// new one).
void startup();
// Stops the Python bridge and the named-task pool, destroys the session,
// removes the plug-in's widgets and textures and saves the program options.
void shutdown();
// Once per frame from the plug-in view: queues the refreshes of moved
// revision counters, mirrors the plot palette, marks the view dirty, and,
// while nothing computes and the user has been idle for 3 s, sleeps 100 ms.
// True while a computation is active.
bool update();
// The refreshes that moved revision counters of the session ask for, as update() queues
// them every frame.
void queueMovedRevisions();
// Every message that reaches the plug-in view: the keyboard shortcuts.
void handleMsg(ZHashTable* msg);
// True when a model fit runs, an animation runs or a simulation job exists.
bool isComputationActive(bool modelFitRunning, bool animating, bool simulationJob);
// True while work is in progress that a test script's @idle waits for: a
// simulation job, a model fit or Varidome run, experiments waiting for an
// automatic simulation, or a file being read for an import.
bool busy();

}  // namespace mox
