#pragma once
// Value editors that write into the open document's lists by address
// ("valPtr") and live outside the views clearModelUI() tears down: the
// parameter-ranges dialog (user-bounds entries), the minimal interface
// (rates, observable constants, step durations) and the model panel's rate
// and rate-dependence tables (parameters). A list that is replaced or cleared
// frees what they point into, so they are released before and bound to the
// new lists after. The views' own tables (experiments, fit parameters) are
// rebuilt by createModelUI(); the analytic-fit, path-constraint, free-energy
// and settings editors point into state that is not the document's and is
// replaced only by their own rebuilds.

class ZHashTable;

namespace mox::session {
struct Command;
}

// The completion message of a value editor that was opened and left with the
// text it showed: nothing was stored, so there is nothing to apply, simulate
// or mark as changed. A drag's last message and Escape after a drag are no
// such message (the drag moved the value on the way).
bool valueOnlyLookedAt(ZHashTable* msg);

// A value editor bound in place wrote its value before its message came:
// when a running job refuses the edit the message stands for (the session
// shows why), a value that is still the one the message names as new takes
// back the one it names as old, and the editor shows it again.
bool inPlaceEditRefused(ZHashTable* msg, double& value, const mox::session::Command& edit);

// Before the document's lists may be replaced (called by clearModelUI()).
void releaseDocumentEditors();
// After (called by createModelUI()): the tables built on lists the model no
// longer holds are built again, the minimal interface's while it shows.
void rebindDocumentEditors();
