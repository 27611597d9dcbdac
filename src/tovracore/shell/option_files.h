#pragma once
// The shell's option files "default.cfg", "options.cfg" and "local.cfg" of the
// core folder, merged into one table. Main thread only.

#include <string>

#include "oxulib/table/zhashtable.h"

// The merged option files.
extern ZHashTable options;
// 1 from the end of option loading until shutdown.
extern int optionsLoaded;

// Loads the three files from optionsFolder (a missing one is skipped), imports
// the table into AppConfig, sets the program variables the table names and
// binds the "key_<name>" entries.
void loadOptionsConfigFile();

// The options table applied to program variables and key bindings (the
// third step of loading, on its own for tests).
void applyOptionsTable(ZHashTable& table);

// The key name a "key_<name>" option binds (its longest run of letters and
// digits after "key_"), or empty when the key binds none.
std::string optionKeyBinding(const char* key);
