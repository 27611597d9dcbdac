#include "plug_pellan/_mox/ui/frame/document_editors.h"

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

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
