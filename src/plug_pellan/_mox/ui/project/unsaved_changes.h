#pragma once
// Before New, Open, a dropped file or a quit would lose unsaved changes: the
// question with Save, Don't Save and Cancel. Don't Save sends the request
// again with "confirmed=1"; Save sends "Mox_Save" with "then" (and "thenFile"
// for an open), and the request follows only once that save has written the
// file. The window title names the project and marks unsaved changes.

#include <string>

#include "plug_pellan/_mox/panels/project/unsaved_changes.h"

class ZHashTable;

// The open project has unsaved changes that a person could lose; never
// during an automatic test run, which nobody watches.
bool unsavedWorkAtRisk();
// Shows the question. `openPath` is the file an open would read.
void askToSave(mox::panels::AfterSave after, const std::string& openPath = {});
// Asks when work is at risk; true when the request has to wait for the answer.
bool askToSaveFirst(mox::panels::AfterSave after, const std::string& openPath = {});
// The request as confirmed by the answer.
std::string confirmedRequest(mox::panels::AfterSave after, const std::string& openPath = {});
// The "then" and "thenFile" keys of a save request, as message text (" then=..."), to pass on.
std::string afterSaveKeys(ZHashTable* msg);
// After a save that wrote the file: queues the request the save was made for.
void continueAfterSave(ZHashTable* msg);
// Sets the window title from the open project when it changed.
void updateProjectWindowTitle();
