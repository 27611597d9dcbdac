#pragma once
// The per-user folder: $HOME/.<plug-in name>, holding the trace log, window and
// console positions, program variables and program options. Main thread only.

// Name of the running plug-in; empty before the first plug-in starts (set by the shell).
extern char curPlugin[128];
// Name of the start-up plug-in, or null; read while curPlugin is empty (set by the shell).
extern const char* startupPlugin;
// The shell mirrors its `ignoreUserLocal` option here: the folder is then ".".
void setIgnoreUserLocal(bool ignore);
bool getIgnoreUserLocal();

// The per-user folder, or "." without HOME, without plug-in name or when ignored.
// The text is rewritten by every call.
const char* getUserLocalAppFolder(int unused = 0);

// Path of `name` in the per-user folder, creating the folder (0700, missing parents
// 0755). A name beginning with "/" is used unchanged. With mustExist set and the file
// absent there, the name relative to the working folder is tried; null when absent too.
// The text is rewritten by every call.
const char* getUserLocalFilespec(const char* name, int mustExist = 0, int unused = 0);

