#pragma once
// The shell's own messages: "SetVar", "PluginChange", "WindowPos_Load",
// "ResetWindow", "QuitApp", "BuildPluginChoiceButton", "ToggleConsole",
// "ZProfDump", "ZProfToggle", "ZProfResetAvg". Main thread only.

class ZHashTable;

// Binds the shell's messages to their handlers.
void registerShellMessages();

// "SetVar" on the named program variable: the first present of "val",
// "toggle", "delta", "scale" decides the value; "reset" restores the default
// afterwards. A message naming no variable is ignored.
void handleSetVar(ZHashTable* msg);
// Only asks the window to close: it is destroyed after the loop, never
// in the middle of a frame. Without "confirmed=1" the running plug-in's
// export "askBeforeQuit" may take the request over (it asks about unsaved
// work and sends the request again with "confirmed=1").
void handleQuitApp(ZHashTable* msg);

// The dispatcher's default handler: the socket transport, then the widget
// tree; the test script sees every message first.
void defaultDispatch(ZHashTable* msg);

// The shell's fixed key bindings (they replace bindings of the same keys
// from the option files).
void bindShellKeys();
