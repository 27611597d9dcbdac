#pragma once
// The plug-in's side of Python plotting: the bridge's hooks (message queue,
// message boxes, trace) and folders, the state the status button shows, and
// the handlers of "Python_CheckComplete" and "Mox_OpenPythonDownloadPage".
// Main thread only.

#include <string>

// Installs the hooks and the plug-in and per-user folders.
void installPythonBridge();
// At plug-in start-up: the hooks, then the search and the background check.
void startPythonPlotting();
// At plug-in shutdown: a running check is stopped and joined.
void stopPythonPlotting();

enum class PythonState { Checking, Ready, Unavailable };
PythonState pythonDependencyState();
// The text of the "Python Status" box.
std::string pythonGetStatusText();
// The interpreter's version text ("python.txt"), empty when unknown.
std::string pythonVersions();
