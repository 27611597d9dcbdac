#pragma once
// The per-user folders, after the XDG base directories:
//   state  $XDG_STATE_HOME/pellan (when absolute), else $HOME/.local/state/pellan:
//          trace.log, python.log, python.txt, windowpos.txt, consolepos.txt,
//          varslastquit*.txt, the re-edit files;
//   config $XDG_CONFIG_HOME/pellan (when absolute), else $HOME/.config/pellan:
//          moxrecent.json, and moxrecent.opt of older releases (read only).
// Both are "." when the shell's `ignoreUserLocal` option is set or HOME is
// unset or empty. A folder is created (0700, missing parents too) when a
// file in it is asked for. Main thread only.

#include <string>

// Name of the running plug-in; empty before the first plug-in starts (set by the shell).
extern char curPlugin[128];
// Name of the start-up plug-in, or null (set by the shell).
extern const char* startupPlugin;

// The shell mirrors its `ignoreUserLocal` option here once the option files are read.
void setIgnoreUserLocal(bool ignore);
bool getIgnoreUserLocal();

// The folders as texts, without creating them.
std::string userStateFolder();
std::string userConfigFolder();

// The state folder. The text is rewritten by every call.
const char* getUserLocalAppFolder(int unused = 0);

// Path of `name` in the state folder, creating the folder. A name beginning
// with "/" is used unchanged; a null or empty name gives the folder. With
// mustExist set and the file absent there, the name relative to the working
// folder is tried; null when absent too. The text is rewritten by every call.
const char* getUserLocalFilespec(const char* name, int mustExist = 0, int unused = 0);

// The same in the config folder (its own text, rewritten by every call).
const char* getUserConfigFilespec(const char* name, int mustExist = 0);
