#pragma once
// The four project commands of the user interface, registered as the
// messages "Mox_NewProject", "Mox_Open", "Mox_Save" and "Mox_SaveAs".

class ZHashTable;

// no_edit=1 skips opening the reaction editor on the new project.
// Unsaved changes are asked about first unless confirmed=1.
void handleMox_NewProject(ZHashTable* msg);
// filespec: the file to open (none: the open panel); confirmReplace=1 asks
// before replacing a project that has a file. Unsaved changes are asked
// about first unless confirmed=1.
void handleMox_Open(ZHashTable* msg);
// filespec, overwriteExisting, fromSaveAs, ignoreVaridomeActive; then and
// thenFile: the request that follows a save that wrote the file.
void handleMox_Save(ZHashTable* msg);
// Opens the save panel, which answers with "Mox_Save fromSaveAs=1" (and the
// request's then and thenFile).
void handleMox_SaveAs(ZHashTable* msg);
