#pragma once
// Where the program's data lies: the "core" folder with the option files, the
// shell's layout script and fonts, and each plug-in's folder. Main thread only.

#include <string>

// The folder holding "main.zui" and the fonts (no trailing slash).
extern std::string tovraCoreFolder;
// The absolute "core" folder in which "options.cfg" was found (no trailing slash).
extern std::string optionsFolder;

// Finds the core folder from the executable's path: "core/options.cfg" in the
// executable's folder or one of its parents (at most 25 folders), then the
// same from "../Resources/" beside it. Leaves the working folder at the core
// folder's parent. Not finding it is a fatal assertion.
void findFolders(const char* executablePath);

// The path of a file in tovraCoreFolder.
std::string tovraCorePath(const char* name);
// The path of a file in the running plug-in's folder (its "pluginPath_<name>"
// option); a plug-in without that option is a fatal assertion.
std::string pluginPath(const char* name);

// The absolute working folder ("." when it cannot be read).
std::string workingFolder();

// The running program's path (/proc/self/exe), or `fallback` when unreadable.
std::string executablePath(const char* fallback);
