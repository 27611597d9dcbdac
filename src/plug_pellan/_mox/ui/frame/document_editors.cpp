#include "plug_pellan/_mox/ui/frame/document_editors.h"

#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

bool valueOnlyLookedAt(ZHashTable* msg)
{
    return msg->has("changed") && msg->getI("changed", 1) == 0 && msg->getI("fromEscape", 0) == 0 &&
           msg->getI("twiddle", 0) == 0 && !msg->has("twiddleComplete");
}

void releaseDocumentEditors()
{
    // Opened again by the user on the new project's parameters.
    panelHooks().closeVaridomeRangesDialog();
    panelHooks().clearMinimalUITables();
}

void rebindDocumentEditors()
{
    panelHooks().rebuildRateTablesOnMovedParameters();
    panelHooks().rebuildMinimalUITables();
}
